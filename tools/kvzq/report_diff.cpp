// SPDX-License-Identifier: MIT
// report_diff.cpp - kvzq diff OLD NEW --html FILE: the changes between two
// models as a report page (see report.h): each key that answers
// differently, where and old beside new, both models' decision trees of
// it, and each paper size whose sheet or printable area changed drawn with
// the old one over it.
#include <map>
#include <set>

#include "report.h"

namespace kvzq {

namespace {

using report::Escape;

// Builds the page that compares two models from a finished diff document. DiffReportPage writes
// the counts and calls KeyEntry for each entry of the document, then adds PaperChanges. The latter
// takes nothing from the document: it gathers the sheets of both models itself and pairs them by
// paper size and margin mode. The decision trees are read from the models too, so the two models
// passed in must be those that were compared, in the same order.
std::string SideBrief(const Json& side) {
    if (side.contains("answer")) return BriefAnswer(side["answer"]);
    // Without an answer the side is described by its result, followed by the hint if there is one:
    // result "x" with hint "y" reads "x: y".
    std::string s = side.value("result", "");
    if (side.contains("hint")) s += ": " + side["hint"].get<std::string>();
    return s;
}

// Exact comparison of the sheet and its printable area, from which the margins follow. Names and
// labels do not count, so a size that was merely relabelled is not reported as changed.
bool SameGeometry(const Sheet& a, const Sheet& b) {
    return a.width == b.width && a.length == b.length && a.areaLeft == b.areaLeft &&
           a.areaTop == b.areaTop && a.areaWidth == b.areaWidth && a.areaLength == b.areaLength;
}

// Renders one entry of the document's differences. The declaration is optional; db, key,
// differing, contexts and changes are read without a check and must be there.
std::string KeyEntry(const Json& e, const Model& oldModel, const Model& newModel) {
    const std::string db = e["db"].get<std::string>();
    const std::string key = e["key"].get<std::string>();
    std::string name, meaning;
    if (e.contains("declaration")) {
        name = e["declaration"].value("name", "");
        meaning = e["declaration"].value("meaning", "");
    }
    // Same fields in the same order and the same lower case as on the model's page, so that a
    // filter text finds a key on both.
    std::string search = db + " " + key + " " + name + " " + meaning;
    for (char& c : search)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The entry starts open, unlike on the model's page: the class, aria-expanded and the body
    // without a hidden attribute have to agree on that.
    std::string html = "<div class=\"key changed open\" id=\"key-" + Escape(db) + "-" +
                       Escape(key) + "\" data-db=\"" + Escape(db) + "\" data-key=\"" + Escape(key) +
                       "\" data-search=\"" + Escape(search) +
                       "\"><div class=\"head\" role=\"button\" tabindex=\"0\" "
                       "aria-expanded=\"true\"><code>" +
                       Escape(key) + "</code>";
    if (!name.empty()) html += "<span class=\"name\">" + Escape(name) + "</span>";
    if (!meaning.empty()) html += "<span class=\"meaning\">" + Escape(meaning) + "</span>";
    html += " <span class=\"note\">" + Escape(db) + ": " + e["differing"].dump() + " of " +
            e["contexts"].dump() + " contexts differ</span></div><div class=\"body\">";
    // One table per change: the places where it applies, then the old and the new side.
    for (const Json& c : e["changes"]) {
        html +=
            "<table class=\"answers change\"><tr><th>where</th><th class=\"old-side\">old</th>"
            "<th class=\"new-side\">new</th></tr><tr><td>";
        size_t shown = 0;
        for (const Json& w : c["where"]) {
            // At most 12 places are written out. Of 15, the first 12 appear and then "or 3 more";
            // exactly 12 end the loop without the note.
            if (shown == 12) {
                html += "<div class=\"note\">or " + std::to_string(c["where"].size() - shown) +
                        " more</div>";
                break;
            }
            // The count goes up after the test, so the first place gets no line break before it.
            html += (shown++ ? "<br>" : "") + Escape(w["text"].get<std::string>());
        }
        // When the change concerns one component, the sides are read from that component's
        // members, and both texts start with its number, such as "component 2: ".
        const bool part = c.contains("component");
        const std::string from = SideBrief(c[part ? "oldComponent" : "old"]);
        const std::string to = SideBrief(c[part ? "newComponent" : "new"]);
        const std::string what = part ? "component " + c["component"].dump() + ": " : "";
        html += "</td><td class=\"mono old-answer\">" + Escape(what + from) +
                "</td><td class=\"mono new-answer\">" + Escape(what + to) + "</td></tr>";
        // Some changes also carry their details, which become further rows of the same table.
        if (c.contains("changes"))
            for (const Json& p : c["changes"])
                html += "<tr class=\"part\"><td>" + Escape(p["what"].get<std::string>()) +
                        "</td><td class=\"mono\">" + Escape(p["old"].get<std::string>()) +
                        "</td><td class=\"mono\">" + Escape(p["new"].get<std::string>()) +
                        "</td></tr>";
        html += "</table>";
    }
    // Closes the body before the script, so the data sits beside it in the entry, as on the
    // model's page.
    html += "</div>";
    const uint32_t k = ParseKey(key);
    // Both trees go under "trees" with the name of their model, where the model's page has a
    // single "tree". A key that only one model holds gives an empty tree on the other side.
    const Json trees = {{"trees",
                         {{"old",
                           {{"name", oldModel.Name()},
                            {"tree", report::TreeJson(oldModel.Image(), k, &oldModel.Names())}}},
                          {"new",
                           {{"name", newModel.Name()},
                            {"tree", report::TreeJson(newModel.Image(), k, &newModel.Names())}}}}}};
    return html + "<script type=\"application/json\" class=\"kd\">" + report::ScriptJson(trees) +
           "</script></div>\n";
}

// The paper sizes whose sheet or area changed in some margin mode, drawn
// new over old; those added or removed, drawn as they are.
std::string PaperChanges(const Model& oldModel, const Model& newModel) {
    std::string oldWhy, newWhy;
    const std::vector<report::PaperSize> oldSizes = report::PaperSizes(oldModel, &oldWhy);
    const std::vector<report::PaperSize> newSizes = report::PaperSizes(newModel, &newWhy);
    std::string html = "<section id=\"paper\"><h2>Paper layouts that changed</h2>";
    // Only when neither model has sizes is there nothing to compare. If just one has them, they
    // all come out as added or removed.
    if (oldSizes.empty() && newSizes.empty())
        return html + "<p class=\"note\">" + Escape(newWhy) + ".</p></section>";
    // Finds the old sheet for a paper size and margin mode. The pointers refer into oldSizes,
    // which must stay unchanged until the figures are drawn.
    std::map<std::pair<int32_t, int32_t>, const Sheet*> oldSheets;
    for (const report::PaperSize& p : oldSizes)
        for (const Sheet& s : p.modes) oldSheets[{s.paperSize, s.marginMode}] = &s;
    // The sizes of the new model, kept to tell afterwards which old ones were removed.
    std::set<int32_t> newValues;
    std::vector<const Sheet*> all;
    for (const report::PaperSize& p : newSizes) {
        newValues.insert(p.paperSize);
        for (const Sheet& s : p.modes) all.push_back(&s);
    }
    // The old sheets count for the scale as well, or a removed or shrunken sheet could be drawn
    // larger than the limit.
    for (const auto& [at, s] : oldSheets) all.push_back(s);
    const double scale = report::ScaleFor(all);
    std::string figures;
    size_t changed = 0;
    // Draws one size from pairs of new and old sheet. Either may be null but not both: no old
    // sheet means an added mode, no new one a removed size.
    auto figure = [&](const report::PaperSize& p, const std::string& state,
                      const std::vector<std::pair<const Sheet*, const Sheet*>>& modes) {
        ++changed;
        figures += "<figure class=\"size " + state + "\" data-size=\"" + Escape(p.name) +
                   "\" id=\"size-" + Escape(p.name) + "\"><figcaption>" +
                   Escape(p.label.empty() ? p.name : p.label) + " <span class=\"note\">" + state +
                   "</span></figcaption><div class=\"modes\">";
        for (const auto& [now, before] : modes) {
            // A removed sheet is drawn from its old data as the main picture, so it is not passed
            // again as the outline beneath.
            const Sheet& s = now != nullptr ? *now : *before;
            const std::string mode = s.modeName.empty() ? "normal" : s.modeName;
            // A size is drawn with all its new modes once one of them differs, so those that
            // stayed the same are marked as unchanged.
            figures +=
                "<div class=\"mode\" data-mode=\"" + Escape(mode) + "\"><div class=\"label\">" +
                Escape(s.modeLabel.empty() ? "Normal" : s.modeLabel) +
                (now != nullptr && before != nullptr && SameGeometry(*now, *before) ? " (unchanged)"
                                                                                    : "") +
                "</div>" + report::SheetSvg(s, scale, now != nullptr ? before : nullptr) + "</div>";
        }
        figures += "</div></figure>";
    };
    for (const report::PaperSize& p : newSizes) {
        std::vector<std::pair<const Sheet*, const Sheet*>> modes;
        // One mode known to the old model is enough to clear added. A size whose normal sheet is
        // unchanged and whose borderless one is new thus counts as "changed", not "added".
        bool differs = false, added = true;
        for (const Sheet& s : p.modes) {
            const auto it = oldSheets.find({s.paperSize, s.marginMode});
            const Sheet* before = it != oldSheets.end() ? it->second : nullptr;
            if (before != nullptr) added = false;
            differs = differs || before == nullptr || !SameGeometry(s, *before);
            modes.emplace_back(&s, before);
        }
        if (differs) figure(p, added ? "added" : "changed", modes);
    }
    for (const report::PaperSize& p : oldSizes) {
        // Sizes that both models have were dealt with in the loop above.
        if (newValues.count(p.paperSize)) continue;
        std::vector<std::pair<const Sheet*, const Sheet*>> modes;
        for (const Sheet& s : p.modes) modes.emplace_back(nullptr, &s);
        figure(p, "removed", modes);
    }
    // changed counts the figures drawn, including added and removed sizes, so zero means that no
    // figure was written.
    if (changed == 0) return html + "<p class=\"note\">No paper layout changed.</p></section>";
    return html +
           "<p class=\"note legend\"><span class=\"old-side\">old: dashed</span>"
           "<span class=\"new-side\">new: filled</span> drawn to one scale; point at a part for "
           "its dimensions.</p><div class=\"sizes\">" +
           figures + "</div></section>";
}

}  // namespace

// The document must hold keys, contexts, differing and differences; the entries appear in the
// order it gives them.
std::string DiffReportPage(const Json& diff, const Model& oldModel, const Model& newModel) {
    const std::string title = "Changes " + oldModel.Name() + " → " + newModel.Name();
    std::string keys =
        "<section id=\"keys\"><h2>Keys that answer differently</h2><p class=\"note\">" +
        diff["keys"].dump() + " keys compared, " + diff["contexts"].dump() +
        " contexts asked of both, " + diff["differing"].dump() +
        (diff["differing"] == 1 ? " key differs" : " keys differ") + ".</p>";
    // With no differences the section consists of the heading and the counts alone.
    for (const Json& e : diff["differences"]) keys += KeyEntry(e, oldModel, newModel);
    keys += "</section>";
    const std::string body =
        "<header><h1>" + Escape(title) +
        "</h1><nav><a href=\"#keys\">Keys</a><a href=\"#paper\">Paper layouts</a></nav>"
        "<input type=\"search\" id=\"filter\" placeholder=\"filter keys: number, name, meaning\" "
        "aria-label=\"filter keys\"></header><main>" +
        keys + PaperChanges(oldModel, newModel) + "</main>";
    return report::Page(title, body);
}

}  // namespace kvzq
