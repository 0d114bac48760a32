// SPDX-License-Identifier: MIT
// query_keys.h - the Drv keys that an aggregate query answers, one table per
// kind of query.  The router (DrvQueryOf, MayBeDrvQuery in dispatch.h), the
// tools, the fuzzers and the benchmarks derive their lists of query keys
// from these tables; a new key of an existing family is one row here (and
// its data in the image).
#ifndef KVZ_DRV_QUERY_KEYS_H
#define KVZ_DRV_QUERY_KEYS_H

#include <cstdint>

namespace kvz {

// The query that answers a Drv key.
enum DrvQuery : int32_t {
    DRV_PLAIN_READ = 0,     // LookupKey, then ReadValue
    DRV_ITEM_LIST = 1,      // item records, items from the image or the ItemListTable
    DRV_PAIRED_LIST = 2,    // item records of setting 8 with value pairs
    DRV_COMPONENT_SET = 3,  // command bytes joined from component nodes
    DRV_PRINT_MODE = 4,     // the 192-byte print-mode record
};

inline constexpr int16_t kNoStage = -1;  // a family row without that list or setting

// The item-list families: where a key's items come from and which words of
// its records the four stages fill (see drv/item_lists.cpp).
struct ItemFamily {
    uint16_t key;
    int16_t tableList;    // items from this ItemListTable list, or kNoStage: from the image
    int16_t valueList;    // stage 2: list whose values fill value1, or kNoStage
    int16_t itemSetting;  // stage 3: setting set to each item, or kNoStage
    uint16_t value2Key;   // stage 3: fills value2 (0: none)
    uint16_t value3Key;   // stage 3: fills value3 (0: none)
    bool membership;      // stage 3: value3 = not in the list of key 0x1010
    uint16_t markKey;     // stage 4: the mark pair (0: no stage 4)
};

// clang-format off
inline constexpr ItemFamily kItemFamilies[] = {
    // key    table    value1   setting  value2  value3  member mark
    { 0x100C, kNoStage,  4,       4,      0x500C, 0x500B, false, 0x5003 },
    { 0x100D,  4,       4,       4,      0x500C, 0x500B, false, 0x5003 },
    { 0x100E, kNoStage,  5,      kNoStage, 0,      0,      false, 0x5004 },
    { 0x100F,  5,       5,      kNoStage, 0,      0,      false, 0x5004 },
    { 0x1010, kNoStage, 28,      28,      0x500E, 0,      false, 0      },
    { 0x1011, kNoStage, 28,      28,      0x500E, 0,      true,  0      },
    { 0x1012, kNoStage,  7,      kNoStage, 0,      0,      false, 0x5002 },
    { 0x1013,  7,       7,      kNoStage, 0,      0,      false, 0x5002 },
    { 0x1014, kNoStage, kNoStage, kNoStage, 0,      0,      false, 0x500D },
    { 0x104D, kNoStage, kNoStage, kNoStage, 0,      0,      false, 0x5010 },
    { 0x104E, kNoStage, kNoStage, kNoStage, 0,      0,      false, 0x5010 },
    { 0x1051, kNoStage,  5,      kNoStage, 0,      0,      false, 0      },
    { 0x1054, kNoStage, 28,      28,      0x500E, 0,      false, 0x5011 },
    { 0x105A, kNoStage,  5,      kNoStage, 0,      0,      false, 0      },
};
// clang-format on

// The paired-value lists of setting 8: the first also carries each item's
// value pair (see drv/paired_lists.cpp).
inline constexpr uint16_t kPairedListKeys[] = {0x1016, 0x1017};
inline constexpr uint16_t kAllowedPairsKey = kPairedListKeys[0];

// The component sets; each key's components are the image's ComponentTable
// entries for it.
inline constexpr uint16_t kComponentSetKeys[] = {0x1018, 0x1019, 0x101A, 0x101B, 0x101C, 0x101D};

inline constexpr uint16_t kPrintModeKey = 0x101E;

// Every query key with its query, in the order of the tables above.
struct DrvQueryKey {
    uint16_t key;
    DrvQuery query;
};
inline constexpr uint32_t kDrvQueryKeyCount =
    sizeof kItemFamilies / sizeof kItemFamilies[0] +
    sizeof kPairedListKeys / sizeof kPairedListKeys[0] +
    sizeof kComponentSetKeys / sizeof kComponentSetKeys[0] + 1;
struct DrvQueryKeyList {
    DrvQueryKey keys[kDrvQueryKeyCount];
    constexpr const DrvQueryKey* begin() const { return keys; }
    constexpr const DrvQueryKey* end() const { return keys + kDrvQueryKeyCount; }
};
constexpr DrvQueryKeyList MakeDrvQueryKeys() {
    DrvQueryKeyList list{};
    uint32_t n = 0;
    for (const ItemFamily& f : kItemFamilies) list.keys[n++] = {f.key, DRV_ITEM_LIST};
    for (uint16_t key : kPairedListKeys) list.keys[n++] = {key, DRV_PAIRED_LIST};
    for (uint16_t key : kComponentSetKeys) list.keys[n++] = {key, DRV_COMPONENT_SET};
    list.keys[n++] = {kPrintModeKey, DRV_PRINT_MODE};
    return list;
}
inline constexpr DrvQueryKeyList kDrvQueryKeys = MakeDrvQueryKeys();

constexpr bool QueryKeysAreDistinct() {
    for (uint32_t i = 0; i < kDrvQueryKeyCount; ++i) {
        for (uint32_t j = i + 1; j < kDrvQueryKeyCount; ++j) {
            if (kDrvQueryKeys.keys[i].key == kDrvQueryKeys.keys[j].key) return false;
        }
    }
    return true;
}
static_assert(QueryKeysAreDistinct(), "a Drv key has one query");

}  // namespace kvz

#endif  // KVZ_DRV_QUERY_KEYS_H
