// SPDX-License-Identifier: MIT
// text_output.cpp - the documents of the commands as text for a reader.
#include <algorithm>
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

// Pads by the columns the text takes (labels may hold UTF-8).
std::string PadShown(std::string s, size_t width) {
    const size_t shown = DisplayWidth(s);
    if (shown < width) s.append(width - shown, ' ');
    return s;
}

// A quantity without its unit's symbol: "203.20" of "203.20 mm".
std::string Magnitude(const std::string& quantity, const std::string& symbol) {
    const std::string tail = " " + symbol;
    if (quantity.size() > tail.size() &&
        quantity.compare(quantity.size() - tail.size(), tail.size(), tail) == 0)
        return quantity.substr(0, quantity.size() - tail.size());
    return quantity;
}

// The numbers of an answer in their unit: "203.20 × 289.00 mm (20320,
// 28900)"; the stored numbers follow when they read otherwise.
std::string Quantities(const Json& a) {
    const std::string symbol = a.value("symbol", "");
    std::vector<std::string> m;
    bool same = true;
    for (size_t i = 0; i < a["quantities"].size(); ++i) {
        m.push_back(Magnitude(a["quantities"][i].get<std::string>(), symbol));
        same = same && i < a["numbers"].size() && m.back() == a["numbers"][i].dump();
    }
    std::string s;
    for (const std::string& x : m) s += (s.empty() ? "" : (m.size() == 2 ? " × " : ", ")) + x;
    s += " " + symbol;
    if (!same) s += " (" + JoinNumbers(a["numbers"]) + ")";
    return s;
}

// A field's value: its quantity, and the stored number when it reads
// otherwise.
std::string FieldText(const Json& f) {
    const std::string raw = f["value"].dump();
    if (!f.contains("quantity")) return raw;
    const std::string q = f["quantity"].get<std::string>();
    return q.rfind(raw + " ", 0) == 0 ? q : q + " (" + raw + ")";
}

// An answer read by its record layout: the leading fields one to a line,
// the repeated records as a table with a numbered row each.
void LayoutLines(std::ostringstream& out, const Json& layout) {
    size_t width = 0;
    for (const Json& f : layout["fields"])
        width = std::max(width, DisplayWidth(f["name"].get<std::string>()));
    for (const Json& f : layout["fields"])
        out << "  " << PadShown(f["name"].get<std::string>(), width + 2) << FieldText(f) << "\n";
    if (layout.contains("records") && !layout["records"].empty()) {
        const Json& records = layout["records"];
        std::vector<std::string> head = {"#"};
        for (const Json& f : records[0]["fields"]) head.push_back(f["name"].get<std::string>());
        std::vector<std::vector<std::string>> rows;
        for (const Json& r : records) {
            std::vector<std::string> row = {std::to_string(r["record"].get<uint32_t>())};
            for (const Json& f : r["fields"]) row.push_back(FieldText(f));
            rows.push_back(row);
        }
        std::vector<size_t> widths(head.size(), 0);
        for (size_t c = 0; c < head.size(); ++c) widths[c] = DisplayWidth(head[c]);
        for (const auto& row : rows)
            for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
                widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        auto line = [&](const std::vector<std::string>& cells, bool cut) {
            std::string l = " ";
            for (size_t c = 0; c < cells.size(); ++c)
                l += " " + (c + 1 < cells.size() ? PadShown(cells[c], widths[c] + 1) : cells[c]);
            out << l << (cut ? "  (cut short)" : "") << "\n";
        };
        line(head, false);
        for (size_t i = 0; i < rows.size(); ++i) line(rows[i], records[i].contains("partial"));
    }
    if (layout.contains("rest")) out << "  rest: " << JoinNumbers(layout["rest"]) << "\n";
    if (layout.contains("restBytes"))
        out << "  rest: " << layout["restBytes"].get<std::string>() << "\n";
}

// What answered: the leaf's kind (and computed value).  The node's number
// is a position in this one compiled image, which the next edit of the
// description moves: only --raw, whose text stays as it always was, and
// --explain, whose path is made of nodes, show it (JSON: answer.node).
std::string Origin(const Json& a, bool raw) {
    std::string s;
    if (a.contains("kind")) s = a["kind"].get<std::string>();
    if (a.contains("computed")) s += " " + std::to_string(a["computed"].get<uint32_t>());
    if (raw && a.contains("node")) s += (s.empty() ? "node " : ", node ") + a["node"].dump();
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

std::string BriefAnswer(const Json& a, bool raw) {
    const std::string form = a.value("form", "");
    if (!raw && a.contains("quantities") && !a["quantities"].empty()) return Quantities(a);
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

std::string AskText(const Json& doc, bool raw) {
    std::ostringstream out;
    const bool named = !raw;
    out << doc["db"].get<std::string>() << " key " << doc["key"].get<std::string>();
    if (named && doc.contains("declaration")) {
        const Json& d = doc["declaration"];
        out << " " << d["name"].get<std::string>();
        if (!d["meaning"].get<std::string>().empty())
            out << " (" << d["meaning"].get<std::string>() << ")";
    }
    out << ": " << doc["result"].get<std::string>() << " (" << doc["code"] << ")";
    if (doc.contains("size")) out << ", size " << doc["size"];
    out << "\n";
    if (doc.contains("note")) out << "note: " << doc["note"].get<std::string>() << "\n";
    if (doc.contains("hint"))
        out << "hint: "
            << (named && doc.contains("hintNamed") ? doc["hintNamed"] : doc["hint"])
                   .get<std::string>()
            << "\n";
    if (doc.contains("answer")) {
        const Json& a = doc["answer"];
        const std::string form = a.value("form", "");
        const bool quantities = named && a.contains("quantities") && !a["quantities"].empty();
        out << form << Origin(a, raw) << ":";
        // Numbers in repeated records are shown there, one row each.
        const bool records = named && a.contains("layout") && a["layout"].contains("records") &&
                             !a["layout"]["records"].empty();
        if (form == "numbers" && records) {
            out << " " << a["numbers"].size() << " numbers, " << a["layout"]["records"].size()
                << " records\n";
        } else if (form == "numbers") {
            out << " " << (quantities ? Quantities(a) : JoinNumbers(a["numbers"])) << "\n";
        } else if (form == "text") {
            out << " " << a["text"].dump() << "\n";
        } else if (form == "print area") {
            if (a.contains("area") && quantities && a["quantities"].size() == 4) {
                const Json& q = a["quantities"];
                out << " left " << q[0].get<std::string>() << ", width " << q[1].get<std::string>()
                    << ", top " << q[2].get<std::string>() << ", length " << q[3].get<std::string>()
                    << " (" << JoinNumbers(a["numbers"]) << ")";
            } else if (a.contains("area")) {
                out << " left " << a["area"]["left"] << ", width " << a["area"]["width"] << ", top "
                    << a["area"]["top"] << ", length " << a["area"]["length"];
            } else {
                out << " " << (quantities ? Quantities(a) : JoinNumbers(a["numbers"]));
            }
            out << "\n";
        } else if (form == "item records") {
            // With the item's value name and label where the list's setting
            // declares them.
            size_t nameWidth = 0;
            if (named)
                for (const Json& r : a["records"])
                    if (r.contains("name"))
                        nameWidth = std::max({nameWidth, sizeof "name" + 1,
                                              r["name"].get<std::string>().size() + 2});
            out << " " << a["records"].size() << "\n";
            out << "  " << Pad("item", 8) << Pad("value1", 10) << Pad("value2", 10)
                << Pad("value3", 10)
                << (nameWidth ? Pad("mark", 6) + Pad("name", nameWidth) + "label" : "mark") << "\n";
            for (const Json& r : a["records"]) {
                out << "  " << Pad(r["item"].dump(), 8) << Pad(r["value1"].dump(), 10)
                    << Pad(r["value2"].dump(), 10) << Pad(r["value3"].dump(), 10);
                if (nameWidth == 0) {
                    out << r["mark"] << "\n";
                } else if (!r.contains("name")) {
                    out << r["mark"].dump() << "\n";
                } else {
                    out << Pad(r["mark"].dump(), 6) << Pad(r["name"].get<std::string>(), nameWidth)
                        << r["label"].get<std::string>() << "\n";
                }
            }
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
        if (named && a.contains("layout")) LayoutLines(out, a["layout"]);
    }
    if (doc.contains("explain")) {
        // A Drv query's steps are the path itself.
        if (doc.contains("answeredBy") && doc["answeredBy"].is_string() &&
            doc["answeredBy"].get<std::string>() != kDrvQueryAnswer)
            out << "answered by: " << doc["answeredBy"].get<std::string>() << "\n";
        out << "path:\n";
        if (doc["explain"].empty())
            out << "  (no evaluation ran: the key lies outside the data base's range, or the "
                   "answer needs no lookup)\n";
        for (const Json& s : doc["explain"]) {
            out << std::string(2 * s["depth"].get<size_t>(), ' ');
            if (s.contains("node")) out << "[" << s["node"] << "] ";
            out << (named && s.contains("whatNamed") ? s["whatNamed"] : s["what"])
                       .get<std::string>();
            if (s.contains("source")) out << "  (" << s["source"].get<std::string>() << ")";
            out << "\n";
        }
        if (doc.contains("explainDropped"))
            out << "(" << doc["explainDropped"] << " further steps not recorded)\n";
    }
    return out.str();
}

std::string KeysText(const Json& doc, bool raw) {
    std::ostringstream out;
    auto list = [](const Json& l) {
        std::string s;
        for (const Json& x : l) s += (s.empty() ? "" : ",") + x.dump();
        return s.empty() ? std::string("-") : s;
    };
    // The keys' names after their numbers, their meanings last.
    bool named = false;
    if (!raw)
        for (const Json& k : doc["keys"]) named = named || k.contains("declaration");
    std::vector<std::string> head = {"key"};
    if (named) head.push_back("name");
    for (const char* h : {"db", "query", "kinds", "settings", "strings", "names", "counts"})
        head.push_back(h);
    if (named) head.push_back("meaning");
    std::vector<std::vector<std::string>> rows;
    for (const Json& k : doc["keys"]) {
        std::string kinds;
        for (const Json& x : k["kinds"]) kinds += (kinds.empty() ? "" : ",") + x.get<std::string>();
        const bool declared = named && k.contains("declaration");
        std::vector<std::string> row = {k["key"].get<std::string>()};
        if (named) row.push_back(declared ? k["declaration"]["name"].get<std::string>() : "-");
        row.push_back(k["db"].get<std::string>());
        row.push_back(k["query"].get<std::string>());
        row.push_back(kinds.empty() ? "-" : kinds);
        row.push_back(list(k["settings"]));
        row.push_back(list(k["strings"]));
        row.push_back(list(k["valueNames"]));
        row.push_back(k["settingCount"].dump() + "/" + k["stringCount"].dump());
        if (declared) row.push_back(k["declaration"]["meaning"].get<std::string>());
        rows.push_back(std::move(row));
    }
    // Each column as wide as its widest cell and two blanks more, so that no
    // two columns run together.  --raw keeps the widths it always had (a
    // cell wider than its column is followed by one blank).
    std::vector<size_t> widths;
    if (raw) {
        widths = {8, 10, 19, 28, 30, 9, 7, 0};
    } else {
        widths.assign(head.size(), 0);
        for (size_t c = 0; c < head.size(); ++c) widths[c] = DisplayWidth(head[c]) + 2;
        for (const auto& row : rows)
            for (size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], DisplayWidth(row[c]) + 2);
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c + 1 == cells.size()) {
                l += cells[c];
            } else {
                l += PadShown(cells[c], widths[c]);
                if (DisplayWidth(cells[c]) >= widths[c]) l += ' ';
            }
        }
        out << l << "\n";
    };
    line(head);
    for (const auto& row : rows) line(row);
    return out.str();
}

std::string TreeText(const Json& doc, bool raw) {
    std::ostringstream out;
    out << "key " << doc["key"].get<std::string>() << " (" << doc["from"].get<std::string>()
        << ")\n";
    std::function<void(const Json&, size_t)> print = [&](const Json& n, size_t depth) {
        out << std::string(2 * depth, ' ');
        if (n.contains("edge"))
            out << (!raw && n.contains("caseLabel") ? n["caseLabel"] : n["edge"]).get<std::string>()
                << " -> ";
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

std::string SweepText(const Json& doc, bool raw) {
    std::ostringstream out;
    out << doc["db"].get<std::string>() << " key " << doc["key"].get<std::string>();
    if (!raw && doc.contains("declaration"))
        out << " " << doc["declaration"]["name"].get<std::string>();
    out << " over setting " << doc["over"];
    if (!raw && doc.contains("overSetting"))
        out << " " << doc["overSetting"]["name"].get<std::string>();
    out << "\n";
    // The value's name and label beside the number, where the setting
    // declares them.
    auto valueName = [](const Json& r) {
        if (!r.contains("valueName")) return std::string();
        const std::string name = r["valueName"].get<std::string>();
        const std::string label = r["label"].get<std::string>();
        return label == name ? name : name + " \"" + label + "\"";
    };
    size_t nameWidth = 0;
    if (!raw)
        for (const Json& r : doc["rows"])
            if (r.contains("valueName"))
                nameWidth = std::max(nameWidth, DisplayWidth(valueName(r)) + 2);
    // With the names beside them the values take only the room they need.
    size_t valueWidth = 13;
    if (nameWidth) {
        valueWidth = sizeof "value" + 1;
        for (const Json& r : doc["rows"])
            valueWidth = std::max(valueWidth, r["value"].dump().size() + 4);
    }
    out << "  " << Pad("value", valueWidth) << (nameWidth ? Pad("name", nameWidth) : "")
        << Pad("result", 22) << Pad("size", 6) << "answer\n";
    for (const Json& r : doc["rows"]) {
        std::string value = r["value"].dump();
        if (r.contains("other")) value += " *";
        out << "  " << Pad(value, valueWidth)
            << (nameWidth ? PadShown(valueName(r), nameWidth) : "")
            << Pad(r["result"].get<std::string>(), 22)
            << Pad(r.contains("size") ? r["size"].dump() : "-", 6)
            << (r.contains("answer") ? BriefAnswer(r["answer"], raw) : "") << "\n";
    }
    if (!doc["rows"].empty() && doc["rows"].back().contains("other"))
        out << "  (* a value that no case names)\n";
    return out.str();
}

}  // namespace kvzq
