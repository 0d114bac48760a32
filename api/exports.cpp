// SPDX-License-Identifier: MIT
// exports.cpp - the library's six exported functions.
//
// Each answers its own data base from the built-in image; the steps they all
// run are in access.cpp.  On Windows they are exported under their plain
// names with ordinals 1 to 6 (kvzmodel.def); on 32-bit Windows they use the
// standard calling convention.
//
// An export first runs the inline part of the access path (FastAccess),
// which answers the plain reads of stored leaves without calling anything;
// every other call continues in the general path, a function of the export's
// own arguments, so that the export hands over to it with a jump.
#include <iterator>

#include "api/access.h"
#include "engine/computed_values.h"
#include "kvzmodel.h"

// The built-in image, generated from data/ at build time (see CMakeLists.txt).
#include KVZ_BUILTIN_IMAGE_SOURCE

// A 32-bit Windows caller's stack is aligned to 4 bytes only, while the
// library's functions are compiled for the 16 bytes that the code of its
// vector copies keeps aligned (-mincoming-stack-boundary=4 in
// cmake/KvzFlags.cmake), so that none of them aligns its own frame.  The
// code that runs on the caller's stack as it is, the exports' inline read,
// the table path and the entry path below, keeps no vector on the stack with
// an instruction that needs it aligned (dll_export_table checks their code
// for one), and calls into the rest of the library only through the
// functions that align the stack on entry: those marked KVZ_ALIGN_ENTRY
// here, and CopyLongStored (engine/answer_copy.h).
#if defined(_WIN32) && defined(__i386__) && defined(__SSE__)
#define KVZ_ALIGN_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KVZ_ALIGN_ENTRY
#endif

// The exports and the paths below lie together in the library's hot code,
// which the linker places first, beside the code that the loader runs when
// it maps the library (its init functions): the page the loader has mapped
// holds a process's first answer's code too, so that the first answer
// faults on no page of code of its own.
#if defined(__ELF__)
#define KVZ_FIRST_CODE __attribute__((section(".text.hot.kvz_access")))
#else
#define KVZ_FIRST_CODE
#endif

namespace {

// The route bytes' marks (kEntryRoutes below): a Drv query key, and the
// computed values from kComputedRoutes + 1 on.
constexpr uint8_t kDrvQueryRoute = 0x80;
constexpr uint8_t kComputedRoutes = kDrvQueryRoute;

// Everything but the fast paths, for the calls that the inline read hands
// over: one function of the export's own arguments per data base, so that
// the export hands over to it with a jump.
template <int32_t kDataBase>
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t KVZ_CALL
GeneralPath(uint32_t key, const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
            uint32_t* outSize) {
    return kvz::AccessDataBaseTraced(&kImage, kDataBase, key, context, bufferSize, buffer, outSize,
                                     nullptr);
}

// The table and entry paths below are one copy for all six exports.  Only
// their fall-back to the general path needs the data base, and the key
// names it: the export that handed the key over has checked that its low 16
// bits lie in the export's own range, and every data base's range lies in
// a block of 4096 keys of its own.
struct DataBaseOfBlock {
    int32_t of[16];
};
constexpr DataBaseOfBlock kDataBaseOfBlock = [] {
    DataBaseOfBlock blocks{};
    for (int32_t& b : blocks.of) b = -1;
    for (int32_t i = 0; i < kvz::kDataBaseCount; ++i) {
        blocks.of[kvz::kDataBases[i].keys.first >> 12] = i;
    }
    return blocks;
}();
constexpr bool EachRangeInABlockOfItsOwn() {
    for (int32_t i = 0; i < kvz::kDataBaseCount; ++i) {
        const kvz::KeyRange keys = kvz::kDataBases[i].keys;
        if (keys.last > 0xFFFF || keys.first >> 12 != keys.last >> 12 ||
            kDataBaseOfBlock.of[keys.first >> 12] != i) {
            return false;
        }
    }
    return true;
}
static_assert(EachRangeInABlockOfItsOwn(), "a data base's keys must fill one block of 4096 keys");

// The general path of the table and entry paths.
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t GeneralPathOfKey(
    uint32_t key, const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
    uint32_t* outSize) {
    const int32_t dataBase = kDataBaseOfBlock.of[kvz::KeyBits(key) >> 12];
    return kvz::AccessDataBaseTraced(&kImage, dataBase, key, context, bufferSize, buffer, outSize,
                                     nullptr);
}

// The read-out of a leaf of no stored kind: a computed value (or damage).
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t ReadOtherLeaf(
    const AccessContext* context, kvz::ValueRef leaf, uint32_t bufferSize, uint8_t* buffer,
    uint32_t* outSize) {
    return kvz::ReadValue(&kImage, context, bufferSize, buffer, outSize, &leaf);
}

// The answer of the leaf a table or an entry gives: a stored leaf copied
// here (a long one by CopyLongStored, which aligns the stack itself), any
// other read out apart.
KVZ_HOT_INLINE int32_t AnswerOfLeaf(const AccessContext* context, kvz::ValueRef leaf,
                                    uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    const int32_t copied = kvz::ReadStoredLeaf(&kImage, leaf, bufferSize, buffer, outSize);
    if (copied != kvz::kGeneralPath) {
        return copied;
    }
    return ReadOtherLeaf(context, leaf, bufferSize, buffer, outSize);
}

// A key with a decision table; the general path when the context is too
// short for it.
KVZ_FIRST_CODE __attribute__((noinline)) int32_t TablePath(uint32_t key, uint32_t header,
                                                           const AccessContext* context,
                                                           uint32_t bufferSize, uint8_t* buffer,
                                                           uint32_t* outSize) {
    kvz::ValueRef leaf{};
    const int32_t decided =
        kvz::AnswerFromRecords(&kImage, header, kvz::KeyBits(key), context, &leaf);
    if (decided == kvz::kNoDecision) {
        return GeneralPathOfKey(key, context, bufferSize, buffer, outSize);
    }
    if (decided != DB_OK) {
        return decided;
    }
    return AnswerOfLeaf(context, leaf, bufferSize, buffer, outSize);
}

// A key whose route is kDrvQueryRoute or above: a Drv query key to the
// general path (only the Drv export passes a key of the Drv range, so the
// key's block names the Drv data base), and an entry that is a computed
// value answering in one call (ComputedValueInfo::oneCall) to its producer,
// called once with the caller's buffer, without the engine's read-out of
// the leaf and its size query.  The arguments as HeldPath takes them, so
// that the export's two hand-overs are alike and keep no register.
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t RoutedPath(
    uint32_t key, const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
    uint32_t* outSize, uint32_t route) {
    if (route == kDrvQueryRoute) {
        return GeneralPathOfKey(key, context, bufferSize, buffer, outSize);
    }
    return kvz::ComputeValue(&kImage, route - kComputedRoutes, context, bufferSize, buffer,
                             outSize);
}

// The decision table or the walk of a key whose held answer leaves it to
// them: its position found again, apart from the held path so that the
// held path keeps no register.
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t HeldFallBack(
    uint32_t key, const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
    uint32_t* outSize) {
    uint32_t position = 0;
    if (kvz::FindPosition(&kImage, key, &position) == DB_OK) {
        const uint32_t header = kvz::TableHeaderOf(&kImage, position);
        if (header != 0) {
            return TablePath(key, header, context, bufferSize, buffer, outSize);
        }
    }
    return GeneralPathOfKey(key, context, bufferSize, buffer, outSize);
}

// A key with held answers whose held table has other than two dimensions:
// the engine's read of the cell, the decision table when it leaves the
// answer to it; it aligns the stack, as the engine's code needs.
KVZ_FIRST_CODE KVZ_ALIGN_ENTRY __attribute__((noinline)) int32_t HeldAnyShape(
    uint32_t key, const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
    uint32_t* outSize, uint32_t held) {
    const int32_t answered =
        kvz::ReadHeldAnswer<true>(&kImage, held, context, bufferSize, buffer, outSize);
    if (answered != kvz::kNoDecision) {
        return answered;
    }
    return HeldFallBack(key, context, bufferSize, buffer, outSize);
}

// The step of one dimension of a held table: clamp(value - low + 1, 0,
// last) as ReadHeldAnswer takes it, with the clamp out of the way of a value
// inside the dimension's range.
KVZ_HOT_INLINE uint32_t HeldStep(const kvz::DecisionRecord& dim, const int32_t* settings) {
    const int64_t at = int64_t{settings[dim.words[0]]} + 1 - static_cast<int32_t>(dim.words[1]);
    const uint32_t last = dim.words[2];
    uint32_t step = static_cast<uint32_t>(at);
    if (static_cast<uint64_t>(at) > last) [[unlikely]] {
        step = at < 0 ? 0 : last;
    }
    return kCompiled.tables.kHeldSteps[dim.words[3] + step];
}

// A key with held answers: the cell's bytes; the decision table when the
// cell leaves the answer to it or the context is too short.  The arguments
// in the export's order, the header last, so that the export hands over
// with a jump and hardly a move.  The built-in image's held tables are
// proven sound by its build (the static_assert beside them), and the
// inline read has tested the context; the two-dimension table, the shape of
// the paper-size keys, is read here, every other shape apart.
KVZ_FIRST_CODE __attribute__((noinline)) int32_t HeldPath(uint32_t key,
                                                          const AccessContext* context,
                                                          uint32_t bufferSize, uint8_t* buffer,
                                                          uint32_t* outSize, uint32_t held) {
    const kvz::DecisionRecord* table = kCompiled.tables.kHeldRecords + (held - 1);
    if (table->words[1] != 2) {
        return HeldAnyShape(key, context, bufferSize, buffer, outSize, held);
    }
    const int32_t* settings = context->settings;
    if (settings == nullptr || context->settingCount < table->words[0]) {
        return HeldFallBack(key, context, bufferSize, buffer, outSize);
    }
    const uint32_t cell =
        table->words[2] + HeldStep(table[1], settings) + HeldStep(table[2], settings);
    const kvz::HeldAnswer& answer = kCompiled.tables.kHeldAnswers[cell];
    const uint32_t size = answer.size;
    if (size > kvz::kHeldBytes) {
        if (size == kvz::kHeldNoLeaf) {
            return DB_NOT_FOUND;
        }
        return HeldFallBack(key, context, bufferSize, buffer, outSize);
    }
    if (buffer == nullptr || bufferSize < size) {
        *outSize = size;
        return DB_MORE_DATA;
    }
    kvz::CopyShortBytes(answer.bytes, size, buffer);
    *outSize = size;
    return DB_OK;
}

// The entry at RootIndex position when the inline read does not read it: a
// computed value or a long stored leaf; a selector, by its table or else by
// the walk.
KVZ_FIRST_CODE __attribute__((noinline)) int32_t EntryPath(uint32_t key, uint32_t position,
                                                           const AccessContext* context,
                                                           uint32_t bufferSize, uint8_t* buffer,
                                                           uint32_t* outSize) {
    const kvz::DbNode entry = kImage.nodes[kImage.rootNodes[position]];
    if (kvz::IsLeafKind(kvz::NodeKindOf(entry))) {
        if (kvz::LeafKey(entry) != kvz::KeyBits(key)) {
            return DB_NOT_FOUND;
        }
        return AnswerOfLeaf(context, kvz::ValueRef{entry.head, entry.arg}, bufferSize, buffer,
                            outSize);
    }
    const uint32_t header = kvz::TableHeaderOf(&kImage, position);
    if (header != 0) {
        return TablePath(key, header, context, bufferSize, buffer, outSize);
    }
    return GeneralPathOfKey(key, context, bufferSize, buffer, outSize);
}

// The built-in image's key index names only RootIndex entries, so that the
// exports follow a slot without testing it.
static_assert(kvz::HasKeyIndex(kImage.keyIndex) &&
                  kvz::KeySlotsSound(kCompiled.tables.kKeySlots,
                                     static_cast<uint32_t>(std::size(kCompiled.tables.kKeySlots)),
                                     kImage.rootCount),
              "the built-in image's key index must name only its RootIndex entries");
static_assert(kvz::EntryLeavesSound(kCompiled.tables.kRootNodes, kImage.rootCount,
                                    kCompiled.tables.kNodes, kImage.nodeCount, kImage.int32Count,
                                    kImage.int16Count, kImage.bytePoolSize) &&
                  std::size(kCompiled.tables.kRootNodes) == kImage.rootCount &&
                  std::size(kCompiled.tables.kNodes) == kImage.nodeCount &&
                  std::size(kCompiled.tables.kInt32Pool) == kImage.int32Count &&
                  std::size(kCompiled.tables.kInt16Pool) == kImage.int16Count &&
                  std::size(kCompiled.tables.kBytePool) == kImage.bytePoolSize,
              "the built-in image's entries must lie in its node table and their leaves in "
              "their pools");

// What the exports do with the key at each RootIndex position beyond the
// inline read, in one byte, so that one test sends the rare keys on: 0 for
// the inline read, the held table's header (1 to 127) for a key with held
// answers, kDrvQueryRoute for a Drv query key (whose export asks its
// query first), and kComputedRoutes + id for an entry that is its own
// computed leaf of a value that answers in one call.  Made from the
// built-in image while compiling.
struct EntryRoutes {
    uint8_t of[std::size(kCompiled.tables.kRootKeys)];
    bool fits;  // every held header below kDrvQueryRoute, every computed id in a byte
};
constexpr EntryRoutes kEntryRoutes = [] {
    EntryRoutes routes{};
    routes.fits = true;
    const kvz::KeyRange drv = kvz::kDataBases[kvz::DB_ID_DRV].keys;
    for (uint32_t i = 0; i < std::size(routes.of); ++i) {
        const uint16_t key = kCompiled.tables.kRootKeys[i];
        const uint32_t held = kCompiled.tables.kEntryHeld[i];
        routes.fits = routes.fits && held < kDrvQueryRoute;
        const bool query = key >= drv.first && key <= drv.last && kvz::MayBeDrvQuery(key);
        const kvz::DbNode entry = kCompiled.tables.kNodes[kCompiled.tables.kRootNodes[i]];
        // The id of the one-call value that the entry is, or 0 (the row is
        // copied, not pointed at: a sanitizer's build does not take the
        // address of a table's row as a constant).
        uint32_t oneCall = 0;
        if (kvz::NodeKindOf(entry) == kvz::NK_COMPUTED && kvz::LeafKey(entry) == key) {
            for (const kvz::ComputedValueInfo row : kvz::kComputedValues) {
                if (row.id == kvz::ComputedId(entry) && row.oneCall) oneCall = row.id;
            }
        }
        if (query) {
            routes.of[i] = kDrvQueryRoute;
        } else if (oneCall != 0 && held == 0) {
            routes.fits = routes.fits && oneCall < 0x100u - kComputedRoutes;
            routes.of[i] = static_cast<uint8_t>(kComputedRoutes + oneCall);
        } else {
            routes.of[i] = static_cast<uint8_t>(held);
        }
    }
    return routes;
}();
static_assert(kEntryRoutes.fits && std::size(kCompiled.tables.kEntryHeld) == kImage.rootCount &&
                  std::size(kCompiled.tables.kRootKeys) == kImage.rootCount &&
                  kvz::HasHeldAnswers(kImage.held),
              "the routes must cover every RootIndex entry and tell a held header from a query");

// An entry's own short stored leaf inline, every other read apart: the
// steps of FastAccess, with the Drv query test made only for a key that the
// index lacks or whose route names it a query.
template <int32_t kDataBase>
KVZ_HOT_INLINE int32_t Access(uint32_t key, const AccessContext* context, uint32_t bufferSize,
                              uint8_t* buffer, uint32_t* outSize) {
    const int32_t checked = kvz::CheckAccess(kDataBase, key, context, outSize);
    if (checked != DB_OK) {
        return checked;
    }
    if (context->printer == nullptr && context->printerName != nullptr) {
        return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
    }
    uint32_t position = 0;
    if (kvz::FindIndexed<true>(&kImage, kvz::KeyBits(key), &position) != DB_OK) {
        if (kDataBase == kvz::DB_ID_DRV && kvz::MayBeDrvQuery(key)) {
            return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
        }
        return DB_UNDEFINED_KEY;
    }
    const uint32_t route = kEntryRoutes.of[position];
    if (route != 0) {
        if (route >= kDrvQueryRoute) {
            return RoutedPath(key, context, bufferSize, buffer, outSize, route);
        }
        return HeldPath(key, context, bufferSize, buffer, outSize, route);
    }
    uint32_t handOver = 0;
    const int32_t fast = kvz::PlainReadAt<false, false, true>(
        &kImage, key, position, context, bufferSize, buffer, outSize, &handOver);
    if (fast == kvz::kTablePath) {
        return TablePath(key, handOver, context, bufferSize, buffer, outSize);
    }
    if (fast == kvz::kEntryPath) {
        return EntryPath(key, handOver, context, bufferSize, buffer, outSize);
    }
    if (fast != kvz::kGeneralPath) {
        return fast;
    }
    return GeneralPath<kDataBase>(key, context, bufferSize, buffer, outSize);
}

}  // namespace

extern "C" {

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessRootDataBase(uint32_t key, const AccessContext* context,
                                                       uint32_t bufferSize, uint8_t* buffer,
                                                       uint32_t* outSize) {
    return Access<kvz::DB_ID_ROOT>(key, context, bufferSize, buffer, outSize);
}

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessDrvDataBase(uint32_t key, const AccessContext* context,
                                                      uint32_t bufferSize, uint8_t* buffer,
                                                      uint32_t* outSize) {
    return Access<kvz::DB_ID_DRV>(key, context, bufferSize, buffer, outSize);
}

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessLMDataBase(uint32_t key, const AccessContext* context,
                                                     uint32_t bufferSize, uint8_t* buffer,
                                                     uint32_t* outSize) {
    return Access<kvz::DB_ID_LM>(key, context, bufferSize, buffer, outSize);
}

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessMntDataBase(uint32_t key, const AccessContext* context,
                                                      uint32_t bufferSize, uint8_t* buffer,
                                                      uint32_t* outSize) {
    return Access<kvz::DB_ID_MNT>(key, context, bufferSize, buffer, outSize);
}

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessPADataBase(uint32_t key, const AccessContext* context,
                                                     uint32_t bufferSize, uint8_t* buffer,
                                                     uint32_t* outSize) {
    return Access<kvz::DB_ID_PA>(key, context, bufferSize, buffer, outSize);
}

KVZ_FIRST_CODE int32_t KVZ_CALL KVZ_AccessSMDataBase(uint32_t key, const AccessContext* context,
                                                     uint32_t bufferSize, uint8_t* buffer,
                                                     uint32_t* outSize) {
    return Access<kvz::DB_ID_SM>(key, context, bufferSize, buffer, outSize);
}

}  // extern "C"
