// SPDX-License-Identifier: MIT
// The image compiler on arbitrary text.
//
// The input is split at NUL bytes into up to four description files that
// are compiled as one image.  The compiler must not crash, throw, or hang
// (libFuzzer's time-out), and every error it reports must carry a position
// in one of the files.  A description that compiles gives a well-formed
// image, so the engine then answers every key of it, for every data base,
// with one of the result codes and without reading outside the image.
//
// An input that starts with the byte 0x01 is not text: its bytes drive a
// generator of descriptions made of shared subtrees, labels and references
// among a few names, so that references to a node's own tree, cycles of
// references, long chains and deep or wide repetitions are common; one that
// starts with 0x02 drives a generator of large repetitions of one construct
// (a switch's cases, a key declared again, many keys), where a pass that is
// quadratic in its input runs past libFuzzer's time-out.
//
// Every input is compiled on a thread with a fixed stack of kStack bytes, so
// that unbounded recursion is a crash whatever the process's own stack.
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/access.h"
#include "compiler.h"
#include "fuzz_support.h"
#include "image.h"

namespace kvz::fuzz {
namespace {

void CheckPositions(const kvzc::Compilation& c) {
    for (const kvzc::Diagnostic& d : c.diags.All()) {
        if (d.severity != kvzc::Severity::Error) continue;
        const bool placed = d.loc.file >= 0 && d.loc.file < static_cast<int>(c.sources.size()) &&
                            d.loc.line > 0 && d.loc.column > 0;
        if (!placed) {
            std::fprintf(stderr, "%s\n", c.diags.Format(d).c_str());
            Fail("a rejection without a position", 0, d.loc.line);
        }
    }
    (void)c.diags.FormatAll();
}

void AnswerEveryKey(const kvzc::Compilation& c) {
    const kvzc::ImageView view(c.image);
    const DataImage* image = view.get();
    AccessContext context{};
    std::vector<int32_t> settings(120, 1);
    context.settingCount = settings.size();
    context.settings = settings.data();
    for (uint32_t i = 0; i < image->rootCount; ++i) {
        const uint32_t key = image->rootKeys[i];
        for (int32_t db = DB_ID_ROOT; db <= DB_ID_SM; ++db) {
            uint32_t size = 0;
            const int32_t r = AccessDataBase(image, db, key, &context, 0, nullptr, &size);
            KVZ_FUZZ_CHECK(IsResultCode(r), "result is not a result code", key, r);
            if (r != DB_MORE_DATA || size > (1u << 20)) continue;
            GuardedBuffer buffer(size);
            const int32_t r2 = AccessDataBase(image, db, key, &context, size, buffer.data(), &size);
            KVZ_FUZZ_CHECK(IsResultCode(r2), "result is not a result code", key, r2);
            KVZ_FUZZ_CHECK(buffer.GuardsIntact(), "write outside the buffer", key, size);
        }
    }
}

// Reads the generator's choices from the input, zero when it runs out.
class Choices {
  public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint32_t Next(uint32_t below) { return below == 0 || !More() ? 0 : data_[at_++] % below; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr uint32_t kNames = 6;

std::string Name(Choices& in) { return "n" + std::to_string(in.Next(kNames)); }

void GenNode(Choices& in, std::string& out, int depth) {
    if (in.Next(4) == 0) out += Name(in) + ": ";  // a label
    const uint32_t kind = depth > 6 ? in.Next(2) : in.Next(7);
    switch (kind) {
        case 0:
            out += "@" + Name(in);
            return;
        case 1:
            out += std::to_string(in.Next(5));
            return;
        case 2:
        case 3: {
            out += "group { ";
            for (uint32_t i = in.Next(4); i > 0; --i) {
                GenNode(in, out, depth + 1);
                out += " ";
            }
            out += "}";
            return;
        }
        case 4: {
            out += "switch setting " + std::to_string(in.Next(3)) + " { ";
            for (uint32_t i = in.Next(4); i > 0; --i) {
                out += in.Next(5) == 0 ? "default: " : "case " + std::to_string(in.Next(8)) + ": ";
                GenNode(in, out, depth + 1);
                out += " ";
            }
            out += "}";
            return;
        }
        case 5: {
            out += "filter setting 1 { when " + std::to_string(in.Next(3)) + " { ";
            GenNode(in, out, depth + 1);
            out += " } }";
            return;
        }
        default: {
            // A repetition: the same opener many times, closed or not.
            const uint32_t times = 1u << in.Next(15);
            const bool closed = in.Next(2) == 0;
            const char* opener = in.Next(2) == 0 ? "group { " : "switch setting 0 { case 1: ";
            for (uint32_t i = 0; i < times; ++i) out += opener;
            out += "1";
            if (closed)
                for (uint32_t i = 0; i < times; ++i) out += " }";
            return;
        }
    }
}

std::string Generate(Choices& in) {
    std::string out = "database root\n";
    for (int decls = 0; decls < 12 && in.More(); ++decls) {
        switch (in.Next(4)) {
            case 0:
                out += "shared " + Name(in) + " = ";
                break;
            case 1:
                out += "shared " + Name(in) + " answers 0x0002 = ";
                break;
            case 2: {
                // A long chain of references, or of groups around them.
                const uint32_t length = 1u << in.Next(16);
                const bool grouped = in.Next(2) == 0;
                out += "key 0x0003 = @c0\n";
                for (uint32_t i = 0; i < length; ++i)
                    out += "shared c" + std::to_string(i) + " = " +
                           (grouped ? "group { @c" : "@c") + std::to_string(i + 1) +
                           (grouped ? " }\n" : "\n");
                out += "shared c" + std::to_string(length) + " = 0x0003 = 1\n";
                continue;
            }
            default:
                out += "key 0x000" + std::to_string(2 + in.Next(3)) + " = ";
                break;
        }
        GenNode(in, out, 0);
        out += "\n";
    }
    return out;
}

// Large repetitions of one construct, the inputs where a compiler pass that
// is quadratic in its input shows as a time-out: a switch of up to 2^17
// cases (its limit is 65,535), keys declared again and again (a diagnostic
// each), or many keys in one data base.
std::string GenerateRepetition(Choices& in) {
    const uint32_t count = 1u + (1u << in.Next(18));
    std::string out = "database drv\n";
    switch (in.Next(3)) {
        case 0: {
            const bool ranges = in.Next(2) == 0;
            out += "key 0x1001 = switch setting 28 {\n";
            for (uint32_t i = 0; i < count; ++i) {
                const std::string v = std::to_string(ranges ? 2 * i : i);
                out += ranges ? "  case " + v + ".." + std::to_string(2 * i + 1) +
                                    ": 0x1001 = " + v + "\n"
                              : "  case " + v + ": 0x1001 = " + v + "\n";
            }
            out += "}\n";
            break;
        }
        case 1:
            for (uint32_t i = 0; i < count; ++i) out += "key 0x1001 = 0x1001 = 1\n";
            break;
        default:
            for (uint32_t i = 0; i < count && i < 0x0FFF; ++i) {
                char key[8];
                std::snprintf(key, sizeof key, "0x%04X", 0x1001 + i);
                out += std::string("key ") + key + " = " + key + " = " + std::to_string(i) + "\n";
            }
            break;
    }
    return out;
}

void CompileAndCheck(std::vector<kvzc::SourceFile> files) {
    auto c = kvzc::Compile(std::move(files));
    CheckPositions(*c);
    if (c->ok()) AnswerEveryKey(*c);
}

// The compiler's stack: a recursion that the nesting limit does not bound
// overflows it at once.  The compiler's deepest bounded recursion (nesting
// 256, four frames a level in the resolver) needs about 1.2 MB where frames
// are largest (ThreadSanitizer at -O0, about 4.6 KB a level); sanitizers'
// and unoptimised builds' frames are several times those of an optimised
// build, so they get a larger fixed stack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVZ_FUZZ_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVZ_FUZZ_LARGE_FRAMES 1
#endif
#endif
#if !defined(KVZ_FUZZ_LARGE_FRAMES) && !defined(__OPTIMIZE__)
#define KVZ_FUZZ_LARGE_FRAMES 1
#endif
#ifdef KVZ_FUZZ_LARGE_FRAMES
constexpr size_t kStack = size_t{8} << 20;
#else
constexpr size_t kStack = size_t{1} << 20;
#endif

struct Job {
    std::vector<kvzc::SourceFile> files;
};

void* RunJob(void* arg) {
    CompileAndCheck(std::move(static_cast<Job*>(arg)->files));
    return nullptr;
}

void CompileOnSmallStack(std::vector<kvzc::SourceFile> files) {
    Job job{std::move(files)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread;
    if (pthread_create(&thread, &attr, RunJob, &job) != 0) {
        pthread_attr_destroy(&attr);
        RunJob(&job);
        return;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace kvz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0x01) {
        kvz::fuzz::Choices in(data + 1, size - 1);
        kvz::fuzz::CompileOnSmallStack({{"generated.kvz", kvz::fuzz::Generate(in)}});
        return 0;
    }
    if (size > 0 && data[0] == 0x02) {
        kvz::fuzz::Choices in(data + 1, size - 1);
        kvz::fuzz::CompileOnSmallStack({{"repeated.kvz", kvz::fuzz::GenerateRepetition(in)}});
        return 0;
    }
    std::vector<kvzc::SourceFile> files;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (files.size() < 3) {
        const size_t nul = text.find('\0', start);
        if (nul == std::string::npos) break;
        files.push_back(
            {"part" + std::to_string(files.size()) + ".kvz", text.substr(start, nul - start)});
        start = nul + 1;
    }
    files.push_back({"part" + std::to_string(files.size()) + ".kvz", text.substr(start)});
    kvz::fuzz::CompileOnSmallStack(std::move(files));
    return 0;
}
