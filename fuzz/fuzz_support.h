// SPDX-License-Identifier: MIT
// fuzz_support.h - what the fuzz targets share: a reader that turns the
// fuzzer's bytes into choices, the facts about the built-in image that steer
// requests towards the interesting values, and guarded answer buffers.
#ifndef KVZ_FUZZ_FUZZ_SUPPORT_H
#define KVZ_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_image.h"
#include "guard_pages.h"
#include "kvzmodel.h"

namespace kvz::fuzz {

// A fault the sanitizers cannot see: print it and abort, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what, uint32_t key, int64_t detail) {
    std::fprintf(stderr, "reliability check failed: %s (key 0x%04X, detail %lld)\n", what,
                 static_cast<unsigned>(key), static_cast<long long>(detail));
    std::abort();
}
#define KVZ_FUZZ_CHECK(cond, what, key, detail)            \
    do {                                                   \
        if (!(cond)) ::kvz::fuzz::Fail(what, key, detail); \
    } while (0)

// Consumes the input from the front; once it runs out every read gives 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return Empty() ? 0 : size_ - pos_; }
    uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    // A number in [0, n); 0 when n is 0.
    uint32_t Below(uint32_t n) {
        if (n == 0) return 0;
        return (n <= 256 ? Byte() : n <= 65536 ? U16() : U32()) % n;
    }
    bool Bit() { return Byte() & 1; }
    // Up to max bytes, as a string.
    std::string Bytes(size_t max) {
        size_t n = Below(static_cast<uint32_t>(max + 1));
        if (n > Left()) n = Left();
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    // The rest of the input.
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), Left());
        pos_ = size_;
        return s;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Values of the built-in image that selectors compare with: every case value,
// range bound and guard (each also ±1), the string-case labels, the keys.
struct ImageFacts {
    std::vector<uint16_t> keys;
    std::vector<int32_t> values;
    std::vector<std::string> labels;
};

inline ImageFacts CollectFacts(const DataImage& image) {
    ImageFacts f;
    f.keys.assign(image.rootKeys.get(), image.rootKeys + image.rootCount);
    auto add = [&f](int64_t v) {
        for (int64_t d = -1; d <= 1; ++d) f.values.push_back(static_cast<int32_t>(v + d));
    };
    add(0);
    for (uint32_t i = 0; i < image.nodeCount; ++i) {
        const DbNode n = image.nodes[i];
        switch (NodeKindOf(n)) {
            case NK_CASE:
                add(ArgWhole(n));
                break;
            case NK_GUARDED_GROUP:
                add(GuardValue(n));
                break;
            case NK_RANGE_CASE:
                if (n.arg + 1 < image.int32Count) {
                    add(image.int32Pool[n.arg]);
                    add(image.int32Pool[n.arg + 1]);
                }
                break;
            case NK_MASK:
                add(ArgWhole(n));
                break;
            case NK_STRING_CASE:
                if (n.arg < image.nodeCount) {
                    const DbNode s = image.nodes[n.arg];
                    if (PoolOffset(s) + ElementCount(s) <= image.stringPoolSize)
                        f.labels.emplace_back(
                            reinterpret_cast<const char*>(image.stringPool + PoolOffset(s)),
                            ElementCount(s));
                }
                break;
            default:
                break;
        }
    }
    if (f.labels.empty()) f.labels.emplace_back("");
    return f;
}

// A setting value: mostly one the image compares with, sometimes any.
inline int32_t PickValue(Reader& in, const ImageFacts& f) {
    switch (in.Byte() % 8) {
        case 0:
            return static_cast<int32_t>(in.U32());
        case 1:
            return static_cast<int32_t>(in.Byte()) - 128;
        default:
            return f.values[in.Below(static_cast<uint32_t>(f.values.size()))];
    }
}

// A string setting: a label of the image, a mutation of one, or any bytes.
inline std::string PickString(Reader& in, const ImageFacts& f) {
    std::string s = f.labels[in.Below(static_cast<uint32_t>(f.labels.size()))];
    switch (in.Byte() % 6) {
        case 0:
            return in.Bytes(12);
        case 1:
            if (!s.empty()) s.pop_back();
            return s;
        case 2:
            return s + static_cast<char>(in.Byte() | 1);
        case 3:
            if (!s.empty()) s[in.Below(static_cast<uint32_t>(s.size()))] ^= 0x20;
            return s;
        default:
            return s;
    }
}

// A block of its own that ends exactly where an inaccessible page begins,
// so that a read or write one byte past it faults.
class PageEndBlock {
  public:
    explicit PageEndBlock(size_t size)
        : size_(size), data_(conformance::TakeBeforeGuardPage(size)) {
        if (data_ == nullptr) std::abort();
    }
    PageEndBlock(const PageEndBlock&) = delete;
    PageEndBlock& operator=(const PageEndBlock&) = delete;
    ~PageEndBlock() { conformance::GiveBeforeGuardPage(data_, size_); }
    uint8_t* data() const { return data_; }

  private:
    size_t size_;
    uint8_t* data_;
};

// The request context of one input.  The settings array, the string array,
// every string and the printer name each end at an inaccessible page.
struct FuzzContext {
    AccessContext context{};

    void Fill(Reader& in, const ImageFacts& f, uint32_t maxSettings) {
        const uint32_t count = in.Below(maxSettings + 1);
        int32_t* settings = Words<int32_t>(count);
        const int32_t fill = PickValue(in, f);
        for (uint32_t i = 0; i < count; ++i) settings[i] = fill;
        // A handful of settings get their own values; the rest share one.
        for (uint32_t n = in.Below(24); n > 0 && count > 0; --n)
            settings[in.Below(count)] = PickValue(in, f);
        const uint32_t stringCount = in.Below(6);
        const char** strings = Words<const char*>(stringCount);
        for (uint32_t i = 0; i < stringCount; ++i) {
            const std::string text = PickString(in, f);
            strings[i] = (in.Byte() % 8 == 0) ? nullptr : Text(text);
        }
        context = AccessContext{};
        context.settingCount = count;
        context.settings = (count > 0 || in.Bit()) ? settings : nullptr;
        if (in.Byte() % 16 == 0) context.settings = nullptr;  // a count with no array
        context.stringCount = stringCount;
        context.strings = (stringCount > 0 || in.Bit()) ? strings : nullptr;
        if (in.Byte() % 16 == 0) context.strings = nullptr;
    }

    // A printer name in a block of its own.
    const KvzChar16* Name(const char16_t* name) {
        size_t units = 0;
        while (name[units] != 0) ++units;
        auto* placed = Words<KvzChar16>(units + 1);
        for (size_t i = 0; i <= units; ++i) placed[i] = static_cast<KvzChar16>(name[i]);
        return placed;
    }

  private:
    template <typename T>
    T* Words(size_t count) {
        blocks_.push_back(std::make_unique<PageEndBlock>(count * sizeof(T)));
        return reinterpret_cast<T*>(blocks_.back()->data());
    }
    const char* Text(const std::string& text) {
        char* placed = Words<char>(text.size() + 1);
        std::memcpy(placed, text.c_str(), text.size() + 1);
        return placed;
    }
    std::vector<std::unique_ptr<PageEndBlock>> blocks_;
};

// An answer buffer filled with a chosen byte, with guard bytes before it and
// either guard bytes after it (then the page follows them) or, with atPageEnd, an
// inaccessible page right behind its last byte.  A write outside [buffer,
// buffer + size) shows as changed guard bytes or faults.
class GuardedBuffer {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0x5A;
    explicit GuardedBuffer(uint32_t size, uint8_t fill = 0xA5, bool atPageEnd = false)
        : size_(size), fill_(fill), after_(atPageEnd ? 0 : kGuard), block_(kGuard + size + after_) {
        std::memset(block_.data(), kGuardByte, kGuard + size + after_);
        std::memset(data(), fill, size);
    }
    uint8_t* data() { return block_.data() + kGuard; }
    uint32_t size() const { return size_; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (block_.data()[i] != kGuardByte) return false;
        for (size_t i = 0; i < after_; ++i)
            if (block_.data()[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    bool UntouchedFrom(uint32_t from) const {
        for (uint32_t i = from; i < size_; ++i)
            if (block_.data()[kGuard + i] != fill_) return false;
        return true;
    }
    std::vector<uint8_t> Bytes(uint32_t n) const {
        return std::vector<uint8_t>(block_.data() + kGuard, block_.data() + kGuard + n);
    }

  private:
    uint32_t size_;
    uint8_t fill_;
    size_t after_;
    PageEndBlock block_;
};

inline bool IsResultCode(int32_t r) { return r >= DB_BAD_CONTEXT && r <= DB_UNDEFINED_KEY; }

}  // namespace kvz::fuzz

#endif  // KVZ_FUZZ_FUZZ_SUPPORT_H
