// SPDX-License-Identifier: MIT
// report.cpp - kvzq report --html FILE: the model's page (see report.h).
#include "report.h"

#include <algorithm>
#include <map>
#include <set>

#include "diff.h"

namespace kvzq {

namespace report {

// Builds the page for one model: ReportPage gathers the paper sizes, surveys the answers, lists
// the keys and joins the two sections into one body for report::Page. PaperSizes and TreeJson
// serve the comparison page as well, so a change to their results reaches both pages. Each key
// becomes a visible summary line plus a JSON block with its tree and answers, linked by the key
// number. Text from the model goes through Escape on its way into HTML and through ScriptJson on
// its way into the embedded data.
Json TreeJson(const kvz::DataImage& image, uint32_t key, const Metadata* names) {
    const Json doc = TreeDocument(image, key);
    Json roots = Json::array();
    // A document without roots yields an empty array, not null, so the embedded tree is an array
    // in either case.
    if (!doc.contains("roots")) return roots;
    // The settings, strings and keys that the model names, by their names
    // beside their numbers, in the key's data base (as `kvzq DB KEY
    // --explain` names them).
    const std::string scope = NameScopeOfKey(key);
    // The callbacks return an empty string for a number that has no metadata. With names null they
    // stay unset, and the summaries then come from the document instead.
    SummaryNames named;
    if (names != nullptr) {
        named.setting = [&](uint32_t i) {
            const SettingMeta* m = names->Setting(scope, i);
            return m != nullptr ? m->name : std::string();
        };
        named.string = [&](uint32_t i) {
            const StringMeta* m = names->String(scope, i);
            return m != nullptr ? m->name : std::string();
        };
        // A key is looked up in the scope of its own number, since it need not lie in the data
        // base of the tree's key; settings and strings use the fixed scope above.
        named.key = [&](uint32_t k) {
            const KeyMeta* m = names->Key(NameScopeOfKey(k), k);
            return m != nullptr ? m->name : std::string();
        };
    }
    // The members the page reads, under short names: a large model's trees
    // are most of its page.
    std::function<Json(const Json&)> compact = [&](const Json& n) {
        const uint32_t node = n["node"].get<uint32_t>();
        // Without names the document's own summary is used, and a node that lacks one gets its
        // number as text, for example "node 12".
        Json c = {{"s", names != nullptr ? NodeSummary(image, node, &named)
                                         : n.value("summary", "node " + n["node"].dump())}};
        if (n.contains("edge")) c["e"] = n["edge"];
        // The flags are written only when true and children only when there are some, so a reader
        // has to take a missing member as false or as no children.
        if (n.value("shared", false)) c["h"] = 1;
        if (n.value("thisKey", false)) c["t"] = 1;
        if (n.contains("children") && !n["children"].empty()) {
            Json kids = Json::array();
            for (const Json& k : n["children"]) kids.push_back(compact(k));
            c["c"] = std::move(kids);
        }
        return c;
    };
    for (const Json& r : doc["roots"]) roots.push_back(compact(r));
    return roots;
}

// Groups the flat list of sheets by paper size, in the order in which each size first appears. why
// must not be null: it is written whenever the result is empty, and left alone otherwise.
std::vector<PaperSize> PaperSizes(const Model& model, std::string* why,
                                  std::vector<std::string>* unprintable) {
    // The source keeps a reference and pointers into model, so it must not outlive this call's
    // argument.
    ExportSource source{[&model](int32_t base, uint32_t key, const AccessContext* context,
                                 uint32_t size, uint8_t* buffer, uint32_t* outSize) {
                            return model.Access(base, key, context, size, buffer, outSize);
                        },
                        &model.Names(), &model.Image()};
    std::vector<PaperSize> sizes;
    try {
        const PrinterFacts facts = GatherFacts(source);
        // Handed over before the grouping, so the caller gets this list even when no sheet is
        // found; an ExportError from GatherFacts leaves it untouched.
        if (unprintable != nullptr) *unprintable = facts.unprintable;
        // Maps a paper size to its index in sizes. An index stays valid when push_back moves the
        // elements, where a pointer would not. Sheets of sizes 9, 1, 9 give indexes 0 and 1, and
        // the third sheet joins the first entry.
        std::map<int32_t, size_t> at;
        for (const Sheet& s : facts.sheets) {
            auto [it, added] = at.try_emplace(s.paperSize, sizes.size());
            if (added) sizes.push_back({s.paperSize, s.sizeName, s.sizeLabel, {}});
            sizes[it->second].modes.push_back(s);
        }
        // Puts the lowest marginMode first; modes with equal values keep the order of the facts.
        for (PaperSize& p : sizes)
            std::stable_sort(p.modes.begin(), p.modes.end(), [](const Sheet& a, const Sheet& b) {
                return a.marginMode < b.marginMode;
            });
        if (sizes.empty()) *why = "the model lists no paper size with a printable area";
    } catch (const ExportError& e) {
        *why = e.what();
    }
    return sizes;
}

}  // namespace report

namespace {

using report::Escape;

// One line of the index. key is the parsed number, so that rows sort by value and not by their
// text.
struct KeyRow {
    std::string db;  // keyword, or "internal"
    uint32_t key = 0;
    Json row;  // as kvzq keys gives it
};

// The keys as `kvzq keys` lists them, and those an export answers beside
// them (item lists answered from the list table), in key order.
std::vector<KeyRow> KeyRows(const Model& model, const std::vector<uint32_t>& answered) {
    const Json doc = KeysDocument(model.Image(), nullptr, model.Names());
    std::vector<KeyRow> rows;
    std::set<uint32_t> listed;
    for (const Json& r : doc["keys"]) {
        const uint32_t key = ParseKey(r["key"].get<std::string>());
        listed.insert(key);
        rows.push_back({r["db"].get<std::string>(), key, r});
    }
    for (uint32_t key : answered) {
        // A key that is both listed and answered keeps its listed row, which says more than the
        // one built below.
        if (listed.count(key)) continue;
        const DataBaseInfo* db = DataBaseOfKey(key);
        // This row has no query or kinds, so KeySummary shows no reading note for it.
        Json r = {{"key", KeyText(key)}, {"db", db->keyword}};
        if (const KeyMeta* k = model.Names().Key(db->keyword, key))
            r["declaration"] = KeyDeclaration(*k);
        rows.push_back({db->keyword, key, r});
    }
    // Merges the added rows among the listed ones; the stable sort keeps rows of equal key in the
    // order they were added.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });
    return rows;
}

// Folds only A to Z: "Tray A4" becomes "tray a4", while the bytes of other UTF-8 letters pass
// unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The summary line of a key: number, name, meaning, unit and how it is read.
std::string KeySummary(const KeyRow& k, std::string* search) {
    // These stay empty for a key without a declaration, and an empty one leaves out its span
    // below.
    std::string name, meaning, unit;
    if (k.row.contains("declaration")) {
        const Json& d = k.row["declaration"];
        name = d.value("name", "");
        meaning = d.value("meaning", "");
        unit = d.value("unit", "");
    }
    // The query comes first and the kinds follow after commas: query "q" with kinds "a" and "b"
    // reads "q, a, b".
    std::string how;
    if (k.row.contains("query")) how = k.row["query"].get<std::string>();
    if (k.row.contains("kinds"))
        for (const Json& kind : k.row["kinds"]) how += ", " + kind.get<std::string>();
    *search = Lower(k.db + " " + KeyText(k.key) + " " + name + " " + meaning);
    // A div acting as a button needs the tabindex to take the keyboard focus. aria-expanded starts
    // as false to agree with the hidden body that ReportPage puts after it.
    std::string s =
        "<div class=\"head\" role=\"button\" tabindex=\"0\" aria-expanded=\"false\"><code>" +
        KeyText(k.key) + "</code>";
    if (!name.empty()) s += "<span class=\"name\">" + Escape(name) + "</span>";
    if (!meaning.empty()) s += "<span class=\"meaning\">" + Escape(meaning) + "</span>";
    if (!unit.empty()) s += "<span class=\"unit\">[" + Escape(unit) + "]</span>";
    if (!how.empty()) s += " <span class=\"note\">" + Escape(how) + "</span>";
    return s + "</div>";
}

// The name a data base is shown by: "Drv (drv)", "internal".
std::string DataBaseTitle(const std::string& keyword) {
    for (const DataBaseInfo& db : kvz::kDataBases)
        if (keyword == db.keyword) return std::string(db.name) + " (" + db.keyword + ")";
    return keyword;
}

// Sets the order of both the links and the sections. A row whose db is not in this list would be
// counted in the total but shown nowhere, so a new kind of KeyRow::db must be added here.
std::vector<std::string> DataBaseOrder() {
    std::vector<std::string> order;
    for (const DataBaseInfo& db : kvz::kDataBases) order.push_back(db.keyword);
    order.push_back("internal");
    return order;
}

constexpr uint64_t kContextLimit = 200000;
// Keys per chunk element in the index.
constexpr size_t kChunk = 200;

std::string PaperSection(const std::vector<report::PaperSize>& sizes, const std::string& why,
                         const std::vector<std::string>& unprintable) {
    std::string html = "<section id=\"paper\"><h2>Paper layouts</h2>";
    // why is written without a final full stop, as this line adds it. The return also skips the
    // list of unprintable sizes.
    if (sizes.empty()) return html + "<p class=\"note\">" + Escape(why) + ".</p></section>";
    // Collects the sheets of every size before drawing, because one scale has to fit the longest
    // of them; the pointers refer into sizes.
    std::vector<const Sheet*> all;
    for (const report::PaperSize& p : sizes)
        for (const Sheet& s : p.modes) all.push_back(&s);
    const double scale = report::ScaleFor(all);
    char scaleText[64];
    // Only the printed figure is rounded: a scale of 1.3468 reads "1.35", while the drawings use
    // the full value.
    std::snprintf(scaleText, sizeof scaleText, "%.2f", scale);
    html += "<p class=\"note\">Every sheet drawn to one scale (" + std::string(scaleText) +
            " px per mm): the sheet, its margins (shaded) and its printable area (blue). Point at "
            "a part for its dimensions in mm and inches.</p><div class=\"sizes\">";
    for (const report::PaperSize& p : sizes) {
        html += "<figure class=\"size\" data-size=\"" + Escape(p.name) + "\" id=\"size-" +
                Escape(p.name) + "\"><figcaption>" + Escape(p.label.empty() ? p.name : p.label) +
                "</figcaption><div class=\"modes\">";
        for (const Sheet& s : p.modes) {
            const std::string mode = s.modeName.empty() ? "normal" : s.modeName;
            html += "<div class=\"mode\" data-mode=\"" + Escape(mode) + "\"><div class=\"label\">" +
                    Escape(s.modeLabel.empty() ? "Normal" : s.modeLabel) + "</div>" +
                    report::SheetSvg(s, scale) + "</div>";
        }
        html += "</div></figure>";
    }
    html += "</div>";
    if (!unprintable.empty()) {
        std::string list;
        for (const std::string& u : unprintable) list += (list.empty() ? "" : ", ") + u;
        html += "<p class=\"note\" id=\"unprintable\">Listed without a printable area: " +
                Escape(list) + ".</p>";
    }
    return html + "</section>";
}

}  // namespace

std::string ReportPage(const Model& model) {
    std::string why;
    std::vector<std::string> unprintable;
    const std::vector<report::PaperSize> sizes = report::PaperSizes(model, &why, &unprintable);

    std::map<uint32_t, Json> answers;
    std::vector<uint32_t> answered;
    {
        // The survey lives only in this block; its keys and answers are copied out, so it is gone
        // before the page text is built.
        const AnswerSurvey survey(model);
        answered = survey.Keys();
        for (uint32_t key : answered) answers[key] = survey.Answers(key, kContextLimit);
    }
    const std::vector<KeyRow> rows = KeyRows(model, answered);
    std::map<std::string, std::vector<const KeyRow*>> byDb;
    // The map points into rows, which is const and therefore cannot reallocate while the pointers
    // are in use.
    for (const KeyRow& k : rows) byDb[k.db].push_back(&k);

    std::string index = "<section id=\"keys\"><h2>Data bases and keys</h2><p class=\"note\">" +
                        std::to_string(rows.size()) +
                        " keys. Open a key for its answers under each class of settings that its "
                        "selectors tell apart and for its decision tree, folded node by node.</p>"
                        "<p class=\"note\">";
    for (const std::string& db : DataBaseOrder())
        if (byDb.count(db))
            index += "<a href=\"#db-" + db + "\">" + Escape(DataBaseTitle(db)) +
                     "</a>: " + std::to_string(byDb[db].size()) + " keys &nbsp; ";
    index += "</p>";
    for (const std::string& db : DataBaseOrder()) {
        if (!byDb.count(db)) continue;
        index +=
            "<section class=\"db\" id=\"db-" + db + "\"><h3>" + Escape(DataBaseTitle(db)) + "</h3>";
        // The rows in runs of kChunk, each of which the browser lays out
        // only when it comes into view.
        size_t inChunk = 0;
        for (const KeyRow* k : byDb[db]) {
            // The test sees the count before the increment and the next line the count after it.
            // Row 1 opens the first chunk; row 201 closes that one and opens the second.
            if (inChunk++ % kChunk == 0)
                index += inChunk == 1 ? "<div class=\"chunk\">" : "</div><div class=\"chunk\">";
            std::string search;
            const std::string summary = KeySummary(*k, &search);
            Json data = {{"tree", report::TreeJson(model.Image(), k->key, &model.Names())}};
            const auto a = answers.find(k->key);
            // Answers are null for an internal key and for one the survey did not return, which
            // keeps that apart from an empty list of answers.
            data["answers"] = a != answers.end() && k->db != "internal" ? a->second : Json();
            index += "<div class=\"key\" id=\"key-" + db + "-" + KeyText(k->key) + "\" data-db=\"" +
                     db + "\" data-key=\"" + KeyText(k->key) + "\" data-search=\"" +
                     Escape(search) + "\">" + summary +
                     "<div class=\"body\" hidden></div><script type=\"application/json\" "
                     "class=\"kd\">" +
                     report::ScriptJson(data) + "</script></div>\n";
        }
        // Closes the last chunk and the section. A chunk is certain to be open here, since data
        // bases without rows were skipped above.
        index += "</div></section>";
    }
    index += "</section>";

    const std::string title = "Model " + model.Name();
    const std::string body =
        "<header><h1>" + Escape(title) +
        "</h1><nav><a href=\"#keys\">Keys</a><a href=\"#paper\">Paper layouts</a></nav>"
        "<input type=\"search\" id=\"filter\" placeholder=\"filter keys: number, name, meaning\" "
        "aria-label=\"filter keys\"></header><main>" +
        PaperSection(sizes, why, unprintable) + index + "</main>";
    return report::Page(title, body);
}

int WriteReport(const std::string& path, const std::string& html, std::ostream& err) {
    // Only an ExportError becomes a message and the result 1; other exceptions pass on to the
    // caller.
    try {
        WriteWhole(path, html);
    } catch (const ExportError& e) {
        err << "kvzq: --html: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kvzq
