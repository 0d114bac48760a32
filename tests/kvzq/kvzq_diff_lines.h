// SPDX-License-Identifier: MIT
// kvzq_diff_lines.h - a diff document's changes, one line each, for tests
// to compare with the lines they expect.
#ifndef KVZQ_TEST_KVZQ_DIFF_LINES_H
#define KVZQ_TEST_KVZQ_DIFF_LINES_H

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace kvzq::test {

// One side of a change in brief: the text, the numbers, how many records,
// the hex, or the result when nothing answered.
template <typename Json>
std::string BriefOf(const Json& side) {
    if (!side.contains("answer")) return side["result"].template get<std::string>();
    const Json& a = side["answer"];
    if (a.contains("text")) return a["text"].dump();
    if (a.contains("records")) return std::to_string(a["records"].size()) + " records";
    if (a.contains("numbers")) {
        std::string s;
        for (const Json& n : a["numbers"]) s += (s.empty() ? "" : ",") + n.dump();
        return s;
    }
    if (a.value("form", "") == "print-mode record") return "print-mode record";
    return a["hex"].template get<std::string>();
}

// "KEY WHERE: OLD -> NEW [PART: OLD -> NEW; ...]" for every change, where
// the boxes of contexts are joined by " | " and a component set's change
// names its component.
template <typename Json>
std::set<std::string> ChangeLines(const Json& doc) {
    std::set<std::string> lines;
    for (const Json& e : doc["differences"]) {
        for (const Json& c : e["changes"]) {
            std::string where;
            for (const Json& w : c["where"])
                where += (where.empty() ? "" : " | ") + w["text"].template get<std::string>();
            std::string line = e["key"].template get<std::string>() + " " + where + ": ";
            if (c.contains("component"))
                line += "component " + c["component"].dump() + " " + BriefOf(c["oldComponent"]) +
                        " -> " + BriefOf(c["newComponent"]);
            else
                line += BriefOf(c["old"]) + " -> " + BriefOf(c["new"]);
            if (c.contains("changes")) {
                std::string parts;
                for (const Json& p : c["changes"])
                    parts += (parts.empty() ? "" : "; ") + p["what"].template get<std::string>() +
                             ": " + p["old"].template get<std::string>() + " -> " +
                             p["new"].template get<std::string>();
                line += " [" + parts + "]";
            }
            lines.insert(line);
        }
    }
    return lines;
}

}  // namespace kvzq::test

#endif  // KVZQ_TEST_KVZQ_DIFF_LINES_H
