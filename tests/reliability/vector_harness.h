// SPDX-License-Identifier: MIT
// vector_harness.h - the conformance vectors as a source of requests: each
// vector is run by the conformance runner through stand-ins for the six
// exports that see every call the runner makes, over a host world that
// records how the vector set it up.
#ifndef KVZ_TESTS_RELIABILITY_VECTOR_HARNESS_H
#define KVZ_TESTS_RELIABILITY_VECTOR_HARNESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvzmodel.h"
#include "runner.h"
#include "vector_format.h"

namespace kvz::reliability {

// Every vector of tests/vectors/*.vec (parse faults fail the caller's test
// through the returned messages).
std::vector<conformance::Vector> LoadVectors(std::vector<std::string>* faults);

// The six real exports in data-base order.
extern const KvzAccessFunction kRealExports[conformance::kDataBaseCount];

// The host world; Reset also fixes the clock (to a time of its own, unless
// the vector sets one), so that every answer is a function of the request.
// Each step since the last Reset is kept as text (the world's signature)
// and can be replayed.
class RecordingWorld : public conformance::World {
  public:
    void Reset() override;
    bool AddPrinter(const std::u16string& name) override;
    bool SetPrinterData(const std::u16string& printer, const std::u16string& valueName,
                        const std::vector<uint8_t>& bytes) override;
    void* OpenPrinter(const std::u16string& name) override;
    void ClosePrinter(void* handle) override;
    void SetLocalTime(const conformance::VectorTime& time) override;
    void SetCountry(const std::string& text) override;
    void FailCountry() override;

    const std::string& Signature() const { return signature_; }
    // Sets the recorded world up again; returns the open handle of the
    // recorded OpenPrinter step, if any.
    static void* Replay(const std::vector<std::function<void()>>& steps,
                        const std::u16string& openName);
    std::vector<std::function<void()>> steps;
    std::u16string openName;  // the printer that a handle was opened on

  private:
    std::string signature_;
};

// One call as the runner made it, with a deep copy of its context.
struct RecordedCall {
    int dataBase = 0;
    uint32_t key = 0;
    uint32_t bufferSize = 0;
    bool nullBuffer = false;
    bool withHandle = false;
    bool settingsArray = false, stringsArray = false;
    uintptr_t settingCount = 0, stringCount = 0;
    std::vector<int32_t> settings;
    std::vector<std::optional<std::string>> strings;
    std::optional<std::u16string> printerName;

    // Storage that a rebuilt context points into.
    struct Bound {
        AccessContext context{};
        std::vector<const char*> strings;
    };
    std::unique_ptr<Bound> Bind(void* handle) const;
};

RecordedCall RecordCall(int dataBase, uint32_t key, const AccessContext* context,
                        uint32_t bufferSize, const uint8_t* buffer);

// Runs vector through the runner with every export call going to hook
// (data base, key, context, bufferSize, buffer, outSize) instead.
using ExportHook =
    std::function<int32_t(int, uint32_t, const AccessContext*, uint32_t, uint8_t*, uint32_t*)>;
std::vector<std::string> RunThrough(const conformance::Vector& vector, RecordingWorld& world,
                                    ExportHook hook);

}  // namespace kvz::reliability

#endif  // KVZ_TESTS_RELIABILITY_VECTOR_HARNESS_H
