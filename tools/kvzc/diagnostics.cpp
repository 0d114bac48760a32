// diagnostics.cpp - collecting and formatting the compiler's messages.
#include "diagnostics.h"

#include <cstdio>

namespace kvzc {

void Diagnostics::Error(SrcLoc loc, std::string message) {
    // One fault met from several places (a default key that many leaves
    // carry) is reported once.
    for (const Diagnostic& d : list_)
        if (d.severity == Severity::Error && d.loc.file == loc.file && d.loc.line == loc.line &&
            d.loc.column == loc.column && d.message == message)
            return;
    list_.push_back({Severity::Error, loc, std::move(message)});
    ++errorCount_;
}

void Diagnostics::Warning(SrcLoc loc, std::string message) {
    list_.push_back({Severity::Warning, loc, std::move(message)});
}

std::string Diagnostics::Position(SrcLoc loc) const {
    if (loc.file < 0 || !sources_ || loc.file >= static_cast<int>(sources_->size())) return "kvzc";
    return (*sources_)[static_cast<size_t>(loc.file)].name + ":" + std::to_string(loc.line) + ":" +
           std::to_string(loc.column);
}

std::string Diagnostics::Format(const Diagnostic& d) const {
    std::string out = Position(d.loc) + ": ";
    out += d.severity == Severity::Error ? "error: " : "warning: ";
    out += d.message;
    return out;
}

std::string Diagnostics::FormatAll() const {
    std::string out;
    for (const Diagnostic& d : list_) out += Format(d) + "\n";
    return out;
}

std::string Hex(uint64_t value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

std::string KeyName(uint32_t key) { return Hex(key, 4); }

}  // namespace kvzc
