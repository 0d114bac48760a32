// SPDX-License-Identifier: MIT
// compiler.h - the passes in order: lex and parse every file, apply the
// declarations (names, units, derived values), resolve the node graph, lay
// out nodes and pools, check the image.  The entry point of the kvzc
// library for the command line and for tests.
#ifndef KVZC_COMPILER_H
#define KVZC_COMPILER_H

#include <memory>
#include <string>
#include <vector>

#include "accelerate.h"
#include "ast.h"
#include "checks.h"
#include "diagnostics.h"
#include "image.h"
#include "layout.h"
#include "names.h"

namespace kvzc {

// The largest description file the compiler reads: 64 MiB, some eight
// times the largest generated model description (bench/generate_model.cpp at
// scale 100 writes 7.7 MB).
constexpr size_t kMaxDescriptionBytes = size_t{64} << 20;

struct Compilation {
    explicit Compilation(std::vector<SourceFile> files)
        : sources(std::move(files)), diags(&sources) {}
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;

    std::vector<SourceFile> sources;
    Diagnostics diags;
    Image image;  // meaningful when ok()
    AccelerationReport acceleration;
    Declarations declarations;  // what the settings, values and keys mean, for the tools

    bool ok() const { return !diags.HasErrors(); }
};

// The front end: every file lexed and parsed in order, then the
// declarations applied (names, units, kinds, derived values).  The
// description is ready for Resolve when diags holds no error.
Description ReadDescription(const std::vector<SourceFile>& sources, Diagnostics& diags);

// Compiles the files as one image: declarations in file order, then text
// order.
std::unique_ptr<Compilation> Compile(std::vector<SourceFile> sources,
                                     const LayoutLimits& limits = {},
                                     const CheckOptions& checks = {});

// One description given as a string (for tests).
std::unique_ptr<Compilation> CompileText(const std::string& text,
                                         const std::string& name = "test.kvz");

}  // namespace kvzc

#endif  // KVZC_COMPILER_H
