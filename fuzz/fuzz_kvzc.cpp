// The image compiler on arbitrary text.
//
// The input is split at NUL bytes into up to four description files that
// are compiled as one image.  The compiler must not crash, throw, or hang
// (libFuzzer's time-out), and every error it reports must carry a position
// in one of the files.  A description that compiles gives a well-formed
// image, so the engine then answers every key of it, for every data base,
// with one of the result codes and without reading outside the image.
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

}  // namespace
}  // namespace kvz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    auto c = kvzc::Compile(std::move(files));
    kvz::fuzz::CheckPositions(*c);
    if (c->ok()) kvz::fuzz::AnswerEveryKey(*c);
    return 0;
}
