// SPDX-License-Identifier: MIT
// runner.cpp - one conformance vector against the exports.
#include "runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kvz::conformance {
namespace {

// Make lays kGuard bytes of kGuardByte before the buffer and usually after it, and fills the
// buffer with its own byte. Guard and fill differ so that each region is checked against its own
// pattern. The size word starts as kSizeSentinel, so one that still holds that value after a call
// counts as not written.
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFillByte = 0xCD;
constexpr uint32_t kSizeSentinel = 0xA5A5A5A5u;

// The bytes 0x0A and 0xFF give "0A FF". The cell holds at most a space, two digits and the
// terminator, which is why it has four chars. No bytes give an empty string.
std::string Hex(const uint8_t* data, size_t size) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", data[i]);
        out += cell;
    }
    return out;
}

// Blocks from the heap; the runner keeps guard bytes on both sides of the
// buffer.
class HeapPlacement : public Placement {
  public:
    // A size of zero still takes one byte. Failure throws here instead of returning null, so the
    // null checks further down matter for other placements.
    uint8_t* Take(size_t size) override { return new uint8_t[size == 0 ? 1 : size]; }
    void Give(uint8_t* block, size_t) override { delete[] block; }
    bool EndsAtGuard() const override { return false; }
};

// A block taken from a placement for the length of one vector or call.
class Block {
  public:
    // Owns what Take returned, possibly null, and gives it back with the same size on destruction.
    // Copying is deleted because two owners would give the block back twice. The placement is held
    // by reference and must outlive the block.
    Block(Placement& placement, size_t size)
        : placement_(placement), data_(placement.Take(size)), size_(size) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (data_) placement_.Give(data_, size_);
    }
    uint8_t* data() const { return data_; }

  private:
    Placement& placement_;
    uint8_t* data_;
    size_t size_;
};

// What one call left behind, copied out so that it outlives the buffer's block.
struct Call {
    int32_t result = 0;
    uint32_t sizeWord = kSizeSentinel;
    std::vector<uint8_t> body;  // the buffer after the call (empty for a null buffer)
    bool guardsIntact = true;
    bool untouched = true;  // every byte of the buffer still holds the fill
};

// The variable part of a call; key and context stay those of the request. bufferSize is passed to
// the export even when nullBuffer is set, which is how a null buffer with a nonzero size is asked.
struct CallShape {
    uint32_t bufferSize = 0;
    bool nullBuffer = false;
    uint8_t fill = kFillByte;  // what the buffer holds before the call
    bool sizeWord = true;      // false: the call gets a null size word
};

// One export call.  A null buffer when the shape says so; otherwise a
// buffer of exactly bufferSize bytes with guard bytes before it and, unless
// the placement ends it at an inaccessible page, after it.
Call Make(KvzAccessFunction fn, uint32_t key, const AccessContext* context, Placement& placement,
          const CallShape& shape) {
    Call call;
    // An 80-byte buffer takes 16 + 80 + 16 = 112 bytes from the heap, but 96 from a placement that
    // ends at a guard: there the buffer has to be the last thing in the block for an overrun to
    // fault.
    const size_t after = placement.EndsAtGuard() ? 0 : kGuard;
    const size_t bufferSize = shape.nullBuffer ? 0 : shape.bufferSize;
    const size_t total = kGuard + bufferSize + after;
    Block storage(placement, total);
    // Without a block the export is never called. Clearing guardsIntact makes Report::Result add a
    // message even when the vector expects DB_ERROR, so a failed allocation cannot pass for the
    // expected error.
    if (storage.data() == nullptr) {
        call.result = DB_ERROR;
        call.guardsIntact = false;
        return call;
    }
    std::memset(storage.data(), kGuardByte, total);
    uint8_t* buffer = nullptr;
    if (!shape.nullBuffer) {
        buffer = storage.data() + kGuard;
        std::memset(buffer, shape.fill, bufferSize);
    }
    // The size goes in as the shape gives it, not as the local bufferSize, which is zero for a
    // null buffer.
    call.result =
        fn(key, context, shape.bufferSize, buffer, shape.sizeWord ? &call.sizeWord : nullptr);
    for (size_t i = 0; i < kGuard; ++i) {
        if (storage.data()[i] != kGuardByte) call.guardsIntact = false;
    }
    // Counts back from the end of the block; with no guard behind the buffer the loop does not
    // run.
    for (size_t i = 0; i < after; ++i) {
        if (storage.data()[total - 1 - i] != kGuardByte) call.guardsIntact = false;
    }
    if (buffer) {
        call.body.assign(buffer, buffer + bufferSize);
        // Sees only bytes that differ from the fill afterwards; writing the fill value itself goes
        // unnoticed. With a null buffer untouched stays true.
        for (uint8_t b : call.body)
            if (b != shape.fill) call.untouched = false;
    }
    return call;
}

// Gathers messages instead of stopping at the first, so one vector can report several steps. An
// empty list means success, both for the set-up and for the whole run.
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

// Sizes must agree before any byte is compared. A byte is skipped only where compare has an entry
// for it that is false; positions past the end of compare are compared, so an empty compare checks
// everything.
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
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where char
    // is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// A vector's request made ready: the world set up as the vector says and the
// context with every array and string in a block of its own.  Calls go to
// the vector's export with that context; the destructor closes the handle
// the set-up opened.
class Request {
  public:
    Request(const Vector& v, const Exports& exports, World& world, Placement* placement)
        : v_(v), world_(world), place_(placement ? *placement : heap_) {
        // A data base number outside the table becomes a null function and a set-up fault, before
        // the table is indexed.
        fn_ = v.dataBase >= 0 && v.dataBase < kDataBaseCount ? exports.access[v.dataBase] : nullptr;
        if (!fn_) {
            report_.Fail("setup", "no export for this data base");
            return;
        }
        SetUpWorld();
        // The context needs the handle SetUpWorld opens, so it is built only when the world is
        // complete.
        if (report_.messages_.empty()) SetUpContext();
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        if (handle_) world_.ClosePrinter(handle_);
    }

    // Meaningful right after construction: later steps put their failures into the same report,
    // after which this turns false as well.
    bool ready() const { return report_.messages_.empty(); }
    Report& report() { return report_; }
    Call operator()(const CallShape& shape) { return Make(fn_, v_.key, &context_, place_, shape); }

  private:
    void SetUpWorld() {
        // Starts each request from the same world, so that printers or a clock set by an earlier
        // vector do not leak into this one.
        world_.Reset();
        std::u16string printerName;
        if (v_.printer) {
            printerName = Widen(*v_.printer);
            if (!world_.AddPrinter(printerName)) report_.Fail("setup", "cannot create the printer");
            for (const PrinterValue& value : v_.printerData) {
                if (!world_.SetPrinterData(printerName, Widen(value.name), value.bytes))
                    report_.Fail("setup", "cannot store printer data " + value.name);
            }
            if (v_.openHandle) {
                handle_ = world_.OpenPrinter(printerName);
                if (!handle_) report_.Fail("setup", "cannot open the printer");
            }
        }
        if (v_.time) world_.SetLocalTime(*v_.time);
        if (v_.country) world_.SetCountry(*v_.country);
        if (v_.countryFails) world_.FailCountry();
    }

    // Keeps the block until the request ends, since the context points into it for every call. A
    // null block is kept too, so that SetUpContext can find it by walking blocks_.
    uint8_t* Take(size_t size) {
        blocks_.push_back(std::make_unique<Block>(place_, size));
        return blocks_.back()->data();
    }
    // Copies the terminator along with the text. As each string has its own block, a placement
    // with a guard can catch a read past the terminator.
    const char* PlaceText(const std::string& text) {
        uint8_t* block = Take(text.size() + 1);
        if (block) std::memcpy(block, text.c_str(), text.size() + 1);
        return reinterpret_cast<const char*>(block);
    }

    void SetUpContext() {
        const Vector& v = v_;
        // The index of the last entry, or -1 without settings, so that highestSetting + 1 is the
        // number of slots the written settings need.
        int32_t highestSetting = v.settings.empty() ? -1 : v.settings.rbegin()->first;
        int32_t settingCount = v.settingCount.isNull  ? 0
                               : v.settingCount.count ? *v.settingCount.count
                                                      : DefaultSettingCount(v.dataBase);
        // The array covers both the announced count and the highest index written. With a count of
        // 2 and a setting at index 5 it has max(2, 6) = 6 slots, while the context still announces
        // 2; otherwise the fill below would write past the block.
        const size_t settingSlots = static_cast<size_t>(std::max(settingCount, highestSetting + 1));
        auto* settings = reinterpret_cast<int32_t*>(Take(settingSlots * sizeof(int32_t)));

        // Strings without a written count announce just enough to reach the highest index, unlike
        // settings, which fall back to the data base's default. Strings at 0 and 3 give a count of
        // 4, with slots 1 and 2 pointing at the shared empty string.
        int32_t highestString = v.strings.empty() ? -1 : v.strings.rbegin()->first;
        int32_t stringCount = v.stringCount.isNull  ? 0
                              : v.stringCount.count ? *v.stringCount.count
                                                    : highestString + 1;
        const size_t stringSlots = static_cast<size_t>(std::max(stringCount, highestString + 1));
        auto* strings = reinterpret_cast<const char**>(Take(stringSlots * sizeof(const char*)));

        const char* empty = PlaceText("");
        const char16_t* placedName = nullptr;
        // The context names the printer either by handle or by name, not both; a vector without a
        // printer leaves both null.
        if (v.printer && !v.openHandle) {
            const std::u16string printerName = Widen(*v.printer);
            uint8_t* block = Take((printerName.size() + 1) * sizeof(char16_t));
            if (block) std::memcpy(block, printerName.c_str(), (printerName.size() + 1) * 2);
            placedName = reinterpret_cast<const char16_t*>(block);
        }
        // Checks every block taken so far before the loops below write through settings and
        // strings.
        for (const auto& block : blocks_) {
            if (block->data() == nullptr) {
                report_.Fail("setup", "no memory for the context");
                return;
            }
        }
        for (size_t i = 0; i < settingSlots; ++i) settings[i] = 0;
        for (const auto& [index, value] : v.settings) settings[static_cast<size_t>(index)] = value;
        for (size_t i = 0; i < stringSlots; ++i) strings[i] = empty;
        for (const auto& [index, value] : v.strings)
            strings[static_cast<size_t>(index)] = value ? PlaceText(*value) : nullptr;
        // These strings were placed after the check above. A null slot is a failure only where the
        // vector gives a text; a string written as null is meant to stay null.
        for (const auto& [index, value] : v.strings) {
            if (value && strings[static_cast<size_t>(index)] == nullptr) {
                report_.Fail("setup", "no memory for the context");
                return;
            }
        }

        context_.printer = handle_;
        // The counts are the announced ones, not the slots allocated. A null array goes with a
        // count of 0, though its block was still taken.
        context_.settingCount = static_cast<uintptr_t>(settingCount);
        context_.settings = v.settingCount.isNull ? nullptr : settings;
        context_.stringCount = static_cast<uintptr_t>(stringCount);
        context_.strings = v.stringCount.isNull ? nullptr : strings;
        context_.printerName = placedName;
    }

    const Vector& v_;
    World& world_;
    // Declared before place_, which may refer to it, and before blocks_, so that the blocks are
    // given back before the placement they came from is destroyed.
    HeapPlacement heap_;
    Placement& place_;
    KvzAccessFunction fn_ = nullptr;
    Report report_;
    void* handle_ = nullptr;
    std::vector<std::unique_ptr<Block>> blocks_;
    AccessContext context_{};
};

// The main call's buffer for a result other than DB_OK: the vector's
// buffer=, else a null buffer for a size query (DB_MORE_DATA), else an ample
// one.
constexpr uint32_t kAmpleBuffer = 4096;
// A vector with buffer=8 gets 8 real bytes even when it expects DB_MORE_DATA; without buffer=,
// DB_MORE_DATA gives a null buffer of size 0 and any other result 4096 bytes. Fill and size word
// keep their defaults.
CallShape MainCallShape(const Vector& v) {
    const bool nullBuffer = !v.bufferSize && v.expect == DB_MORE_DATA;
    const uint32_t bufferSize = v.bufferSize ? *v.bufferSize : (nullBuffer ? 0 : kAmpleBuffer);
    return {bufferSize, nullBuffer};
}

}  // namespace

std::vector<std::string> RunVector(const Vector& v, const Exports& exports, World& world,
                                   Placement* placement) {
    // One request serves all the calls below, so each sees the same world and the same context
    // blocks.
    Request call(v, exports, world, placement);
    Report& report = call.report();
    if (!call.ready()) return report.messages_;

    if (v.expect != DB_OK) {
        const Call main = call(MainCallShape(v));
        report.Result("call", main, v.expect);
        if (v.size) report.Size("call", main, *v.size);
    } else {
        // A vector that expects DB_OK must carry a size; it is read here without a check.
        const uint32_t size = *v.size;
        // For a vector with sizeword=kept, success must leave the size word alone, so the sentinel
        // is the expected value. The DB_MORE_DATA steps still expect the real size.
        const uint32_t okSize = v.sizeWordKeptOnOk ? kSizeSentinel : size;

        // The 64 spare bytes show writes past the answer: for a size of 10 the buffer has 74
        // bytes, and bytes 10 to 73 must still hold the fill.
        const Call ample = call({size + 64});
        report.Result("ample buffer", ample, DB_OK);
        report.Size("ample buffer", ample, okSize);
        std::vector<uint8_t> got(ample.body.data(), ample.body.data() + size);
        if (ample.result == DB_OK && v.answer && !Matches(got, *v.answer, v.compare))
            report.Fail("ample buffer", "answer " + Hex(got.data(), got.size()) + ", expected " +
                                            Hex(v.answer->data(), v.answer->size()));
        for (size_t i = size; i < ample.body.size(); ++i) {
            if (ample.body[i] != kFillByte) {
                report.Fail("ample buffer", "bytes beyond the answer's size were written");
                break;
            }
        }

        const Call query = call({0, true});
        report.Result("size query", query, DB_MORE_DATA);
        report.Size("size query", query, size);

        // A null buffer must be treated as a size query even when the size passed with it would be
        // enough.
        const Call sizedQuery = call({size + 16, true});
        report.Result("null buffer with a size", sizedQuery, DB_MORE_DATA);
        report.Size("null buffer with a size", sizedQuery, size);

        // The answer is a function of the request alone: whatever the buffer
        // held before, every byte of it comes out the same.
        for (const uint8_t fill : {kFillByte, uint8_t{0x00}, uint8_t{0xFF}}) {
            const std::string step = "exact buffer filled with " + Hex(&fill, 1);
            const Call exact = call({size, false, fill});
            report.Result(step, exact, DB_OK);
            report.Size(step, exact, okSize);
            // Compared only when both calls succeeded, so a failed call is reported once by its
            // result and not again as a differing answer.
            if (exact.result == DB_OK && ample.result == DB_OK && exact.body != got)
                report.Fail(step, "answer " + Hex(exact.body.data(), exact.body.size()) +
                                      " differs from the ample buffer's");
        }

        // An empty answer has no shorter buffer, and size - 1 would wrap around to the largest
        // uint32_t.
        if (size > 0) {
            const Call shortBy1 = call({size - 1});
            report.Result("buffer one byte short", shortBy1, DB_MORE_DATA);
            report.Size("buffer one byte short", shortBy1, size);
            if (!shortBy1.untouched) report.Fail("buffer one byte short", "the buffer was written");
        }

        // No size word: an error before any work, with the buffer untouched.
        for (const bool nullBuffer : {false, true}) {
            const std::string step =
                nullBuffer ? "null buffer, no size word" : "exact buffer, no size word";
            const Call unsized = call({size, nullBuffer, kFillByte, false});
            report.Result(step, unsized, DB_ERROR);
            if (!unsized.untouched) report.Fail(step, "the buffer was written");
        }
    }
    return report.messages_;
}

std::vector<std::string> AskVector(const Vector& v, const Exports& exports, World& world,
                                   Observation* out) {
    *out = Observation{};
    Request call(v, exports, world, nullptr);
    if (!call.ready()) return call.report().messages_;

    // The call the vector's expectation makes: with buffer= and for a size
    // query as written; otherwise in an ample buffer, where an answer too
    // large for it shows as DB_MORE_DATA with its size.
    const CallShape shape = MainCallShape(v);
    const Call main = call(shape);
    const bool written = main.sizeWord != kSizeSentinel;
    // True for DB_OK and for an answer that did not fit the ample buffer: DB_MORE_DATA with a size
    // word of 5000 against 4096 bytes counts. DB_MORE_DATA does not count when the vector asked
    // for it or fixed its own buffer.
    const bool answers =
        main.result == DB_OK || (main.result == DB_MORE_DATA && written && !v.bufferSize &&
                                 v.expect != DB_MORE_DATA && main.sizeWord > shape.bufferSize);
    // The single call is the whole observation here, even for DB_OK, because a vector with buffer=
    // must be observed in that very buffer.
    if (!answers || v.bufferSize) {
        out->result = main.result;
        if (written) out->size = main.sizeWord;
        // The bytes are taken only when the size word was written and lies within the buffer;
        // otherwise the answer stays empty.
        if (main.result == DB_OK && written && main.sizeWord <= main.body.size())
            out->answer.assign(main.body.data(), main.body.data() + main.sizeWord);
        return {};
    }

    // An answer: its size as the size query gives it, then its bytes in a
    // buffer larger than it, as the runner's first DB_OK step asks.
    const Call query = call({0, true});
    uint32_t size = 0;
    // The size query is preferred since it works even when DB_OK leaves the size word unwritten.
    // If it gives no size, the one the successful main call wrote is used; with neither, the
    // length of the answer is unknown and the vector cannot be asked.
    if (query.result == DB_MORE_DATA && query.sizeWord != kSizeSentinel)
        size = query.sizeWord;
    else if (main.result == DB_OK && written)
        size = main.sizeWord;
    else
        return {"size query: result " + ResultCodeName(query.result) + ", size word " +
                Report::SizeText(query.sizeWord) + " for an answer that " +
                ResultCodeName(main.result) + " gave"};
    // The result comes from this call, not the first, so an answer of 5000 bytes that gave
    // DB_MORE_DATA in 4096 is asked again with 5064.
    const Call ample = call({size + 64});
    out->result = ample.result;
    out->size = size;
    if (ample.result == DB_OK) {
        out->answer.assign(ample.body.data(), ample.body.data() + size);
        out->sizeWordKeptOnOk = ample.sizeWord == kSizeSentinel;
    }
    return {};
}

}  // namespace kvz::conformance
