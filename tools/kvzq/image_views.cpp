// SPDX-License-Identifier: MIT
// image_views.cpp - the built-in image as a reader sees it: its keys with
// what each needs (the image compiler's own analysis), a key's decision tree
// as indented text or Graphviz, and the values a setting is told apart by.
#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "api/access.h"
#include "engine/image_check.h"
#include "engine/node_format.h"
#include "image.h"
#include "keyspace.h"
#include "kvzq.h"
#include "reports.h"

namespace kvzq {

namespace {

// The case run of a switch: first index and count (none when a masked
// switch's mask node lies beyond the table).
std::pair<uint32_t, uint32_t> CaseRun(const kvz::DataImage& image, uint32_t index) {
    // Edges, TreeDocument and DistinguishedValues also test each index of the returned run against
    // nodeCount before they read a case node.
    const kvz::CaseRun run = kvz::CaseRunOf(image.nodes, image.nodeCount, index);
    return {run.first, run.count};
}

// The parent's kind and the child's class must both match: a guarded group counts as guarded only
// directly below a FILTER node. The range test stands before the node read, so a child index
// beyond the table gives false. Edges and TreeDocument label such an edge with the guard, and
// DistinguishedValues collects the guard's value.
bool IsGuardedChild(const kvz::DataImage& image, uint32_t kind, uint32_t child) {
    return kvz::ClassOf(kind) == kvz::NodeClass::FILTER && child < image.nodeCount &&
           kvz::ClassOf(kvz::NodeKindOf(image.nodes[child])) == kvz::NodeClass::GUARDED_GROUP;
}

// Escapes bytes into printable ASCII: quotes and backslashes get a backslash, a newline becomes
// \n, and other bytes outside 0x20..0x7E become \x and two hex digits. The bytes a, 0x0A, 0xE9
// thus give "a\n\xE9". The length comes from count alone, so a zero byte does not end the text but
// shows as \x00.
std::string Quoted(const uint8_t* bytes, size_t count) {
    std::string s = "\"";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else if (c == '\n') {
            s += "\\n";
        } else {
            char hex[8];
            // Two characters, two hex digits and the terminator take 5 of the 8 bytes.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s + "\"";
}

// A leaf's stored value, short.
std::string LeafValue(const kvz::DataImage& image, kvz::DbNode n) {
    // The result stays empty when the leaf's pool is absent or its run of elements ends past the
    // pool, and for kinds not handled below. NodeSummary takes an empty result to mean that there
    // is no value to append.
    const uint32_t kind = kvz::NodeKindOf(n);
    const uint32_t at = kvz::PoolOffset(n), count = kvz::ElementCount(n);
    constexpr uint32_t kShown = 8;
    std::string s;
    // Prints at most kShown elements, then the full count: ten elements give the first eight and
    // ", ... (10)". The getter receives an index into the pool, not into the leaf, because the
    // offset is already added.
    auto list = [&](auto get) {
        for (uint32_t i = 0; i < count && i < kShown; ++i)
            s += (i ? ", " : "") + std::to_string(get(at + i));
        if (count > kShown) s += ", ... (" + std::to_string(count) + ")";
    };
    switch (kind) {
        case kvz::NK_BYTES:
            // Up to 24 bytes are shown whole. Longer runs show the first 16 and the total, so 25
            // bytes end in " ... (25 bytes)".
            if (image.bytePool && at + count <= image.bytePoolSize)
                return count <= 24 ? HexBytes(image.bytePool + at, count)
                                   : HexBytes(image.bytePool + at, 16) + " ... (" +
                                         std::to_string(count) + " bytes)";
            break;
        case kvz::NK_TEXT:
            // The last counted byte is left out of the text. The test for zero keeps count - 1
            // from wrapping round to a huge unsigned length.
            if (image.bytePool && at + count <= image.bytePoolSize)
                return Quoted(image.bytePool + at, count ? count - 1 : 0);
            break;
        case kvz::NK_INT32:
            if (image.int32Pool && at + count <= image.int32Count)
                list([&](uint32_t i) { return image.int32Pool[i]; });
            break;
        case kvz::NK_SBYTE:
            if (image.bytePool && at + count <= image.bytePoolSize)
                list([&](uint32_t i) { return static_cast<int8_t>(image.bytePool[i]); });
            break;
        case kvz::NK_UBYTE:
            if (image.bytePool && at + count <= image.bytePoolSize)
                list([&](uint32_t i) { return image.bytePool[i]; });
            break;
        case kvz::NK_INT16:
            if (image.int16Pool && at + count <= image.int16Count)
                list([&](uint32_t i) { return static_cast<int16_t>(image.int16Pool[i]); });
            break;
        case kvz::NK_UINT16:
            if (image.int16Pool && at + count <= image.int16Count)
                list([&](uint32_t i) { return image.int16Pool[i]; });
            break;
        case kvz::NK_COMPUTED: {
            const char* name = kvzc::ComputedName(kvz::ComputedId(n));
            return name ? name : "computed " + std::to_string(kvz::ComputedId(n));
        }
        default:
            break;
    }
    return s;
}

// Gives the text that marks the edge from a switch to a case's target. Operands that lie outside
// their pool or table give a label with a question mark instead of being read, so a tree can still
// be drawn.
std::string CaseLabel(const kvz::DataImage& image, kvz::DbNode c) {
    switch (kvz::NodeKindOf(c)) {
        case kvz::NK_CASE:
            return std::to_string(kvz::ArgWhole(c));
        case kvz::NK_DEFAULT_CASE:
            return "default";
        case kvz::NK_RANGE_CASE:
            // The argument is an index into the int32 pool, where the low and the high bound stand
            // side by side. Testing the index of the second covers both; a pair 3, 7 gives "3..7".
            if (image.int32Pool && c.arg + 1 < image.int32Count)
                return std::to_string(image.int32Pool[c.arg]) + ".." +
                       std::to_string(image.int32Pool[c.arg + 1]);
            return "range ?";
        case kvz::NK_STRING_CASE:
            // The argument is the index of another node, whose offset and element count locate the
            // text in the string pool. Unlike a text leaf, this text is shown at its full counted
            // length.
            if (c.arg < image.nodeCount && image.stringPool) {
                const kvz::DbNode s = image.nodes[c.arg];
                const uint32_t at = kvz::PoolOffset(s), len = kvz::ElementCount(s);
                if (at + len <= image.stringPoolSize) return Quoted(image.stringPool + at, len);
            }
            return "\"?\"";
        default:
            return KindName(kvz::NodeKindOf(c));
    }
}

// The nodes where key's evaluation starts: its RootIndex entry, or for a
// component set its component nodes.
std::vector<uint32_t> StartNodes(const kvz::DataImage& image, uint32_t key, bool* components) {
    *components = false;
    // Only the low 16 bits of the key are compared, and each matching root entry is kept, so a key
    // may have several start nodes. Component sets are consulted only when the root index has no
    // entry for the key. An empty result means that the key was found in neither, or that its set
    // yielded no nodes.
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; image.rootKeys && i < image.rootCount; ++i)
        if (image.rootKeys[i] == (key & 0xFFFF)) starts.push_back(image.rootNodes[i]);
    const kvz::ComponentTable& t = image.components;
    if (starts.empty() && kvz::HasComponents(t)) {
        for (uint32_t s = 0; s < t.setCount; ++s) {
            if (t.setKeys[s] != (key & 0xFFFF)) continue;
            *components = true;
            // The starts array gives each set's first position in the shared componentNodes list,
            // and positions past the list's end are skipped.
            for (uint32_t c = 0; c < t.componentCounts[s]; ++c)
                if (t.componentStarts[s] + c < t.componentNodeCount)
                    starts.push_back(t.componentNodes[t.componentStarts[s] + c]);
        }
    }
    return starts;
}

// A number as the description writes it: decimal or 0x hexadecimal,
// optionally signed; hexadecimal from 0x80000000 to 0xFFFFFFFF is a bit
// pattern, as the compiler reads it.  None for a text that is not one or
// that does not fit 32 bits.
std::optional<int32_t> WrittenNumber(const std::string& text) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    const bool hex = text.size() > at + 2 && text[at] == '0' && (text[at + 1] | 0x20) == 'x';
    if (hex) at += 2;
    int64_t value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || end != last || error != std::errc()) return std::nullopt;
    if (hex && !negative && value <= 0xFFFFFFFFll) value = static_cast<int32_t>(value);
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// The label of case node caseIndex as the model's description writes it
// at the case's position ("0xD010", "0x80000001", "1..0x10"); empty when
// the model holds no text there, or the text there is a name or does not
// denote the case's value.
std::string WrittenCaseLabel(const kvz::DataImage& image, const Model& model, uint32_t caseIndex) {
    const kvzc::NodeSources* sources = model.Sources();
    if (sources == nullptr || caseIndex >= sources->nodeCount || caseIndex >= image.nodeCount)
        return "";
    const kvzc::NodeSource at = sources->nodes[caseIndex];
    if (at.file == 0 || at.file > sources->fileCount || at.line == 0 || at.column == 0) return "";
    const std::string* text = model.SourceText(sources->files[at.file - 1]);
    if (text == nullptr) return "";
    size_t start = 0;
    for (uint32_t line = 1; line < at.line && start != std::string::npos; ++line) {
        start = text->find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    const size_t eol = std::min(text->find('\n', start), text->size());
    if (start + at.column - 1 >= eol) return "";
    const std::string rest = text->substr(start + at.column - 1, eol - (start + at.column - 1));
    static const std::regex label(
        R"(^(-?(?:0[xX][0-9A-Fa-f]+|[0-9]+))(?:\s*\.\.\s*(-?(?:0[xX][0-9A-Fa-f]+|[0-9]+)))?)");
    std::smatch m;
    if (!std::regex_search(rest, m, label)) return "";
    const kvz::DbNode cs = image.nodes[caseIndex];
    const std::optional<int32_t> low = WrittenNumber(m[1].str());
    if (!low) return "";
    if (kvz::NodeKindOf(cs) == kvz::NK_CASE && !m[2].matched && *low == kvz::ArgWhole(cs))
        return m[1].str();
    if (kvz::NodeKindOf(cs) == kvz::NK_RANGE_CASE && m[2].matched && image.int32Pool &&
        cs.arg + 1 < image.int32Count) {
        const std::optional<int32_t> high = WrittenNumber(m[2].str());
        if (high && *low == image.int32Pool[cs.arg] && *high == image.int32Pool[cs.arg + 1])
            return m[1].str() + ".." + m[2].str();
    }
    return "";
}

// How a tree shows the label of case caseIndex of switch index: as the
// description writes it, with the name that the switch's setting declares
// for the value ("5 (borderless)"); the plain label without a model.
std::string ShownCaseLabel(const kvz::DataImage& image, const Model* model,
                           const std::string& scope, uint32_t index, uint32_t caseIndex) {
    const kvz::DbNode cs = image.nodes[caseIndex];
    const std::string plain = CaseLabel(image, cs);
    if (model == nullptr) return plain;
    const std::string written = WrittenCaseLabel(image, *model, caseIndex);
    std::string shown = written.empty() ? plain : written;
    const kvz::DbNode sw = image.nodes[index];
    if (kvz::NodeKindOf(cs) == kvz::NK_CASE &&
        kvz::SelectorOf(kvz::NodeKindOf(sw)) == kvz::SelectorSource::SETTING) {
        if (const SettingMeta* s = model->Names().Setting(scope, kvz::SelectorIndex(sw)))
            if (const ValueMeta* v = ValueByNumber(*s, kvz::ArgWhole(cs)))
                if (v->name != shown) shown += " (" + v->name + ")";
    }
    return shown;
}

// Calls visit(parent, child, edge label) for every edge below index, each
// node's edges once; case labels as ShownCaseLabel shows them.
void Edges(const kvz::DataImage& image, uint32_t index, std::set<uint32_t>& seen,
           const std::function<void(uint32_t, uint32_t, const std::string&)>& visit,
           const Model* model = nullptr, const std::string& scope = "") {
    if (index >= image.nodeCount || !seen.insert(index).second) return;
    const kvz::DbNode n = image.nodes[index];
    const uint32_t kind = kvz::NodeKindOf(n);
    if (kvz::HasChildren(kind)) {
        for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
            const uint32_t child = kvz::FirstNode(n) + c;
            if (child >= image.nodeCount) continue;
            const kvz::DbNode cn = image.nodes[child];
            std::string label;
            if (IsGuardedChild(image, kind, child))
                label = "guard " + std::to_string(kvz::GuardValue(cn));
            visit(index, child, label);
            Edges(image, child, seen, visit, model, scope);
        }
    } else if (kvz::IsSwitchKind(kind)) {
        auto [first, count] = CaseRun(image, index);
        for (uint32_t c = 0; c < count; ++c) {
            if (first + c >= image.nodeCount) continue;
            const kvz::DbNode cs = image.nodes[first + c];
            const uint32_t target = kvz::FirstNode(cs);
            visit(index, target, ShownCaseLabel(image, model, scope, index, first + c));
            Edges(image, target, seen, visit, model, scope);
        }
    }
}

}  // namespace

// Builds one line from the node's kind, then its guard, selector, mask and number of children or
// cases as they apply. Leaves return early with their key and value, as the fields read further
// down belong to the other kinds. The names are optional: with a null pointer, or with an empty
// function for one sort of number, the plain number is printed.
std::string NodeSummary(const kvz::DataImage& image, uint32_t index, const SummaryNames* names) {
    if (index >= image.nodeCount) return "node " + std::to_string(index);
    const kvz::DbNode n = image.nodes[index];
    const uint32_t kind = kvz::NodeKindOf(n);
    std::string s = KindName(kind);
    // " name" after a number that the model names.
    auto named = [&](const std::function<std::string(uint32_t)>& of, uint32_t number) {
        // The second test covers a single missing name function, since calling an empty
        // std::function would throw.
        if (names == nullptr || !of) return std::string();
        const std::string name = of(number);
        return name.empty() ? name : " " + name;
    };
    if (kvz::IsLeafKind(kind)) {
        s += " of key " + KeyText(kvz::LeafKey(n)) +
             named(names ? names->key : nullptr, kvz::LeafKey(n));
        const std::string v = LeafValue(image, n);
        if (!v.empty()) s += ": " + v;
        return s;
    }
    const std::string count = std::to_string(kvz::ArgLow(n));
    const uint32_t selector = kvz::SelectorIndex(n);
    const std::string sel = std::to_string(selector);
    if (kvz::ClassOf(kind) == kvz::NodeClass::GUARDED_GROUP)
        s += " guard " + std::to_string(kvz::GuardValue(n));
    switch (kvz::SelectorOf(kind)) {
        case kvz::SelectorSource::SETTING:
            s += " on setting " + sel + named(names ? names->setting : nullptr, selector);
            break;
        case kvz::SelectorSource::STRING_SETTING:
            s += " on string " + sel + named(names ? names->string : nullptr, selector);
            break;
        case kvz::SelectorSource::PRINTER_DATA:
            s += " on value name " + sel + named(names ? names->valueName : nullptr, selector);
            break;
        case kvz::SelectorSource::LOCALE:
            s += " on the country code";
            break;
        case kvz::SelectorSource::NONE:
            break;
    }
    // For these kinds FirstNode is the index of the mask's node and not of a child or case; the
    // mask is that node's argument. The question mark stays when the index lies beyond the table.
    if (kvz::KindInfo(kind).operand == kvz::OperandRole::MASK_NODE) {
        char mask[16] = "?";
        const uint32_t m = kvz::FirstNode(n);
        if (m < image.nodeCount) std::snprintf(mask, sizeof mask, "0x%X", image.nodes[m].arg);
        s += std::string(" & ") + mask;
    }
    if (kvz::HasChildren(kind)) return s + ", " + count + " children";
    if (kvz::IsSwitchKind(kind)) return s + ", " + count + " cases";
    return s;
}

// An index beyond the table yields an object with nothing but "node". The "key" member is set for
// leaves only, and TreeDocument relies on its presence to tell that the node exists and is a leaf.
Json NodeJson(const kvz::DataImage& image, uint32_t index) {
    Json j = {{"node", index}};
    if (index >= image.nodeCount) return j;
    const kvz::DbNode n = image.nodes[index];
    j["kind"] = KindName(kvz::NodeKindOf(n));
    j["summary"] = NodeSummary(image, index);
    if (kvz::IsLeafKind(kvz::NodeKindOf(n))) j["key"] = KeyText(kvz::LeafKey(n));
    return j;
}

Json TreeDocument(const kvz::DataImage& image, uint32_t key, const Model* model) {
    const std::string scope = NameScopeOfKey(key);
    bool components = false;
    const std::vector<uint32_t> starts = StartNodes(image, key, &components);
    std::set<uint32_t> expanded;
    std::function<Json(uint32_t, const std::string&)> build = [&](uint32_t index,
                                                                  const std::string& edge) {
        Json j = NodeJson(image, index);
        if (!edge.empty()) j["edge"] = edge;
        if (j.contains("key")) j["thisKey"] = kvz::LeafKey(image.nodes[index]) == (key & 0xFFFF);
        if (index >= image.nodeCount) return j;
        const kvz::DbNode n = image.nodes[index];
        const uint32_t kind = kvz::NodeKindOf(n);
        if (!kvz::HasChildren(kind) && !kvz::IsSwitchKind(kind)) return j;
        if (!expanded.insert(index).second) {
            j["shared"] = true;  // shown in full where it first appears
            return j;
        }
        Json below = Json::array();
        if (kvz::HasChildren(kind)) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                const uint32_t child = kvz::FirstNode(n) + c;
                std::string label;
                if (IsGuardedChild(image, kind, child))
                    label = "guard " + std::to_string(kvz::GuardValue(image.nodes[child]));
                below.push_back(build(child, label));
            }
        } else {
            auto [first, count] = CaseRun(image, index);
            for (uint32_t c = 0; c < count && first + c < image.nodeCount; ++c) {
                const kvz::DbNode cs = image.nodes[first + c];
                Json child = build(kvz::FirstNode(cs), CaseLabel(image, cs));
                // The label as the description writes it, beside the plain one.
                const std::string shown = ShownCaseLabel(image, model, scope, index, first + c);
                if (shown != child["edge"]) child["caseLabel"] = shown;
                below.push_back(child);
            }
        }
        j["children"] = below;
        return j;
    };
    Json doc = {{"key", KeyText(key)}};
    if (starts.empty()) return doc;
    doc["from"] = components ? "component set" : "root index";
    Json roots = Json::array();
    for (uint32_t s : starts) roots.push_back(build(s, ""));
    doc["roots"] = roots;
    return doc;
}

std::string TreeDot(const kvz::DataImage& image, uint32_t key, const Model* model) {
    bool components = false;
    const std::vector<uint32_t> starts = StartNodes(image, key, &components);
    std::ostringstream out;
    auto escape = [](const std::string& s) {
        std::string e;
        for (char c : s) {
            if (c == '"' || c == '\\') e += '\\';
            e += c;
        }
        return e;
    };
    std::set<uint32_t> nodes;
    std::ostringstream edges;
    std::set<uint32_t> seen;
    for (uint32_t s : starts) {
        nodes.insert(s);
        Edges(
            image, s, seen,
            [&](uint32_t from, uint32_t to, const std::string& label) {
                nodes.insert(to);
                edges << "  n" << from << " -> n" << to;
                if (!label.empty()) edges << " [label=\"" << escape(label) << "\"]";
                edges << ";\n";
            },
            model, NameScopeOfKey(key));
    }
    out << "digraph \"key " << KeyText(key) << "\" {\n"
        << "  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
        << "  edge [fontname=\"Helvetica\", fontsize=9];\n";
    for (uint32_t i : nodes) {
        if (i >= image.nodeCount) continue;
        const kvz::DbNode n = image.nodes[i];
        const uint32_t kind = kvz::NodeKindOf(n);
        std::string style;
        if (kvz::IsLeafKind(kind))
            style =
                kvz::LeafKey(n) == (key & 0xFFFF)
                    ? ", style=\"rounded,filled\", fillcolor=\"#cfe8cf\""
                    : ", style=\"rounded,filled\", fillcolor=\"#eeeeee\", fontcolor=\"#777777\"";
        else if (kvz::IsSwitchKind(kind) || kvz::ClassOf(kind) == kvz::NodeClass::FILTER)
            style = ", shape=diamond, style=filled, fillcolor=\"#fff2cc\"";
        out << "  n" << i << " [label=\"" << i << ": " << escape(NodeSummary(image, i)) << "\""
            << style << "];\n";
    }
    out << edges.str() << "}\n";
    return out.str();
}

// Joins three sources by key: the needs analysis for keys and component sets, a scan of the leaves
// for the kinds that carry each key, and a trial read for the form of the query. A null only lists
// the keys of all databases; otherwise the others are left out.
Json KeysDocument(const kvz::DataImage& image, const DataBaseInfo* only, const Metadata& names) {
    const kvzc::Image copy = kvzc::ImageFromDataImage(image);
    const kvzc::NeedsAnalysis needs = kvzc::AnalyseNeeds(copy);
    // Both maps point into needs, which therefore has to stay alive and unchanged until the rows
    // are built.
    std::map<uint32_t, const kvzc::KeyNeeds*> byKey;
    for (const kvzc::KeyNeeds& k : needs.keys) byKey[k.key] = &k;
    std::map<uint32_t, const kvzc::KeyNeeds*> bySet;
    for (const kvzc::KeyNeeds& k : needs.componentSets) bySet[k.key] = &k;
    // The kinds of the leaves that carry each key.
    std::map<uint32_t, std::set<std::string>> kinds;
    for (uint32_t i = 0; image.nodes && i < image.nodeCount; ++i) {
        const kvz::DbNode n = image.nodes[i];
        if (!kvz::IsLeafKind(kvz::NodeKindOf(n))) continue;
        if (kvz::LeafKey(n) == 0) continue;  // a string node of a string case, not a leaf
        std::string name = KindName(kvz::NodeKindOf(n));
        if (kvz::NodeKindOf(n) == kvz::NK_COMPUTED) {
            const char* cv = kvzc::ComputedName(kvz::ComputedId(n));
            name = cv ? cv : "computed " + std::to_string(kvz::ComputedId(n));
        }
        kinds[kvz::LeafKey(n)].insert(name);
    }
    std::set<uint32_t> all;
    for (const auto& [k, v] : byKey) all.insert(k);
    for (const auto& [k, v] : bySet) all.insert(k);
    Json rows = Json::array();
    for (uint32_t key : all) {
        const DataBaseInfo* db = DataBaseOfKey(key);
        // The databases are compared by address, so only has to point to the same object that
        // DataBaseOfKey returns.
        if (only && db != only) continue;
        Json row = {{"key", KeyText(key)}, {"db", db ? db->keyword : "internal"}};
        // The trial read is made with its last two arguments empty, and only its "form" is used. A
        // key without a database is tried with database number 0 and listed as "internal".
        const Json probe = DecodeAnswer(image, db ? static_cast<uint32_t>(db->id) : 0, key, {}, {});
        std::string query = "plain read";
        if (db && db->id == kvz::DB_ID_DRV && probe.value("form", "") != "bytes")
            query = probe.value("form", "plain read");
        // This comes last so that it overrides whatever the trial read suggested. The needs below
        // follow the same precedence: a key found in both maps takes those of its component set.
        if (bySet.count(key)) query = "component set";
        row["query"] = query;
        Json k = Json::array();
        // Indexing creates an empty set for a key that no leaf carries, so its row gets an empty
        // list of kinds.
        for (const std::string& s : kinds[key]) k.push_back(s);
        row["kinds"] = k;
        const kvzc::KeyNeeds* n = bySet.count(key) ? bySet[key] : byKey[key];
        row["settings"] = n->settings;
        row["strings"] = n->strings;
        row["valueNames"] = n->valueNames;
        row["settingCount"] = n->SettingCount();
        row["stringCount"] = n->StringCount();
        rows.push_back(row);
    }
    Json doc = {{"db", only ? only->name : "all"}, {"keys", rows}};
    // Runs once the document is complete, since it works on the finished rows.
    NameKeys(doc, names);
    return doc;
}

Json CheckDocument(const kvz::DataImage& image, const std::string& name) {
    const kvz::ImageCheck check = kvz::CheckDataImage(&image);
    Json doc = {{"image", name},
                {"holds", check.result == DB_OK},
                {"result", ResultName(check.result)},
                {"nodes", image.nodeCount},
                {"keys", image.rootCount}};
    if (check.result != DB_OK) {
        // The first call, without a buffer, gives the length of the text, which sizes the string.
        // The second fills it; the capacity is one more than size() because the string's storage
        // also has room for the terminator.
        std::string text(kvz::DescribeImageFault(check, nullptr, 0), '\0');
        kvz::DescribeImageFault(check, text.data(), static_cast<uint32_t>(text.size() + 1));
        doc["fault"] = text;
    }
    return doc;
}

// Expects a document from CheckDocument: "fault" is read only when "holds" is false, which is
// exactly when that function sets it. The name "built-in" is matched literally to choose the
// wording.
std::string CheckText(const Json& doc) {
    const std::string counts = std::to_string(doc["nodes"].get<uint32_t>()) + " nodes, " +
                               std::to_string(doc["keys"].get<uint32_t>()) + " keys";
    const std::string name = doc["image"].get<std::string>();
    const std::string whose = name == "built-in" ? "the built-in image" : "the image of " + name;
    if (doc["holds"].get<bool>()) return whose + " holds: " + counts + " checked\n";
    return whose + " is damaged (" + counts + "): " + doc["fault"].get<std::string>() + "\n";
}

std::optional<std::vector<uint32_t>> SettingsRead(const kvz::DataImage& image, uint32_t key) {
    const kvzc::Image copy = kvzc::ImageFromDataImage(image);
    const kvzc::NeedsAnalysis needs = kvzc::AnalyseNeeds(copy);
    const kvzc::KeyNeeds* found = nullptr;
    for (const auto* list : {&needs.keys, &needs.componentSets})
        for (const kvzc::KeyNeeds& k : *list)
            if (k.key == (key & 0xFFFF)) found = &k;
    std::set<uint32_t> read;
    if (found != nullptr) read.insert(found->settings.begin(), found->settings.end());
    // Key 0x101E's query picks its print-mode row by settings.
    if ((key & 0xFFFF) == 0x101E && kvz::HasPrintModes(image.printModes))
        read.insert({4, 9, 5, 8, 6, 81});
    else if (found == nullptr)
        return std::nullopt;
    return std::vector<uint32_t>(read.begin(), read.end());
}

std::string NeverReadMessage(const Request& request, uint32_t index,
                             const std::vector<uint32_t>& read, const Metadata& names) {
    const std::string db = request.db->keyword;
    auto setting = [&](uint32_t i) {
        const SettingMeta* s = names.Setting(db, i);
        return std::to_string(i) + (s != nullptr ? " " + s->name : "");
    };
    std::string key = "key " + KeyText(request.key);
    if (const KeyMeta* k = names.Key(db, request.key)) key += " " + k->name;
    const std::string swept = "setting " + setting(index);
    if (read.empty())
        return key + " reads no setting, so every value of " + swept +
               " gives it the same answer: nothing to sweep";
    std::string list;
    for (size_t i = 0; i < read.size(); ++i)
        list += (i == 0 ? "" : i + 1 == read.size() ? " and " : ", ") + setting(read[i]);
    return key + " never reads " + swept + ", so every value gives it the same answer: it reads " +
           (read.size() == 1 ? "setting " : "settings ") + list;
}

// Walks the key's tree and gathers the values of setting index that guards and cases name, then
// looks for one further value that none of them covers. Trying the gathered values and that extra
// one reaches the named branches as well as what is left for all other values. The values come out
// ascending and without duplicates.
SweepValues DistinguishedValues(const kvz::DataImage& image, uint32_t key, uint32_t index) {
    bool components = false;
    std::set<int32_t> values;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::set<uint32_t> seen;
    auto note = [&](uint32_t at) {
        if (at >= image.nodeCount) return;
        const kvz::DbNode n = image.nodes[at];
        const uint32_t kind = kvz::NodeKindOf(n);
        if (kvz::ClassOf(kind) == kvz::NodeClass::FILTER && kvz::SelectorIndex(n) == index) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                const uint32_t child = kvz::FirstNode(n) + c;
                if (IsGuardedChild(image, kind, child))
                    values.insert(static_cast<int32_t>(kvz::GuardValue(image.nodes[child])));
            }
        }
        if (kvz::IsSwitchKind(kind) && kvz::SelectorOf(kind) == kvz::SelectorSource::SETTING &&
            kvz::SelectorIndex(n) == index) {
            auto [first, count] = CaseRun(image, at);
            for (uint32_t c = 0; c < count && first + c < image.nodeCount; ++c) {
                const kvz::DbNode cs = image.nodes[first + c];
                // A default case adds nothing here, as it names no value; the extra value chosen
                // at the end stands for it.
                if (kvz::NodeKindOf(cs) == kvz::NK_CASE) values.insert(kvz::ArgWhole(cs));
                if (kvz::NodeKindOf(cs) == kvz::NK_RANGE_CASE && image.int32Pool &&
                    cs.arg + 1 < image.int32Count) {
                    // Both ends join the values to try, and the pair is kept as well so that
                    // values between them count as taken. For 3..7 the values 3 and 7 are listed,
                    // while 5 is only known to be covered.
                    const int32_t low = image.int32Pool[cs.arg], high = image.int32Pool[cs.arg + 1];
                    values.insert(low);
                    values.insert(high);
                    ranges.emplace_back(low, high);
                }
            }
        }
    };
    for (uint32_t s : StartNodes(image, key, &components)) {
        // The start node is noted separately because Edges passes on only the nodes below it.
        note(s);
        Edges(image, s, seen, [&](uint32_t, uint32_t to, const std::string&) { note(to); });
    }
    // For this key the print mode table also tells settings apart, outside the tree. The map ties
    // each setting index to its column in a row; an index without a column adds nothing.
    if ((key & 0xFFFF) == 0x101E && kvz::HasPrintModes(image.printModes)) {
        const kvz::PrintModeTable& t = image.printModes;
        for (uint32_t r = 0; r < t.selectorCount; ++r) {
            const kvz::PrintModeSelector& row = t.selectors[r];
            const std::map<uint32_t, int16_t> match = {{4, row.match4}, {9, row.match9},
                                                       {5, row.match5}, {8, row.match8},
                                                       {6, row.match6}, {81, row.match81}};
            auto it = match.find(index);
            if (it != match.end()) values.insert(it->second);
        }
    }
    SweepValues out{{values.begin(), values.end()}, std::nullopt};
    auto taken = [&](int64_t v) {
        if (values.count(static_cast<int32_t>(v))) return true;
        for (auto [low, high] : ranges)
            if (low <= v && v <= high) return true;
        return false;
    };
    // One above the largest value, computed in 64 bits so that INT32_MAX + 1 does not overflow.
    // Such a candidate is then refused by the range test, which stands before taken() and its
    // narrowing cast.
    const int64_t top = values.empty() ? 0 : int64_t{*values.rbegin()} + 1;
    // Zero is preferred, then the value above the largest, then -1. Values 1 and 2 give 0; values
    // 0 and 5 with the range 0..5 give 6; values 0 and INT32_MAX give -1. If none is free, other
    // stays empty.
    for (int64_t candidate : {int64_t{0}, top, int64_t{-1}}) {
        if (candidate <= INT32_MAX && !taken(candidate)) {
            out.other = static_cast<int32_t>(candidate);
            break;
        }
    }
    return out;
}

}  // namespace kvzq
