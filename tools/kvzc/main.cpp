// main.cpp - the kvzc command line.
//
//   kvzc --symbol NAME -o OUT.cpp FILE...   write the generated image source
//   kvzc --stats FILE...                    print the image's figures
//   kvzc --needs FILE...                    print the settings each key reads
//   kvzc --dump FILE...                     print the image as a description
//
// Exit status: 0 success, 1 the description has errors, 2 usage error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "emit.h"
#include "reports.h"

namespace {

const char kUsage[] =
    "usage: kvzc --symbol NAME -o OUT.cpp FILE...\n"
    "       kvzc --stats FILE...\n"
    "       kvzc --needs FILE...\n"
    "       kvzc --dump FILE...\n"
    "\n"
    "Compiles printer model descriptions (.kvz files) into one data image.\n"
    "Several files are one image; their declarations count in file order.\n"
    "\n"
    "  --symbol NAME   the function that returns the image, e.g. kvz::BuiltinImage\n"
    "  -o OUT.cpp      where to write the generated C++ source\n"
    "  --stats         print the image's figures: nodes by kind, pool sizes, keys\n"
    "  --needs         print, per key, the settings its evaluation can read\n"
    "  --dump          print the compiled image written back as a description\n"
    "  --help          this text\n"
    "\n"
    "Exit status: 0 success, 1 errors in the description, 2 usage error.\n";

int Usage(const std::string& message) {
    std::cerr << "kvzc: " << message << "\n" << kUsage;
    return 2;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Writes beside the target and renames, so a failed run never leaves half a
// file behind.
bool WriteFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { None, Source, Stats, Needs, Dump } mode = Mode::None;
    std::string symbol, output;
    std::vector<std::string> files;
    auto setMode = [&](Mode m) {
        if (mode != Mode::None && mode != m) return false;
        mode = m;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--symbol" || a == "-o") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            if (!setMode(Mode::Source))
                return Usage("choose one of --symbol/-o, --stats, --needs, --dump");
            (a == "--symbol" ? symbol : output) = argv[++i];
        } else if (a == "--stats" || a == "--needs" || a == "--dump") {
            Mode m = a == "--stats" ? Mode::Stats : a == "--needs" ? Mode::Needs : Mode::Dump;
            if (!setMode(m)) return Usage("choose one of --symbol/-o, --stats, --needs, --dump");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }
    if (mode == Mode::None) return Usage("nothing to do");
    if (mode == Mode::Source && (symbol.empty() || output.empty()))
        return Usage("--symbol and -o go together");
    if (mode == Mode::Source && !kvzc::IsQualifiedName(symbol))
        return Usage("'" + symbol + "' is not a C++ name");
    if (files.empty()) return Usage("no description files");

    std::vector<kvzc::SourceFile> sources;
    for (const std::string& f : files) {
        kvzc::SourceFile s{f, ""};
        if (!ReadFile(f, s.text)) return Usage("cannot read '" + f + "'");
        sources.push_back(std::move(s));
    }
    auto c = kvzc::Compile(std::move(sources));
    std::cerr << c->diags.FormatAll();
    if (!c->ok()) return 1;

    try {
        switch (mode) {
            case Mode::Source:
                if (!WriteFile(output, kvzc::EmitSource(c->image, symbol))) {
                    std::cerr << "kvzc: cannot write '" << output << "'\n";
                    return 1;
                }
                return 0;
            case Mode::Stats:
                std::cout << kvzc::StatsReport(c->image) << kvzc::AccelerationText(c->acceleration);
                return 0;
            case Mode::Needs: {
                bool covered = true;
                std::cout << kvzc::NeedsReport(c->image, &covered);
                return covered ? 0 : 1;
            }
            case Mode::Dump:
                std::cout << kvzc::DumpDescription(c->image);
                return 0;
            case Mode::None:
                break;
        }
    } catch (const std::exception& e) {
        std::cerr << "kvzc: error: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
