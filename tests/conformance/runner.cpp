// runner.cpp - one conformance vector against the exports.
#include "runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kvz::conformance {
namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFillByte = 0xCD;
constexpr uint32_t kSizeSentinel = 0xA5A5A5A5u;

std::string Hex(const uint8_t* data, size_t size) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", data[i]);
        out += cell;
    }
    return out;
}

struct Call {
    int32_t result = 0;
    uint32_t sizeWord = kSizeSentinel;
    std::vector<uint8_t> body;  // the buffer after the call (empty for a null buffer)
    bool guardsIntact = true;
    bool untouched = true;  // every byte of the buffer still holds the fill
};

// One export call.  A null buffer when bufferSize is given as nullBuffer;
// otherwise a buffer of exactly bufferSize bytes between guard bytes.
Call Make(KvzAccessFunction fn, uint32_t key, const AccessContext* context, uint32_t bufferSize,
          bool nullBuffer) {
    Call call;
    std::vector<uint8_t> storage(kGuard * 2 + (nullBuffer ? 0 : bufferSize), kGuardByte);
    uint8_t* buffer = nullptr;
    if (!nullBuffer) {
        buffer = storage.data() + kGuard;
        std::memset(buffer, kFillByte, bufferSize);
    }
    call.result = fn(key, context, bufferSize, buffer, &call.sizeWord);
    for (size_t i = 0; i < kGuard; ++i) {
        if (storage[i] != kGuardByte || storage[storage.size() - 1 - i] != kGuardByte)
            call.guardsIntact = false;
    }
    if (buffer) {
        call.body.assign(buffer, buffer + bufferSize);
        for (uint8_t b : call.body)
            if (b != kFillByte) call.untouched = false;
    }
    return call;
}

class Report {
  public:
    void Fail(const std::string& step, const std::string& message) {
        messages_.push_back(step + ": " + message);
    }
    void Result(const std::string& step, const Call& call, int32_t expected) {
        if (call.result != expected)
            Fail(step, "result " + ResultCodeName(call.result) + ", expected " +
                           ResultCodeName(expected));
        if (!call.guardsIntact) Fail(step, "bytes outside the buffer were written");
    }
    void Size(const std::string& step, const Call& call, uint32_t expected) {
        if (call.sizeWord != expected)
            Fail(step,
                 "size word " + SizeText(call.sizeWord) + ", expected " + std::to_string(expected));
    }
    static std::string SizeText(uint32_t size) {
        return size == kSizeSentinel ? std::string("not written") : std::to_string(size);
    }
    std::vector<std::string> messages_;
};

bool Matches(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
             const std::vector<bool>& compare) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if ((i >= compare.size() || compare[i]) && got[i] != want[i]) return false;
    return true;
}

}  // namespace

std::u16string Widen(const std::string& text) {
    std::u16string out;
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> RunVector(const Vector& v, const Exports& exports, World& world) {
    Report report;
    KvzAccessFunction fn =
        v.dataBase >= 0 && v.dataBase < kDataBaseCount ? exports.access[v.dataBase] : nullptr;
    if (!fn) {
        report.Fail("setup", "no export for this data base");
        return report.messages_;
    }

    // The world.
    world.Reset();
    std::u16string printerName;
    void* handle = nullptr;
    if (v.printer) {
        printerName = Widen(*v.printer);
        if (!world.AddPrinter(printerName)) report.Fail("setup", "cannot create the printer");
        for (const PrinterValue& value : v.printerData) {
            if (!world.SetPrinterData(printerName, Widen(value.name), value.bytes))
                report.Fail("setup", "cannot store printer data " + value.name);
        }
        if (v.openHandle) {
            handle = world.OpenPrinter(printerName);
            if (!handle) report.Fail("setup", "cannot open the printer");
        }
    }
    if (v.time) world.SetLocalTime(*v.time);
    if (v.country) world.SetCountry(*v.country);
    if (v.countryFails) world.FailCountry();
    if (!report.messages_.empty()) {
        if (handle) world.ClosePrinter(handle);
        return report.messages_;
    }

    // The context.
    int32_t highestSetting = v.settings.empty() ? -1 : v.settings.rbegin()->first;
    int32_t settingCount = v.settingCount.isNull  ? 0
                           : v.settingCount.count ? *v.settingCount.count
                                                  : DefaultSettingCount(v.dataBase);
    std::vector<int32_t> settings(
        static_cast<size_t>(std::max(settingCount, highestSetting + 1)) + 1, 0);
    for (const auto& [index, value] : v.settings) settings[static_cast<size_t>(index)] = value;

    int32_t highestString = v.strings.empty() ? -1 : v.strings.rbegin()->first;
    int32_t stringCount = v.stringCount.isNull  ? 0
                          : v.stringCount.count ? *v.stringCount.count
                                                : highestString + 1;
    size_t stringSlots = static_cast<size_t>(std::max(stringCount, highestString + 1)) + 1;
    std::vector<std::string> stringStore(stringSlots);
    std::vector<const char*> strings(stringSlots, "");
    for (const auto& [index, value] : v.strings) {
        size_t i = static_cast<size_t>(index);
        if (value) {
            stringStore[i] = *value;
            strings[i] = stringStore[i].c_str();
        } else {
            strings[i] = nullptr;
        }
    }

    AccessContext context{};
    context.printer = handle;
    context.settingCount = static_cast<uintptr_t>(settingCount);
    context.settings = v.settingCount.isNull ? nullptr : settings.data();
    context.stringCount = static_cast<uintptr_t>(stringCount);
    context.strings = v.stringCount.isNull ? nullptr : strings.data();
    context.printerName = v.printer && !v.openHandle ? printerName.c_str() : nullptr;

    if (v.expect != DB_OK) {
        bool nullBuffer = !v.bufferSize && v.expect == DB_MORE_DATA;
        uint32_t bufferSize = v.bufferSize ? *v.bufferSize : (nullBuffer ? 0 : 4096);
        Call call = Make(fn, v.key, &context, bufferSize, nullBuffer);
        report.Result("call", call, v.expect);
        if (v.size) report.Size("call", call, *v.size);
    } else {
        const uint32_t size = *v.size;
        const uint32_t okSize = v.sizeWordKeptOnOk ? kSizeSentinel : size;

        Call ample = Make(fn, v.key, &context, size + 64, false);
        report.Result("ample buffer", ample, DB_OK);
        report.Size("ample buffer", ample, okSize);
        std::vector<uint8_t> got(ample.body.begin(), ample.body.begin() + size);
        if (ample.result == DB_OK && v.answer && !Matches(got, *v.answer, v.compare))
            report.Fail("ample buffer", "answer " + Hex(got.data(), got.size()) + ", expected " +
                                            Hex(v.answer->data(), v.answer->size()));
        for (size_t i = size; i < ample.body.size(); ++i) {
            if (ample.body[i] != kFillByte) {
                report.Fail("ample buffer", "bytes beyond the answer's size were written");
                break;
            }
        }

        Call query = Make(fn, v.key, &context, 0, true);
        report.Result("size query", query, DB_MORE_DATA);
        report.Size("size query", query, size);

        Call sizedQuery = Make(fn, v.key, &context, size + 16, true);
        report.Result("null buffer with a size", sizedQuery, DB_MORE_DATA);
        report.Size("null buffer with a size", sizedQuery, size);

        Call exact = Make(fn, v.key, &context, size, false);
        report.Result("exact buffer", exact, DB_OK);
        report.Size("exact buffer", exact, okSize);
        if (exact.result == DB_OK && ample.result == DB_OK && exact.body != got)
            report.Fail("exact buffer", "answer " + Hex(exact.body.data(), exact.body.size()) +
                                            " differs from the ample buffer's");

        if (size > 0) {
            Call shortBy1 = Make(fn, v.key, &context, size - 1, false);
            report.Result("buffer one byte short", shortBy1, DB_MORE_DATA);
            report.Size("buffer one byte short", shortBy1, size);
            if (!shortBy1.untouched) report.Fail("buffer one byte short", "the buffer was written");
        }
    }
    if (handle) world.ClosePrinter(handle);
    return report.messages_;
}

}  // namespace kvz::conformance
