// SPDX-License-Identifier: MIT
// flat_table.h - a hash map for integer and pointer keys in one flat array.
//
// The passes keep a record per node of descriptions of hundreds of thousands
// of nodes; a node-based map allocates a block per record and follows a
// pointer per lookup.  Here the records stand in one array of slots, found
// by linear probing from a multiplicative hash, and the array doubles when
// it is more than half full, so that the cost per record stays the same
// however many there are.
#ifndef KVZC_FLAT_TABLE_H
#define KVZC_FLAT_TABLE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kvzc {

template <typename K, typename V>
class FlatMap {
    static_assert(std::is_integral_v<K> || std::is_pointer_v<K>, "integer or pointer keys");

  public:
    // The value of key; a value-initialised one is inserted when it is
    // absent.  The reference holds until the next insertion.
    V& operator[](K key) {
        if (2 * (size_ + 1) > slots_.size()) Grow();
        Slot& s = slots_[Probe(key)];
        if (!s.used) {
            s = Slot{key, V{}, true};
            ++size_;
        }
        return s.value;
    }
    // The value of key, or nullptr.
    const V* Find(K key) const {
        if (slots_.empty()) return nullptr;
        const Slot& s = slots_[Probe(key)];
        return s.used ? &s.value : nullptr;
    }
    V* Find(K key) { return const_cast<V*>(static_cast<const FlatMap*>(this)->Find(key)); }
    size_t size() const { return size_; }

  private:
    struct Slot {
        K key{};
        V value{};
        bool used = false;
    };
    static uint64_t Bits(K key) {
        if constexpr (std::is_pointer_v<K>)
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        else
            return static_cast<uint64_t>(key);
    }
    size_t Probe(K key) const {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>((Bits(key) * 0x9E3779B97F4A7C15u) >> shift_) & mask;
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() < 16 ? 16 : 2 * old.size(), Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        for (Slot& s : old)
            if (s.used) slots_[Probe(s.key)] = std::move(s);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace kvzc

#endif  // KVZC_FLAT_TABLE_H
