// SPDX-License-Identifier: MIT
// The six exports with arbitrary requests.
//
// An input chooses an export, a key (one of the image's, one of them with
// high bits set, any key of the range, any 32-bit word), a context (none,
// 0 to 200 numeric settings drawn from the values the image compares with,
// string settings drawn from its labels and mutations of them, null
// entries, a printer by handle or by name) and sometimes an allocation
// failure.  Each call is checked beyond the sanitizers:
//   - the result is one of the eight codes;
//   - nothing changes outside [buffer, buffer + bufferSize) (guard bytes);
//   - the size word is written with DB_MORE_DATA, with DB_OK (the item-list
//     and paired-value answers may leave it), and never otherwise;
//   - a null buffer never gives DB_OK; a buffer one byte short gives
//     DB_MORE_DATA again and stays untouched;
//   - asking with exactly the size from DB_MORE_DATA gives DB_OK with that
//     size (plain reads) or at least no second DB_MORE_DATA (aggregate
//     queries, which may find their fault only in the data pass), and the
//     same result, size and bytes on every repeat; a larger buffer gets the
//     same bytes and nothing beyond them;
//   - no heap block is live after a call;
//   - without a size word every call is refused (DB_ERROR once the context
//     and the key pass), with nothing written, opened or taken;
//   - the same request into buffers filled with other bytes, or ending at
//     an inaccessible page instead of guard bytes, answers the same bytes.
// The settings array, the string array, every string and the printer name
// end exactly at an inaccessible page, and so does the answer buffer in
// half the inputs, so a read or write one byte too far faults; the size
// word holds the input's own value before each call.
// The clock is fixed and the printers' data does not change while the
// target runs, so every answer is a function of the request.
#include <cstdint>
#include <string>
#include <vector>

#include "api/export_table.h"
#include "drv/dispatch.h"
#include "engine/byte_order.h"
#include "engine/data_image.h"
#include "fuzz_support.h"
#include "kvzmodel.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvz::fuzz {
namespace {

constexpr uint32_t kUnwritten = 0xFFFFFFFFu;

// The exports and their key ranges in the order of the data bases' table.
const KvzAccessFunction* const kExports = kvz::kExportFunctions;
constexpr uint32_t RangeFirst(uint32_t db) { return kvz::kDataBases[db].keys.first; }
constexpr uint32_t RangeLast(uint32_t db) { return kvz::kDataBases[db].keys.last; }

const char16_t kFullPrinter[] = u"Fuzz Printer";
const char16_t kEmptyPrinter[] = u"Fuzz Printer Without Data";
const char16_t kUnknownPrinter[] = u"No Such Printer";

// Drv keys whose successful answer need not store its size.
bool IsListKey(uint32_t db, uint32_t key) {
    const kvz::DrvQuery query = kvz::DrvQueryOf(key);
    return db == 1 && (query == kvz::DRV_ITEM_LIST || query == kvz::DRV_PAIRED_LIST);
}

// Drv keys answered by an aggregate query rather than the plain read.
bool IsAggregateKey(uint32_t db, uint32_t key) {
    return db == 1 && kvz::DrvQueryOf(key) != kvz::DRV_PLAIN_READ;
}

struct World {
    ImageFacts facts;
    PrinterHandle full = nullptr;
    PrinterHandle empty = nullptr;
};

// The printer-data value names that Root key 8 lists.
std::vector<std::u16string> ValueNames() {
    std::vector<std::u16string> names;
    for (int32_t n = 0; n < 512; ++n) {
        AccessContext c{};
        c.settingCount = 1;
        c.settings = &n;
        uint8_t buffer[512];
        uint32_t size = 0;
        if (KVZ_AccessRootDataBase(8, &c, sizeof buffer, buffer, &size) != DB_OK) continue;
        std::u16string name;
        for (uint32_t i = 0; i + 1 < size; i += 2)
            if (char16_t ch = static_cast<char16_t>(GetLittleEndian16(&buffer[i]))) name += ch;
        names.push_back(name);
    }
    return names;
}

const World& TheWorld() {
    static const World* world = [] {
        auto* w = new World;
        w->facts = CollectFacts(*BuiltinImage());
        const KVZHostTime t{2024, 2, 29, 23, 59, 58};
        KVZHost_SetFixedTime(&t);
        KVZHost_SetLocaleCountry("81");
        KVZHost_AddPrinter(reinterpret_cast<const KvzChar16*>(kFullPrinter));
        KVZHost_AddPrinter(reinterpret_cast<const KvzChar16*>(kEmptyPrinter));
        // Every value name gets a number; some a short or an overlong value.
        uint32_t i = 0;
        for (const std::u16string& name : ValueNames()) {
            const uint8_t value[8] = {static_cast<uint8_t>(i % 3), 0x3C, 0x17, 0, 1, 2, 3, 4};
            const uint32_t size = (i % 7 == 5) ? 2 : (i % 7 == 6) ? 8 : 4;
            KVZHost_SetPrinterData(reinterpret_cast<const KvzChar16*>(kFullPrinter),
                                   reinterpret_cast<const KvzChar16*>(name.c_str()), value, size);
            ++i;
        }
        PlatformOpenPrinter(reinterpret_cast<const KvzChar16*>(kFullPrinter), &w->full);
        PlatformOpenPrinter(reinterpret_cast<const KvzChar16*>(kEmptyPrinter), &w->empty);
        KVZHost_ClearAllocationFaults();
        return w;
    }();
    return *world;
}

struct Call {
    int32_t result;
    uint32_t size;  // kUnwritten when the size word was left alone
    std::vector<uint8_t> bytes;
};

// How one call passes its buffer and size word.
struct Shape {
    bool withBuffer = false;
    uint32_t bufferSize = 0;
    uint8_t fill = 0xA5;     // what the buffer holds before the call
    bool atPageEnd = false;  // an inaccessible page right behind the buffer
};

class Checker {
  public:
    Checker(uint32_t db, uint32_t key, const AccessContext* context, uint32_t sizeWordBefore)
        : db_(db), key_(key), context_(context), before_(sizeWordBefore) {}

    // One call, checked for the invariants that hold for every call.  The
    // size word holds the input's own value before the call; "unwritten"
    // means it still holds it.
    Call Ask(const Shape& shape) {
        GuardedBuffer buffer(shape.withBuffer ? shape.bufferSize : 0, shape.fill, shape.atPageEnd);
        uint32_t size = before_;
        const int32_t r = kExports[db_](key_, context_, shape.bufferSize,
                                        shape.withBuffer ? buffer.data() : nullptr, &size);
        const bool written = size != before_;
        KVZ_FUZZ_CHECK(IsResultCode(r), "result is not a result code", key_, r);
        KVZ_FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer", key_, shape.bufferSize);
        KVZ_FUZZ_CHECK(KVZHost_GetHeapStats().liveBlocks == 0, "heap block left live", key_, r);
        if (r == DB_MORE_DATA) {
            // (A size word that already held the size looks unwritten.)
            KVZ_FUZZ_CHECK(written || before_ != kUnwritten, "DB_MORE_DATA without a size", key_,
                           r);
            KVZ_FUZZ_CHECK(!shape.withBuffer || size > shape.bufferSize, "DB_MORE_DATA with room",
                           key_, size);
            KVZ_FUZZ_CHECK(!shape.withBuffer || buffer.UntouchedFrom(0), "DB_MORE_DATA wrote", key_,
                           size);
        } else if (r == DB_OK) {
            KVZ_FUZZ_CHECK(shape.withBuffer, "DB_OK for a size query", key_, size);
            KVZ_FUZZ_CHECK(written || IsListKey(db_, key_) || before_ != kUnwritten,
                           "DB_OK without a size", key_, r);
            if (written) {
                KVZ_FUZZ_CHECK(size <= shape.bufferSize, "size beyond the buffer", key_, size);
                KVZ_FUZZ_CHECK(buffer.UntouchedFrom(size), "write beyond the answer", key_, size);
            }
        } else {
            KVZ_FUZZ_CHECK(!written, "size written on a failure", key_, r);
        }
        return Call{r, written ? size : kUnwritten,
                    buffer.Bytes(shape.withBuffer ? shape.bufferSize : 0)};
    }

    // The call without a size word: refused before any work, nothing
    // written, opened or taken.  (A null context and a key outside the
    // export's range keep their own results, which come first.)
    void AskWithoutSizeWord(const Shape& shape, bool inRange) {
        GuardedBuffer buffer(shape.withBuffer ? shape.bufferSize : 0, shape.fill, shape.atPageEnd);
        const KVZHostSpoolerStats spoolerBefore = KVZHost_GetSpoolerStats();
        const uint32_t allocationsBefore = KVZHost_GetHeapStats().allocations;
        const int32_t r = kExports[db_](key_, context_, shape.bufferSize,
                                        shape.withBuffer ? buffer.data() : nullptr, nullptr);
        const int32_t expected = context_ == nullptr ? DB_BAD_CONTEXT
                                 : inRange           ? DB_ERROR
                                                     : DB_NOT_FOUND;
        KVZ_FUZZ_CHECK(r == expected, "a call without a size word is not refused", key_, r);
        KVZ_FUZZ_CHECK(buffer.GuardsIntact() && buffer.UntouchedFrom(0),
                       "a call without a size word wrote", key_, r);
        KVZ_FUZZ_CHECK(KVZHost_GetSpoolerStats().opens == spoolerBefore.opens,
                       "a call without a size word opened a printer", key_, r);
        KVZ_FUZZ_CHECK(KVZHost_GetHeapStats().allocations == allocationsBefore,
                       "a call without a size word took a heap block", key_, r);
    }

  private:
    uint32_t db_;
    uint32_t key_;
    const AccessContext* context_;
    uint32_t before_;
};

void RunOne(Reader& in) {
    const World& world = TheWorld();
    const ImageFacts& f = world.facts;
    const uint32_t db = in.Below(kvz::kDataBaseCount);
    uint32_t key = 0;
    switch (in.Byte() % 5) {
        case 0:
            key = RangeFirst(db) + in.Below(RangeLast(db) - RangeFirst(db) + 1);
            break;
        case 1:
            key = in.U32();
            break;
        case 2:
            key = f.keys[in.Below(static_cast<uint32_t>(f.keys.size()))] |
                  (static_cast<uint32_t>(in.U16()) << 16);
            break;
        default:
            key = f.keys[in.Below(static_cast<uint32_t>(f.keys.size()))];
            break;
    }
    const uint32_t low = key & 0xFFFFu;
    const bool inRange = low >= RangeFirst(db) && low <= RangeLast(db);
    FuzzContext fc;
    fc.Fill(in, f, 200);
    switch (in.Byte() % 6) {
        case 1:
            fc.context.printer = world.full;
            break;
        case 2:
            fc.context.printer = world.empty;
            break;
        case 3:
            fc.context.printerName = fc.Name(kFullPrinter);
            break;
        case 4:
            fc.context.printerName = fc.Name(kUnknownPrinter);
            break;
        default:
            break;
    }
    fc.context.reserved = in.U32();
    const bool noContext = in.Byte() % 32 == 0;
    const AccessContext* context = noContext ? nullptr : &fc.context;
    const uint8_t faultChoice = in.Byte();
    const uint32_t faultAt = 1 + in.Below(12);
    // What the caller's size word and buffers hold before each call, and
    // where the buffers end.
    const uint32_t sizeWordBefore = in.Bit() ? kUnwritten : in.U32();
    const uint8_t fill = in.Byte();
    const bool atPageEnd = in.Bit();

    Checker check(db, key, context, sizeWordBefore);
    check.AskWithoutSizeWord({in.Bit(), in.Below(4096), fill, atPageEnd}, inRange);
    const Call query = check.Ask({false, in.Bit() ? in.U32() : 0});
    KVZ_FUZZ_CHECK(!noContext || query.result == DB_BAD_CONTEXT, "null context accepted", key,
                   query.result);

    uint32_t exact = 0;
    if (query.result == DB_MORE_DATA) {
        const uint32_t n = query.size == kUnwritten ? sizeWordBefore : query.size;
        KVZ_FUZZ_CHECK(n < (1u << 20), "implausible answer size", key, n);
        exact = n;
        if (n > 0) {
            const Call shortBy1 = check.Ask({true, n - 1, fill, atPageEnd});
            KVZ_FUZZ_CHECK(
                shortBy1.result == DB_MORE_DATA &&
                    (shortBy1.size == n || (shortBy1.size == kUnwritten && sizeWordBefore == n)),
                "one byte short is not DB_MORE_DATA with the size", key, shortBy1.result);
        }
        const Call first = check.Ask({true, n, fill, atPageEnd});
        if (IsAggregateKey(db, key))
            KVZ_FUZZ_CHECK(first.result != DB_MORE_DATA, "the exact size is too small", key, n);
        else
            KVZ_FUZZ_CHECK(first.result == DB_OK || (n == 0 && first.result == DB_NOT_FOUND),
                           "the exact size does not give DB_OK", key, first.result);
        if (first.result == DB_OK && first.size != kUnwritten)
            KVZ_FUZZ_CHECK(first.size == n, "the answer's size differs from the needed size", key,
                           first.size);
        // The same request into buffers that held something else before:
        // every byte of the answer comes out the same.
        for (const uint8_t otherFill : {static_cast<uint8_t>(~fill), uint8_t{0}}) {
            const Call again = check.Ask({true, n, otherFill, !atPageEnd});
            KVZ_FUZZ_CHECK(again.result == first.result && again.size == first.size &&
                               again.bytes == first.bytes,
                           "the same request answers differently", key, again.result);
        }
        const uint32_t extra = 1 + in.Below(64);
        const Call larger = check.Ask({true, n + extra, fill, atPageEnd});
        KVZ_FUZZ_CHECK(larger.result == first.result, "a larger buffer changes the result", key,
                       larger.result);
        if (first.result == DB_OK)
            KVZ_FUZZ_CHECK(std::equal(first.bytes.begin(), first.bytes.end(), larger.bytes.begin()),
                           "a larger buffer changes the answer", key, n);
    } else {
        // A failure without a size: a buffer changes nothing about it.
        const Call withBuffer = check.Ask({true, in.Below(4096), fill, atPageEnd});
        KVZ_FUZZ_CHECK(withBuffer.result == query.result, "a buffer changes a failure", key,
                       withBuffer.result);
    }

    // Any buffer size at all.
    check.Ask({true, in.Bit() ? in.Below(exact + 8) : in.Below(65536), fill, atPageEnd});

    // The same request under an allocation failure: a valid code, nothing
    // leaked, nothing written outside the buffer.
    if (faultChoice % 4 == 0) {
        KVZHost_FailAllocation(faultAt,
                               (faultChoice & 4) ? KVZHOST_FAIL_FROM_ON : KVZHOST_FAIL_ONCE);
        check.Ask({true, exact, fill, atPageEnd});
        check.Ask({false, 0});
        KVZHost_ClearAllocationFaults();
    }
}

}  // namespace
}  // namespace kvz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvz::fuzz::Reader in(data, size);
    kvz::fuzz::RunOne(in);
    return 0;
}
