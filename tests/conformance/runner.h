// SPDX-License-Identifier: MIT
// runner.h - runs conformance vectors against the six exports.
//
// Portable: the exports come as a table of function pointers and the world
// the library reads (spooler, clock, locale) as an interface, so that the
// same runner checks the static library on the host and the DLL on Windows.
#ifndef KVZ_TESTS_CONFORMANCE_RUNNER_H
#define KVZ_TESTS_CONFORMANCE_RUNNER_H

#include <optional>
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

// Where the runner puts what it hands to an export: the answer buffer, the
// settings array, the string array and each string, the printer name.  By
// default blocks come from the heap with guard bytes around the buffer; a
// placement that ends every block at an inaccessible page makes a read or
// write one byte too far fault at once.
class Placement {
  public:
    virtual ~Placement() = default;
    // A block of size bytes (size may be 0: a pointer that must not be read);
    // null when none can be had.
    virtual uint8_t* Take(size_t size) = 0;
    virtual void Give(uint8_t* block, size_t size) = 0;
    // True when the bytes just past a block cannot be touched, so the runner
    // need not keep guard bytes behind the buffer.
    virtual bool EndsAtGuard() const = 0;
};

// 8-bit text widened to UTF-16, unit by unit.
std::u16string Widen(const std::string& text);

// Sets the world up, makes the vector's call and, for DB_OK, the size
// protocol round trip, the same request into differently filled buffers,
// and the request without a size word; returns what went wrong (empty when
// the vector holds), each message without the vector's position.  With a
// placement, every block the call reads or writes comes from it.
std::vector<std::string> RunVector(const Vector& vector, const Exports& exports, World& world,
                                   Placement* placement = nullptr);

// What the export answers to a vector's request, whatever the vector
// expects.
struct Observation {
    int32_t result = DB_ERROR;
    // DB_OK: the answer's size; otherwise the size word, when the call wrote
    // one.
    std::optional<uint32_t> size;
    std::vector<uint8_t> answer;    // with DB_OK
    bool sizeWordKeptOnOk = false;  // DB_OK without the size word written
};

// Sets the world up as RunVector does and asks the vector's request the way
// its expectation asks it: a vector with buffer= in that buffer, a size query
// (DB_MORE_DATA) with a null buffer, any other in an ample buffer, and an
// answer then by its size query and in a buffer larger than it.  Returns
// what kept it from asking (empty when it asked).
std::vector<std::string> AskVector(const Vector& vector, const Exports& exports, World& world,
                                   Observation* observation);

}  // namespace kvz::conformance

#endif  // KVZ_TESTS_CONFORMANCE_RUNNER_H
