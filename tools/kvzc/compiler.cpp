// SPDX-License-Identifier: MIT
// compiler.cpp - runs the passes.
#include "compiler.h"

#include "accelerate.h"
#include "checks.h"
#include "lexer.h"
#include "names.h"
#include "parser.h"
#include "resolve.h"
#include "rules.h"

namespace kvzc {

Description ReadDescription(const std::vector<SourceFile>& sources, Diagnostics& diags) {
    Description description;
    for (size_t i = 0; i < sources.size(); ++i)
        Parse(Lex(sources[i].text, static_cast<int>(i), diags), description, diags);
    // Declarations are applied after syntax errors too, so that one run
    // reports the faults of every declaration that could be read.
    ApplyDeclarations(description, diags);
    return description;
}

std::unique_ptr<Compilation> Compile(std::vector<SourceFile> sources, const LayoutLimits& limits,
                                     const CheckOptions& checks) {
    auto c = std::make_unique<Compilation>(std::move(sources));
    try {
        for (const SourceFile& s : c->sources)
            if (s.text.size() > kMaxDescriptionBytes)
                c->diags.Error(SrcLoc{}, "'" + s.name + "' is larger than the limit of " +
                                             std::to_string(kMaxDescriptionBytes) + " bytes");
        if (!c->ok()) return c;
        Description description = ReadDescription(c->sources, c->diags);
        CheckDescription(description, c->diags, checks);
        c->declarations.settings = description.settings;
        c->declarations.keys = description.keyDecls;
        // The node graph is resolved whatever came before, so that one run
        // reports the faults of every pass that could read its input.
        Ir ir = Resolve(description, c->diags);
        if (!c->ok()) return c;
        c->image = Layout(ir, c->diags, limits);
        if (!c->ok()) return c;
        std::string fault = CheckImage(c->image);
        if (!fault.empty()) {
            c->diags.Error(SrcLoc{}, "internal error: the laid-out image is damaged: " + fault);
            return c;
        }
        // A key that the library would answer with an error for some
        // settings is the description's fault, named at the key.
        for (const WalkOverrun& o : WalkOverruns(c->image)) {
            SrcLoc at;
            for (const IrRoot& r : ir.roots)
                if (r.key == o.key) at = r.loc;
            // Key 0x5008 enters at node 0, the group of the top-level trees.
            if (at.file < 0 && !ir.topLocs.empty()) at = ir.topLocs[0];
            c->diags.Error(at, "key " + KeyName(o.key) + ": " + o.why);
        }
        if (!c->ok()) return c;
        // The model's content rules, with the library's walk over the image.
        if (checks.modelRules) CheckRules(description, c->image, c->diags);
        if (!c->ok()) return c;
        c->acceleration = Accelerate(c->image);
    } catch (const InternalError& e) {
        c->diags.Error(SrcLoc{}, std::string("internal error: ") + e.what());
    }
    return c;
}

std::unique_ptr<Compilation> CompileText(const std::string& text, const std::string& name) {
    return Compile({SourceFile{name, text}});
}

}  // namespace kvzc
