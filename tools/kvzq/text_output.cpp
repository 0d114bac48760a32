// SPDX-License-Identifier: MIT
// text_output.cpp - the documents of the commands as text for a reader.
#include <sstream>

#include "kvzq.h"

namespace kvzq {

namespace {

std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string JoinNumbers(const Json& list) {
    std::string s;
    for (const Json& n : list) s += (s.empty() ? "" : ", ") + n.dump();
    return s;
}

std::string Origin(const Json& a) {
    std::string s;
    if (a.contains("kind")) s = a["kind"].get<std::string>();
    if (a.contains("computed")) s += " " + std::to_string(a["computed"].get<uint32_t>());
    if (a.contains("node")) s += (s.empty() ? "node " : ", node ") + a["node"].dump();
    return s.empty() ? "" : " (" + s + ")";
}

void Commands(std::ostringstream& out, const Json& commands) {
    for (const Json& c : commands) {
        if (c.contains("text")) {
            out << "  text     " << c["text"].dump() << "\n";
        } else if (c.contains("data")) {
            out << "  data     " << c["data"].get<std::string>() << "\n";
        } else if (c.contains("count")) {
            out << "  " << Pad(c["command"].get<std::string>(), 9) << "count " << c["count"] << ": "
                << c["parameters"].get<std::string>()
                << (c.contains("truncated") ? " (truncated)" : "") << "\n";
            if (c.contains("controlMode"))
                for (const Json& line : c["controlMode"])
                    out << "           | " << line.get<std::string>() << "\n";
        } else {
            out << "  " << c["command"].get<std::string>() << "\n";
        }
    }
}

}  // namespace

std::string BriefAnswer(const Json& a) {
    const std::string form = a.value("form", "");
    if (form == "numbers" || form == "print area") return JoinNumbers(a["numbers"]);
    if (form == "text") return a["text"].dump();
    if (form == "item records") {
        std::string s;
        for (const Json& r : a["records"]) s += (s.empty() ? "" : " ") + r["item"].dump();
        return std::to_string(a["records"].size()) + " records, items " + s;
    }
    if (form == "print-mode record") return "print-mode record";
    return a.value("hex", "");
}

std::string AskText(const Json& doc) {
    std::ostringstream out;
    out << doc["db"].get<std::string>() << " key " << doc["key"].get<std::string>() << ": "
        << doc["result"].get<std::string>() << " (" << doc["code"] << ")";
    if (doc.contains("size")) out << ", size " << doc["size"];
    out << "\n";
    if (doc.contains("note")) out << "note: " << doc["note"].get<std::string>() << "\n";
    if (doc.contains("hint")) out << "hint: " << doc["hint"].get<std::string>() << "\n";
    if (doc.contains("answer")) {
        const Json& a = doc["answer"];
        const std::string form = a.value("form", "");
        out << form << Origin(a) << ":";
        if (form == "numbers") {
            out << " " << JoinNumbers(a["numbers"]) << "\n";
        } else if (form == "text") {
            out << " " << a["text"].dump() << "\n";
        } else if (form == "print area") {
            if (a.contains("area"))
                out << " left " << a["area"]["left"] << ", width " << a["area"]["width"] << ", top "
                    << a["area"]["top"] << ", length " << a["area"]["length"];
            else
                out << " " << JoinNumbers(a["numbers"]);
            out << "\n";
        } else if (form == "item records") {
            out << " " << a["records"].size() << "\n";
            out << "  " << Pad("item", 8) << Pad("value1", 10) << Pad("value2", 10)
                << Pad("value3", 10) << "mark\n";
            for (const Json& r : a["records"])
                out << "  " << Pad(r["item"].dump(), 8) << Pad(r["value1"].dump(), 10)
                    << Pad(r["value2"].dump(), 10) << Pad(r["value3"].dump(), 10) << r["mark"]
                    << "\n";
        } else if (form == "print-mode record") {
            out << "\n  " << Pad("block", 6) << Pad("offset", 8) << Pad("bits", 6) << "value\n";
            for (const Json& f : a["fields"])
                out << "  " << Pad(f["block"].get<std::string>(), 6) << Pad(f["offset"].dump(), 8)
                    << Pad(f["width"].dump(), 6)
                    << (f["value"].is_string() ? f["value"].get<std::string>() : f["value"].dump())
                    << "\n";
        } else {
            // 16 bytes to a line.
            const std::string hex = a.value("hex", "");
            if (hex.size() <= 16 * 3) {
                out << " " << hex << "\n";
            } else {
                out << "\n";
                for (size_t at = 0; at < hex.size(); at += 16 * 3)
                    out << "  " << hex.substr(at, 16 * 3 - 1) << "\n";
            }
            if (a.contains("commands")) Commands(out, a["commands"]);
        }
    }
    if (doc.contains("explain")) {
        if (doc.contains("answeredBy"))
            out << "answered by: " << doc["answeredBy"].get<std::string>() << "\n";
        out << "path:\n";
        if (doc["explain"].empty())
            out << "  (no evaluation ran: the key lies outside the data base's range, or the "
                   "answer needs no lookup)\n";
        for (const Json& s : doc["explain"]) {
            out << std::string(2 * s["depth"].get<size_t>(), ' ');
            if (s.contains("node")) out << "[" << s["node"] << "] ";
            out << s["what"].get<std::string>();
            if (s.contains("source")) out << "  (" << s["source"].get<std::string>() << ")";
            out << "\n";
        }
        if (doc.contains("explainDropped"))
            out << "(" << doc["explainDropped"] << " further steps not recorded)\n";
    }
    return out.str();
}

std::string KeysText(const Json& doc) {
    std::ostringstream out;
    auto list = [](const Json& l) {
        std::string s;
        for (const Json& x : l) s += (s.empty() ? "" : ",") + x.dump();
        return s.empty() ? std::string("-") : s;
    };
    out << Pad("key", 8) << Pad("db", 10) << Pad("query", 19) << Pad("kinds", 28)
        << Pad("settings", 30) << Pad("strings", 9) << Pad("names", 7) << "counts\n";
    for (const Json& k : doc["keys"]) {
        std::string kinds;
        for (const Json& x : k["kinds"]) kinds += (kinds.empty() ? "" : ",") + x.get<std::string>();
        out << Pad(k["key"].get<std::string>(), 8) << Pad(k["db"].get<std::string>(), 10)
            << Pad(k["query"].get<std::string>(), 19) << Pad(kinds.empty() ? "-" : kinds, 28)
            << Pad(list(k["settings"]), 30) << Pad(list(k["strings"]), 9)
            << Pad(list(k["valueNames"]), 7) << k["settingCount"] << "/" << k["stringCount"]
            << "\n";
    }
    return out.str();
}

std::string TreeText(const Json& doc) {
    std::ostringstream out;
    out << "key " << doc["key"].get<std::string>() << " (" << doc["from"].get<std::string>()
        << ")\n";
    std::function<void(const Json&, size_t)> print = [&](const Json& n, size_t depth) {
        out << std::string(2 * depth, ' ');
        if (n.contains("edge")) out << n["edge"].get<std::string>() << " -> ";
        out << "[" << n["node"] << "] " << n.value("summary", "");
        if (n.contains("thisKey") && !n["thisKey"].get<bool>()) out << "  (other key)";
        if (n.contains("shared")) out << "  (shared, shown above)";
        out << "\n";
        if (n.contains("children"))
            for (const Json& c : n["children"]) print(c, depth + 1);
    };
    for (const Json& r : doc["roots"]) print(r, 1);
    return out.str();
}

std::string SweepText(const Json& doc) {
    std::ostringstream out;
    out << doc["db"].get<std::string>() << " key " << doc["key"].get<std::string>()
        << " over setting " << doc["over"] << "\n";
    out << "  " << Pad("value", 13) << Pad("result", 22) << Pad("size", 6) << "answer\n";
    for (const Json& r : doc["rows"]) {
        std::string value = r["value"].dump();
        if (r.contains("other")) value += " *";
        out << "  " << Pad(value, 13) << Pad(r["result"].get<std::string>(), 22)
            << Pad(r.contains("size") ? r["size"].dump() : "-", 6)
            << (r.contains("answer") ? BriefAnswer(r["answer"]) : "") << "\n";
    }
    if (!doc["rows"].empty() && doc["rows"].back().contains("other"))
        out << "  (* a value that no case names)\n";
    return out.str();
}

}  // namespace kvzq
