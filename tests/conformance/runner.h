// runner.h - runs conformance vectors against the six exports.
//
// Portable: the exports come as a table of function pointers and the world
// the library reads (spooler, clock, locale) as an interface, so that the
// same runner checks the static library on the host and the DLL on Windows.
#ifndef KVZ_TESTS_CONFORMANCE_RUNNER_H
#define KVZ_TESTS_CONFORMANCE_RUNNER_H

#include <string>
#include <vector>

#include "kvzmodel.h"
#include "vector_format.h"

namespace kvz::conformance {

// The six exports in the order root, drv, lm, mnt, pa, sm.
struct Exports {
    KvzAccessFunction access[kDataBaseCount];
};

// What a vector may set up outside the call.  Names are UTF-16.
class World {
  public:
    virtual ~World() = default;
    // No printers, the real clock, the default locale.
    virtual void Reset() = 0;
    virtual bool AddPrinter(const std::u16string& name) = 0;
    virtual bool SetPrinterData(const std::u16string& printer, const std::u16string& valueName,
                                const std::vector<uint8_t>& bytes) = 0;
    // An open spooler handle, or null.
    virtual void* OpenPrinter(const std::u16string& name) = 0;
    virtual void ClosePrinter(void* handle) = 0;
    virtual void SetLocalTime(const VectorTime& time) = 0;
    virtual void SetCountry(const std::string& text) = 0;
    virtual void FailCountry() = 0;
};

// 8-bit text widened to UTF-16, unit by unit.
std::u16string Widen(const std::string& text);

// Sets the world up, makes the vector's call and, for DB_OK, the size
// protocol round trip; returns what went wrong (empty when the vector
// holds), each message without the vector's position.
std::vector<std::string> RunVector(const Vector& vector, const Exports& exports, World& world);

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_RUNNER_H
