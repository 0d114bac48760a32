// SPDX-License-Identifier: MIT
// explain.cpp - the path of an answer, read from the events that the
// engine's own walk noted (engine/trace.h).  Nothing here walks the image:
// the image is only consulted to name the nodes that the events point at.
#include "engine/damage.h"
#include "engine/node_format.h"
#include "kvzq.h"
#include "node_sources.h"

namespace kvzq {

namespace {

using kvzc::NodeSourceText;

const char* StepName(uint32_t step) {
    switch (step) {
        case kvz::TRACE_ENTRY:
            return "entry";
        case kvz::TRACE_LEAF_PASSED:
            return "leaf passed";
        case kvz::TRACE_LEAF_ANSWERED:
            return "leaf answered";
        case kvz::TRACE_GUARD_TAKEN:
            return "guard taken";
        case kvz::TRACE_GUARD_SKIPPED:
            return "guard skipped";
        case kvz::TRACE_VALUE_READ:
            return "value read";
        case kvz::TRACE_CASE_CHOSEN:
            return "case chosen";
        case kvz::TRACE_NO_CASE:
            return "no case";
        case kvz::TRACE_SETTING_MISSING:
            return "setting missing";
        case kvz::TRACE_STRING_MISSING:
            return "string missing";
        case kvz::TRACE_VALUE_NAME:
            return "value name";
        case kvz::TRACE_NO_PRINTER:
            return "no printer";
        case kvz::TRACE_NO_NUMBER:
            return "no number";
        case kvz::TRACE_FAILED:
            return "failed";
        case kvz::TRACE_DAMAGE:
            return "damage";
        default:
            return "step";
    }
}

// Names the settings, values and keys that the steps show, in the names of
// the data base whose tree holds each node: the key-8 walk of a printer-data
// switch reads Root's setting 0 whatever data base asked.  Without metadata
// it names nothing, and every text is the one without names.
class Namer {
  public:
    Namer(const kvz::DataImage& image, const Metadata* names, std::string requestDb)
        : image_(image), names_(names), requestDb_(std::move(requestDb)) {
        if (names_ == nullptr) return;
        owner_.assign(image.nodeCount, kvz::kNoNodeIndex);
        scope_.assign(image.nodeCount, "");
        for (uint32_t i = 0; image.nodes && i < image.nodeCount; ++i) {
            const kvz::DbNode n = image.nodes[i];
            const uint32_t kind = kvz::NodeKindOf(n);
            if (kvz::ClassOf(kind) == kvz::NodeClass::FILTER) {
                for (uint32_t c = 0; c < kvz::ChildCount(n); ++c)
                    if (kvz::FirstNode(n) + c < image.nodeCount) owner_[kvz::FirstNode(n) + c] = i;
            } else if (kvz::IsSwitchKind(kind)) {
                const kvz::CaseRun run = kvz::CaseRunOf(image.nodes, image.nodeCount, i);
                for (uint32_t c = 0; run.valid && c < run.count; ++c)
                    if (run.first + c < image.nodeCount) owner_[run.first + c] = i;
            }
        }
        // Node 0 is the group over every tree (key 0x5008's root): the
        // fragments it answers are reached from the component sets instead.
        for (uint32_t r = 0; image.rootKeys && image.rootNodes && r < image.rootCount; ++r)
            if (image.rootNodes[r] != 0)
                Mark(image.rootNodes[r], NameScopeOfKey(image.rootKeys[r]));
        const kvz::ComponentTable& t = image.components;
        for (uint32_t c = 0; t.componentNodes && c < t.componentNodeCount; ++c)
            Mark(t.componentNodes[c], "drv");
    }

    bool Names() const { return names_ != nullptr; }

    // The data base whose names node's selectors use.
    std::string ScopeAt(uint32_t node) const {
        return node < scope_.size() && !scope_[node].empty() ? scope_[node] : requestDb_;
    }
    // The switch of a case node, the filter of a guarded group.
    uint32_t Owner(uint32_t node) const {
        return node < owner_.size() ? owner_[node] : kvz::kNoNodeIndex;
    }

    const SettingMeta* Setting(uint32_t node, uint32_t index) const {
        return names_ ? names_->Setting(ScopeAt(node), index) : nullptr;
    }
    const StringMeta* String(uint32_t node, uint32_t index) const {
        return names_ ? names_->String(ScopeAt(node), index) : nullptr;
    }
    // "setting 28 paper_size", "string 1 pair_code"
    std::string SettingText(uint32_t node, uint32_t index) const {
        const SettingMeta* s = Setting(node, index);
        return "setting " + std::to_string(index) + (s ? " " + s->name : "");
    }
    std::string StringText(uint32_t node, uint32_t index) const {
        const StringMeta* s = String(node, index);
        return "string " + std::to_string(index) + (s ? " " + s->name : "");
    }
    // "9 (A4)"
    static std::string ValueText(const SettingMeta* s, int64_t value) {
        const ValueMeta* v = s && value >= INT32_MIN && value <= INT32_MAX
                                 ? ValueByNumber(*s, static_cast<int32_t>(value))
                                 : nullptr;
        return std::to_string(value) + (v ? " (" + v->name + ")" : "");
    }
    std::string ValueName(const SettingMeta* s, int64_t value) const {
        const ValueMeta* v = s && value >= INT32_MIN && value <= INT32_MAX
                                 ? ValueByNumber(*s, static_cast<int32_t>(value))
                                 : nullptr;
        return v ? v->name : "";
    }
    std::string KeyName(uint32_t key) const {
        const KeyMeta* k = names_ ? names_->Key(NameScopeOfKey(key), key) : nullptr;
        return k ? k->name : "";
    }
    std::string KeyText(uint32_t key) const {
        const std::string name = KeyName(key);
        return kvzq::KeyText(key) + (name.empty() ? "" : " " + name);
    }
    // A printer-data switch's value-name number, as Root's setting 0 names it.
    std::string ValueNameOf(uint32_t number) const {
        const SettingMeta* s = names_ ? names_->Setting("root", 0) : nullptr;
        return ValueName(s, number);
    }

    std::string Summary(uint32_t node) const {
        if (names_ == nullptr) return NodeSummary(image_, node);
        SummaryNames n;
        n.setting = [&](uint32_t i) {
            const SettingMeta* s = Setting(node, i);
            return s ? s->name : "";
        };
        n.string = [&](uint32_t i) {
            const StringMeta* s = String(node, i);
            return s ? s->name : "";
        };
        n.valueName = [&](uint32_t v) { return ValueNameOf(v); };
        n.key = [&](uint32_t k) { return KeyName(k); };
        return NodeSummary(image_, node, &n);
    }

    // What a switch reads, in words.
    std::string SwitchSource(uint32_t index) const {
        if (index >= image_.nodeCount) return "a switch";
        const kvz::DbNode n = image_.nodes[index];
        const uint32_t sel = kvz::SelectorIndex(n);
        switch (kvz::NodeKindOf(n)) {
            case kvz::NK_SWITCH_SETTING:
                return SettingText(index, sel);
            case kvz::NK_SWITCH_MASKED:
                return SettingText(index, sel) + " under its mask";
            case kvz::NK_SWITCH_STRING:
                return StringText(index, sel);
            case kvz::NK_SWITCH_PRINTER_DATA: {
                const std::string name = ValueNameOf(sel);
                return "printer data (value name " + std::to_string(sel) +
                       (name.empty() ? "" : " " + name) + ")";
            }
            case kvz::NK_SWITCH_LOCALE:
                return "the locale country code";
            case kvz::NK_SETTING_FILTER:
                return SettingText(index, sel);
            default:
                return KindName(kvz::NodeKindOf(n));
        }
    }

    // The numeric setting that a switch's or filter's values belong to.
    const SettingMeta* SelectorSetting(uint32_t selector) const {
        if (names_ == nullptr || selector >= image_.nodeCount) return nullptr;
        const kvz::DbNode n = image_.nodes[selector];
        if (kvz::SelectorOf(kvz::NodeKindOf(n)) != kvz::SelectorSource::SETTING) return nullptr;
        return Setting(selector, kvz::SelectorIndex(n));
    }

    std::string CaseText(uint32_t index) const {
        if (index >= image_.nodeCount) return "case";
        const kvz::DbNode c = image_.nodes[index];
        switch (kvz::NodeKindOf(c)) {
            case kvz::NK_CASE:
                return "case " + ValueText(SelectorSetting(Owner(index)), kvz::ArgWhole(c));
            case kvz::NK_DEFAULT_CASE:
                return "default";
            case kvz::NK_RANGE_CASE:
                if (image_.int32Pool && c.arg + 1 < image_.int32Count)
                    return "range " + std::to_string(image_.int32Pool[c.arg]) + " to " +
                           std::to_string(image_.int32Pool[c.arg + 1]);
                return "range";
            case kvz::NK_STRING_CASE: {
                std::string label;
                if (c.arg < image_.nodeCount && image_.stringPool) {
                    const kvz::DbNode s = image_.nodes[c.arg];
                    const uint32_t at = kvz::PoolOffset(s), len = kvz::ElementCount(s);
                    if (at + len <= image_.stringPoolSize)
                        label.assign(reinterpret_cast<const char*>(image_.stringPool.get()) + at,
                                     len);
                }
                std::string name;
                const uint32_t sw = Owner(index);
                if (names_ && sw < image_.nodeCount)
                    if (const StringMeta* s = String(sw, kvz::SelectorIndex(image_.nodes[sw])))
                        if (const StringValueMeta* v = StringValueByText(*s, label))
                            name = " (" + v->name + ")";
                return "case \"" + label + "\"" + name;
            }
            default:
                return KindName(kvz::NodeKindOf(c));
        }
    }

    // The cases of the switch at index, as a short list.
    std::string CaseList(uint32_t index) const {
        const kvz::CaseRun run = kvz::CaseRunOf(image_.nodes, image_.nodeCount, index);
        if (!run.valid || run.count == 0) return "";
        constexpr uint32_t kShown = 8;
        std::string list;
        for (uint32_t i = 0; i < run.count && i < kShown; ++i)
            list += (i == 0 ? "" : ", ") + CaseText(run.first + i);
        if (run.count > kShown) list += ", ... " + std::to_string(run.count - kShown) + " more";
        return " (its cases: " + list + ")";
    }

  private:
    void Mark(uint32_t from, const std::string& db) {
        std::vector<uint32_t> stack = {from};
        while (!stack.empty()) {
            const uint32_t at = stack.back();
            stack.pop_back();
            if (at >= image_.nodeCount || !scope_[at].empty()) continue;
            scope_[at] = db;
            const kvz::DbNode n = image_.nodes[at];
            const uint32_t kind = kvz::NodeKindOf(n);
            if (kvz::HasChildren(kind)) {
                for (uint32_t c = 0; c < kvz::ChildCount(n); ++c)
                    stack.push_back(kvz::FirstNode(n) + c);
            } else if (kvz::IsSwitchKind(kind)) {
                const kvz::CaseRun run = kvz::CaseRunOf(image_.nodes, image_.nodeCount, at);
                for (uint32_t c = 0; run.valid && c < run.count; ++c) {
                    if (run.first + c >= image_.nodeCount) continue;
                    scope_[run.first + c] = db;
                    stack.push_back(kvz::FirstNode(image_.nodes[run.first + c]));
                }
            }
        }
    }

    const kvz::DataImage& image_;
    const Metadata* names_;
    std::string requestDb_;
    std::vector<uint32_t> owner_;
    std::vector<std::string> scope_;
};

// The hint of FailureHint, in the namer's names.
std::string Hint(const kvz::DataImage& image, const Request& request, int32_t result,
                 const TraceLog& trace, const Namer& namer) {
    const size_t settingCount = SettingsOf(request).size();
    const std::vector<std::string> strings = StringsOf(request);
    const size_t stringCount = strings.size();
    // The last event that can end a walk without an answer tells why; for
    // a Drv query it is the stage that failed, since a failure ends it.
    const std::vector<kvz::TraceEvent>& events = trace.events;
    for (size_t at = events.size(); at-- > 0;) {
        const kvz::TraceEvent& e = events[at];
        switch (e.step) {
            case kvz::TRACE_SETTING_MISSING: {
                if (result != DB_NO_SETTING) break;
                const SettingMeta* s = namer.Setting(e.node, e.detail);
                return namer.SettingText(e.node, e.detail) + " is missing: the request holds " +
                       std::to_string(settingCount) + " numeric settings (give it with -s " +
                       (s ? s->name : std::to_string(e.detail)) + "=VALUE)";
            }
            case kvz::TRACE_STRING_MISSING: {
                if (result != DB_NO_STRING_SETTING) break;
                const StringMeta* s = namer.String(e.node, e.detail);
                return namer.StringText(e.node, e.detail) + " is missing: the request holds " +
                       std::to_string(stringCount) + " string settings (give it with -t " +
                       (s ? s->name : std::to_string(e.detail)) + "=TEXT)";
            }
            case kvz::TRACE_NO_PRINTER:
                if (result != DB_BAD_CONTEXT) break;
                return "the answer reads the printer's configuration data, and the request names "
                       "no printer (give one with --printer NAME)";
            case kvz::TRACE_NO_CASE: {
                if (result != DB_NOT_FOUND) break;
                // The value the switch read: a string setting's text from the
                // request, a number from the switch's step just before.
                std::string value;
                const kvz::DbNode sw =
                    e.node < image.nodeCount ? image.nodes[e.node] : kvz::DbNode{0, 0};
                if (kvz::SelectorOf(kvz::NodeKindOf(sw)) == kvz::SelectorSource::STRING_SETTING) {
                    const uint32_t index = kvz::SelectorIndex(sw);
                    if (index < stringCount) value = " is \"" + strings[index] + "\", and it";
                } else {
                    for (size_t back = at; back-- > 0;) {
                        if (events[back].step == kvz::TRACE_VALUE_READ &&
                            events[back].node == e.node) {
                            value = " is " +
                                    Namer::ValueText(namer.SelectorSetting(e.node),
                                                     events[back].value) +
                                    ", and it";
                            break;
                        }
                    }
                }
                return namer.SwitchSource(e.node) + value + " matches no case of the switch " +
                       "at node " + std::to_string(e.node) + namer.CaseList(e.node);
            }
            case kvz::TRACE_NO_NUMBER:
                if (result != DB_NOT_FOUND) break;
                return "the printer holds no number under the value name that the switch at "
                       "node " +
                       std::to_string(e.node) + " reads, and its last case is no default";
            default:
                break;
        }
    }
    return "";
}

// One step's sentence in the namer's names; named receives the names shown.
std::string StepText(const kvz::DataImage& image, const kvz::TraceEvent& e, const Namer& namer,
                     Json* named) {
    auto note = [&](const char* what, const std::string& name) {
        if (!name.empty()) (*named)[what] = name;
    };
    switch (e.step) {
        case kvz::TRACE_ENTRY: {
            const uint32_t key = static_cast<uint32_t>(e.value);
            note("key", namer.KeyName(key));
            return "key " + namer.KeyText(key) + " enters at node " + std::to_string(e.node) +
                   ", " + namer.Summary(e.node);
        }
        case kvz::TRACE_LEAF_PASSED:
            note("key", namer.KeyName(static_cast<uint32_t>(e.value)));
            return "passes over " + namer.Summary(e.node);
        case kvz::TRACE_LEAF_ANSWERED:
            note("key", namer.KeyName(static_cast<uint32_t>(e.value)));
            return "answers: " + namer.Summary(e.node);
        case kvz::TRACE_GUARD_TAKEN:
        case kvz::TRACE_GUARD_SKIPPED: {
            const uint32_t filter = namer.Owner(e.node);
            const SettingMeta* s = namer.SelectorSetting(filter);
            std::string setting = "setting";
            if (s != nullptr) {
                setting = namer.SettingText(filter, kvz::SelectorIndex(image.nodes[filter]));
                note("setting", s->name);
                note("guard", namer.ValueName(s, e.detail));
                note("value", namer.ValueName(s, e.value));
            }
            return std::string(e.step == kvz::TRACE_GUARD_TAKEN ? "takes" : "skips") +
                   " the group guarded by " + Namer::ValueText(s, e.detail) + ": " + setting +
                   " = " + Namer::ValueText(s, e.value);
        }
        case kvz::TRACE_VALUE_READ: {
            const SettingMeta* s = namer.SelectorSetting(e.node);
            if (s != nullptr) {
                note("setting", s->name);
                note("value", namer.ValueName(s, e.value));
            } else if (e.node < image.nodeCount &&
                       kvz::SelectorOf(kvz::NodeKindOf(image.nodes[e.node])) ==
                           kvz::SelectorSource::STRING_SETTING) {
                if (const StringMeta* t = namer.String(e.node, e.detail)) note("string", t->name);
            }
            return namer.SwitchSource(e.node) + " = " + Namer::ValueText(s, e.value);
        }
        case kvz::TRACE_CASE_CHOSEN: {
            const std::string text = namer.CaseText(e.node);
            if (namer.Names() && text != Namer(image, nullptr, "").CaseText(e.node)) {
                note("case", text);
                return "chooses " + text + ", position " + std::to_string(e.value) +
                       ", goes on at node " + std::to_string(e.detail);
            }
            return "chooses " + text + " (position " + std::to_string(e.value) +
                   "), goes on at node " + std::to_string(e.detail);
        }
        case kvz::TRACE_NO_CASE:
            return "no case of " + std::to_string(e.detail) + " on " + namer.SwitchSource(e.node) +
                   " is chosen";
        case kvz::TRACE_SETTING_MISSING:
            if (const SettingMeta* s = namer.Setting(e.node, e.detail)) note("setting", s->name);
            return "needs " + namer.SettingText(e.node, e.detail) + ", which the request lacks";
        case kvz::TRACE_STRING_MISSING:
            if (const StringMeta* s = namer.String(e.node, e.detail)) note("string", s->name);
            return "needs " + namer.StringText(e.node, e.detail) + ", which the request lacks";
        case kvz::TRACE_VALUE_NAME: {
            const std::string name = namer.ValueNameOf(e.detail);
            note("valueName", name);
            note("key", namer.KeyName(kvz::kValueNameKey));
            return "value name " + std::to_string(e.detail) +
                   (name.empty() ? "" : " (" + name + ")") + " looked up in key " +
                   namer.KeyText(kvz::kValueNameKey) + ": " + ResultName(e.value);
        }
        case kvz::TRACE_NO_PRINTER:
            return "printer data needed, but the request has no printer";
        case kvz::TRACE_NO_NUMBER:
            return "the printer holds no number under that value name";
        case kvz::TRACE_FAILED:
            return "fails with " + ResultName(e.value);
        case kvz::TRACE_DAMAGE: {
            // The engine's point that found the image damaged (the build
            // records these in every build type but Release).
            const char* file = kvz::DamageSourceFile(e.detail);
            return "damage seen at " + std::string(file != nullptr ? file : "an unknown file") +
                   ":" + std::to_string(e.value);
        }
        default:
            return "";
    }
}

}  // namespace

std::string FailureHint(const kvz::DataImage& image, const Request& request, int32_t result,
                        const TraceLog& trace, const Metadata* names) {
    // Only these results have a hint; the named form's table of every node's
    // owner is not built for the others (a whole pass over the image).
    if (result != DB_NO_SETTING && result != DB_NO_STRING_SETTING && result != DB_BAD_CONTEXT &&
        result != DB_NOT_FOUND) {
        return "";
    }
    if (names == nullptr) return Hint(image, request, result, trace, Namer(image, nullptr, ""));
    return Hint(image, request, result, trace, Namer(image, names, request.db->keyword));
}

Json ExplainTrace(const kvz::DataImage& image, const Request& request, const TraceLog& trace,
                  const Metadata& names, const kvzc::NodeSources* sources) {
    const Namer plain(image, nullptr, "");
    const Namer named(image, &names, request.db->keyword);
    Json steps = Json::array();
    uint32_t depth = 1;  // of the step before: where a damage point was met
    for (const kvz::TraceEvent& e : trace.events) {
        if (e.step != kvz::TRACE_DAMAGE) depth = e.depth;
        Json s = {{"step", StepName(e.step)}, {"depth", depth}};
        if (e.node != kvz::kNoNodeIndex) {
            s["node"] = e.node;
            const std::string source = NodeSourceText(sources, e.node);
            if (!source.empty()) s["source"] = source;
        }
        switch (e.step) {
            case kvz::TRACE_ENTRY:
            case kvz::TRACE_LEAF_PASSED:
            case kvz::TRACE_LEAF_ANSWERED:
                s["key"] = KeyText(static_cast<uint32_t>(e.value));
                break;
            case kvz::TRACE_GUARD_TAKEN:
            case kvz::TRACE_GUARD_SKIPPED:
                s["value"] = e.value;
                s["guard"] = e.detail;
                break;
            case kvz::TRACE_VALUE_READ:
                s["value"] = e.value;
                s["index"] = e.detail;
                break;
            case kvz::TRACE_CASE_CHOSEN:
                s["position"] = e.value;
                s["target"] = e.detail;
                s["case"] = plain.CaseText(e.node);
                break;
            case kvz::TRACE_NO_CASE:
                s["cases"] = e.detail;
                break;
            case kvz::TRACE_SETTING_MISSING:
            case kvz::TRACE_STRING_MISSING:
                s["index"] = e.detail;
                break;
            case kvz::TRACE_VALUE_NAME:
                s["valueName"] = e.detail;
                s["result"] = ResultName(e.value);
                break;
            case kvz::TRACE_FAILED:
                s["result"] = ResultName(e.value);
                break;
            case kvz::TRACE_DAMAGE: {
                const char* file = kvz::DamageSourceFile(e.detail);
                s["file"] = file != nullptr ? file : "";
                s["line"] = e.value;
                break;
            }
            default:
                break;
        }
        Json ignored = Json::object();
        const std::string what = StepText(image, e, plain, &ignored);
        s["what"] = what;
        Json shown = Json::object();
        const std::string whatNamed = StepText(image, e, named, &shown);
        if (whatNamed != what) s["whatNamed"] = whatNamed;
        if (!shown.empty()) s["named"] = shown;
        steps.push_back(s);
    }
    return steps;
}

}  // namespace kvzq
