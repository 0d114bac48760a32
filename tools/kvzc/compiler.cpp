// compiler.cpp - runs the passes.
#include "compiler.h"

#include "accelerate.h"
#include "lexer.h"
#include "parser.h"
#include "resolve.h"

namespace kvzc {

std::unique_ptr<Compilation> Compile(std::vector<SourceFile> sources, const LayoutLimits& limits) {
    auto c = std::make_unique<Compilation>(std::move(sources));
    try {
        Description description;
        for (size_t i = 0; i < c->sources.size(); ++i)
            Parse(Lex(c->sources[i].text, static_cast<int>(i), c->diags), description, c->diags);
        if (!c->ok()) return c;
        Ir ir = Resolve(description, c->diags);
        if (!c->ok()) return c;
        c->image = Layout(ir, c->diags, limits);
        if (!c->ok()) return c;
        std::string fault = CheckImage(c->image);
        if (!fault.empty()) {
            c->diags.Error(SrcLoc{}, "internal error: the laid-out image is damaged: " + fault);
            return c;
        }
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
