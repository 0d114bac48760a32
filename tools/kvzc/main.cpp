// SPDX-License-Identifier: MIT
// main.cpp - the kvzc command line.
//
//   kvzc --symbol NAME -o OUT.cpp FILE...   write the generated image source
//   kvzc --stats FILE...                    print the image's figures
//   kvzc --needs FILE...                    print the settings each key reads
//   kvzc --dump FILE...                     print the image as a description
//   kvzc --version                          the version and git revision
//
// Exit status: 0 success, 1 the description has errors, 2 usage error (also
// a file that cannot be read, is not a regular file or is larger than
// kvzc::kMaxDescriptionBytes).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "compiler.h"
#include "emit.h"
#include "kvz_revision.h"
#include "metadata.h"
#include "node_sources.h"
#include "reference.h"
#include "reports.h"
#include "sarif.h"

namespace {

// Turns a command line into one compile and one chosen kind of output. main walks the arguments
// into a mode, output paths and file names, refuses combinations that do not fit together, and
// reads each description whole through ReadFile before Compile runs. The diagnostics go to
// standard error and, on request, to a SARIF file, even when the compile fails; after errors
// nothing further is written. Otherwise the mode selects a report on standard output or a set of
// files, which WriteFile puts in place.
const char kUsage[] =
    "usage: kvzc --symbol NAME -o OUT.cpp [--node-sources OUT.cpp] [--metadata OUT.cpp]\n"
    "            [--metadata-json OUT.json] [--source-root DIR] FILE...\n"
    "       kvzc --metadata-json OUT.json [--source-root DIR] FILE...\n"
    "       kvzc --stats FILE...\n"
    "       kvzc --needs FILE...\n"
    "       kvzc --dump FILE...\n"
    "       kvzc --reference OUT.md [--source-root DIR] FILE...\n"
    "       kvzc --version\n"
    "\n"
    "Compiles printer model descriptions (.kvz files) into one data image.\n"
    "Several files are one image; their declarations count in file order.\n"
    "\n"
    "  --symbol NAME   the function that returns the image, e.g. kvz::BuiltinImage\n"
    "  --node-sources OUT.cpp  also write where each node was written (NAMENodeSources())\n"
    "  --metadata OUT.cpp      also write what the declarations say, as JSON in a source\n"
    "                          (NAMEMetadata())\n"
    "  --metadata-json OUT.json  the same JSON document as a file\n"
    "  --source-root DIR       file names in those tables relative to DIR\n"
    "  -o OUT.cpp      where to write the generated C++ source\n"
    "  --stats         print the image's figures: nodes by kind, pool sizes, keys\n"
    "  --needs         print, per key, the settings its evaluation can read\n"
    "  --dump          print the compiled image written back as a description\n"
    "  --reference OUT.md  write the model's reference page (settings, values, keys)\n"
    "  --sarif OUT.sarif   also write the diagnostics as a SARIF 2.1.0 log\n"
    "  --test-image    a test image of the library, not a model: leave out the\n"
    "                  model's rules (repeated guards, dead leaves, settings beyond\n"
    "                  the working copies, undeclared values, unreachable subtrees)\n"
    "  --help          this text\n"
    "  --version       the version, and the git revision it was built from\n"
    "\n"
    "Exit status: 0 success, 1 errors in the description, 2 usage error.\n";

// Returns the exit status for a usage error, so that main can report and leave in one statement:
// return Usage(...).
int Usage(const std::string& message) {
    std::cerr << "kvzc: " << message << "\n" << kUsage;
    return 2;
}

// Reads a description file: only a regular file, and no more than
// kvzc::kMaxDescriptionBytes, counted while reading (a file may grow while
// it is read).  An empty string on success, the reason otherwise.
std::string ReadFile(const std::string& path, std::string& text) {
    std::error_code ec;
    // The overload with an error code reports failure through ec instead of throwing, which
    // matters because main calls this outside its try block.
    const auto status = std::filesystem::status(path, ec);
    if (ec) return "cannot read '" + path + "'";
    // Checked before the file is opened: a directory cannot be read as text, and opening a pipe
    // could wait for a writer that never comes.
    if (!std::filesystem::is_regular_file(status)) return "'" + path + "' is not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read '" + path + "'";
    text.clear();
    char buffer[1 << 16];
    // The last read normally comes up short and puts the stream in a failed state, yet gcount
    // still gives the bytes it delivered. They are appended before the loop condition ends the
    // loop.
    while (in) {
        in.read(buffer, sizeof buffer);
        const size_t got = static_cast<size_t>(in.gcount());
        // Tested before the append, so text never grows past the limit. A file of exactly the
        // limit passes; one more byte is refused.
        if (text.size() + got > kvzc::kMaxDescriptionBytes)
            return "'" + path + "' is larger than the limit of " +
                   std::to_string(kvzc::kMaxDescriptionBytes) + " bytes";
        text.append(buffer, got);
    }
    // Reaching the end sets only the end and fail bits. The bad bit means a real read error, which
    // would otherwise pass for a shorter file.
    if (in.bad()) return "cannot read '" + path + "'";
    return "";
}

// Writes beside the target and renames, so a failed run never leaves half a
// file behind.
bool WriteFile(const std::string& path, const std::string& text) {
    // The temporary name lies in the target's own folder, so the rename stays within one file
    // system.
    std::string tmp = path + ".tmp";
    {
        // The stream lives in an inner block so that it is closed before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Output is buffered, so a full disk may show only here. Without this test an incomplete
        // file could replace the target.
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Works in fixed phases: parse the arguments, check their combination, read every file, compile,
// report, then write. Each phase returns on its first failure, so no output is touched before all
// the arguments and inputs have been accepted.
int main(int argc, char** argv) {
    enum class Mode { None, Source, Metadata, Stats, Needs, Dump, Reference } mode = Mode::None;
    std::string symbol, output, nodeSourcesOutput, sourceRoot, metadataOutput, metadataJsonOutput,
        referenceOutput, sarifOutput;
    std::vector<std::string> files;
    kvzc::CheckOptions checks;
    // Records the mode, or returns false when a different one is already set. Setting the same
    // mode twice is allowed, which --symbol and -o need since both ask for Mode::Source.
    auto setMode = [&](Mode m) {
        if (mode != Mode::None && mode != m) return false;
        mode = m;
        return true;
    };
    // Options and file names may be mixed in any order. --help and --version act as soon as they
    // are met, so a faulty argument before them is reported first.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            // KVZ_REVISION is an empty string when no revision is known; the part in brackets is
            // then left out.
            std::cout << "kvzc " << KVZ_VERSION
                      << (KVZ_REVISION[0] ? std::string(" (git ") + KVZ_REVISION + ")" : "")
                      << "\n";
            return 0;
        } else if (a == "--symbol" || a == "-o") {
            // The argument that follows is taken as the value whatever it looks like, and ++i
            // keeps the loop from reading it again as an option.
            if (i + 1 >= argc) return Usage(a + " needs a value");
            if (!setMode(Mode::Source))
                return Usage("choose one of --symbol/-o, --stats, --needs, --dump");
            (a == "--symbol" ? symbol : output) = argv[++i];
        } else if (a == "--node-sources" || a == "--source-root") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            (a == "--node-sources" ? nodeSourcesOutput : sourceRoot) = argv[++i];
        } else if (a == "--test-image") {
            checks.modelRules = false;
        } else if (a == "--sarif") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            sarifOutput = argv[++i];
        } else if (a == "--reference") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            if (!setMode(Mode::Reference))
                return Usage("choose one of --symbol/-o, --stats, --needs, --dump, --reference");
            referenceOutput = argv[++i];
        } else if (a == "--metadata" || a == "--metadata-json") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            (a == "--metadata" ? metadataOutput : metadataJsonOutput) = argv[++i];
        } else if (a == "--stats" || a == "--needs" || a == "--dump") {
            Mode m = a == "--stats" ? Mode::Stats : a == "--needs" ? Mode::Needs : Mode::Dump;
            if (!setMode(m)) return Usage("choose one of --symbol/-o, --stats, --needs, --dump");
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone '-' does not come here because of the size test; it counts as a file name.
            return Usage("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }
    // --metadata-json is a mode only when nothing else was chosen; beside --symbol and -o it is
    // one more output. This has to come before the test for Mode::None, or the option alone would
    // be refused.
    if (!metadataJsonOutput.empty() && mode == Mode::None) mode = Mode::Metadata;
    if (mode == Mode::None) return Usage("nothing to do");
    // Either option alone selects Mode::Source, so both values still have to be checked here.
    if (mode == Mode::Source && (symbol.empty() || output.empty()))
        return Usage("--symbol and -o go together");
    if (mode == Mode::Source && !kvzc::IsQualifiedName(symbol))
        return Usage("'" + symbol + "' is not a C++ name");
    // These two tables are generated only in the Source branch below. Refusing them elsewhere
    // keeps the options from being ignored silently.
    if ((!nodeSourcesOutput.empty() || !metadataOutput.empty()) && mode != Mode::Source)
        return Usage("--node-sources and --metadata go with --symbol and -o");
    if (!metadataJsonOutput.empty() && mode != Mode::Source && mode != Mode::Metadata)
        return Usage("--metadata-json goes alone or with --symbol and -o");
    if (files.empty()) return Usage("no description files");

    std::vector<kvzc::SourceFile> sources;
    for (const std::string& f : files) {
        kvzc::SourceFile s{f, ""};
        const std::string fault = ReadFile(f, s.text);
        // An unreadable file counts as a usage error, status 2, unlike a fault in the description,
        // which gives 1.
        if (!fault.empty()) return Usage(fault);
        sources.push_back(std::move(s));
    }
    // The sources are moved into the compile, but files keeps the names in the same order, and the
    // generators below need them to name positions.
    auto c = kvzc::Compile(std::move(sources), {}, checks);
    std::cerr << c->diags.FormatAll(/*withSource=*/true);
    // Written before the test of ok(), so that a description with errors still yields its log.
    if (!sarifOutput.empty() && !WriteFile(sarifOutput, kvzc::SarifLog(c->diags, sourceRoot))) {
        std::cerr << "kvzc: cannot write '" << sarifOutput << "'\n";
        return 1;
    }
    if (!c->ok()) return 1;

    // Built once, because the JSON file and the generated source carry the same document. It stays
    // empty when neither was asked for.
    const std::string metadata = metadataOutput.empty() && metadataJsonOutput.empty()
                                     ? std::string()
                                     : kvzc::MetadataJson(c->declarations, files, sourceRoot);
    if (!metadataJsonOutput.empty() && !WriteFile(metadataJsonOutput, metadata)) {
        std::cerr << "kvzc: cannot write '" << metadataJsonOutput << "'\n";
        return 1;
    }
    try {
        switch (mode) {
            case Mode::Metadata:
                // Nothing is left to do: the JSON file was written above.
                return 0;
            case Mode::Reference:
                if (!WriteFile(referenceOutput,
                               kvzc::ReferencePage(c->image, c->declarations, files, sourceRoot))) {
                    std::cerr << "kvzc: cannot write '" << referenceOutput << "'\n";
                    return 1;
                }
                return 0;
            case Mode::Source:
                if (!WriteFile(output, kvzc::EmitSource(c->image, symbol))) {
                    std::cerr << "kvzc: cannot write '" << output << "'\n";
                    return 1;
                }
                // The table's function takes its name from the symbol: kvz::BuiltinImage gives
                // kvz::BuiltinImageNodeSources. The metadata below does the same with Metadata as
                // its ending.
                if (!nodeSourcesOutput.empty() &&
                    !WriteFile(nodeSourcesOutput,
                               kvzc::EmitNodeSources(c->image.nodeSources, files,
                                                     symbol + "NodeSources", sourceRoot))) {
                    std::cerr << "kvzc: cannot write '" << nodeSourcesOutput << "'\n";
                    return 1;
                }
                if (!metadataOutput.empty() &&
                    !WriteFile(metadataOutput,
                               kvzc::EmitMetadataSource(metadata, symbol + "Metadata"))) {
                    std::cerr << "kvzc: cannot write '" << metadataOutput << "'\n";
                    return 1;
                }
                return 0;
            case Mode::Stats:
                std::cout << kvzc::StatsReport(c->image) << kvzc::AccelerationText(c->acceleration);
                return 0;
            case Mode::Needs: {
                bool covered = true;
                std::cout << kvzc::NeedsReport(c->image, &covered);
                // The report is printed in full either way; status 1 tells a calling script that
                // covered came back false.
                return covered ? 0 : 1;
            }
            case Mode::Dump:
                std::cout << kvzc::DumpDescription(c->image);
                return 0;
            case Mode::None:
                // Mode::None was turned away before the files were read; the case keeps the switch
                // complete.
                break;
        }
    } catch (const std::exception& e) {
        std::cerr << "kvzc: error: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
