// SPDX-License-Identifier: MIT
// explain.cpp - the path of an answer, read from the events that the
// engine's own walk noted (engine/trace.h).  Nothing here walks the image:
// the image is only consulted to name the nodes that the events point at.
#include "engine/damage.h"
#include "engine/node_format.h"
#include "kvzq.h"
#include "node_sources.h"

namespace kvz {
const kvzc::NodeSources* BuiltinImageNodeSources();  // generated beside the image
}  // namespace kvz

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

// What a switch reads, in words.
std::string SwitchSource(const kvz::DataImage& image, uint32_t index) {
    if (index >= image.nodeCount) return "a switch";
    const kvz::DbNode n = image.nodes[index];
    const uint32_t sel = kvz::SelectorIndex(n);
    switch (kvz::NodeKindOf(n)) {
        case kvz::NK_SWITCH_SETTING:
            return "setting " + std::to_string(sel);
        case kvz::NK_SWITCH_MASKED:
            return "setting " + std::to_string(sel) + " under its mask";
        case kvz::NK_SWITCH_STRING:
            return "string " + std::to_string(sel);
        case kvz::NK_SWITCH_PRINTER_DATA:
            return "printer data (value name " + std::to_string(sel) + ")";
        case kvz::NK_SWITCH_LOCALE:
            return "the locale country code";
        case kvz::NK_SETTING_FILTER:
            return "setting " + std::to_string(sel);
        default:
            return KindName(kvz::NodeKindOf(n));
    }
}

std::string CaseText(const kvz::DataImage& image, uint32_t index) {
    if (index >= image.nodeCount) return "case";
    const kvz::DbNode c = image.nodes[index];
    switch (kvz::NodeKindOf(c)) {
        case kvz::NK_CASE:
            return "case " + std::to_string(kvz::ArgWhole(c));
        case kvz::NK_DEFAULT_CASE:
            return "default";
        case kvz::NK_RANGE_CASE:
            if (image.int32Pool && c.arg + 1 < image.int32Count)
                return "range " + std::to_string(image.int32Pool[c.arg]) + " to " +
                       std::to_string(image.int32Pool[c.arg + 1]);
            return "range";
        case kvz::NK_STRING_CASE: {
            std::string label;
            if (c.arg < image.nodeCount && image.stringPool) {
                const kvz::DbNode s = image.nodes[c.arg];
                const uint32_t at = kvz::PoolOffset(s), len = kvz::ElementCount(s);
                if (at + len <= image.stringPoolSize)
                    label.assign(reinterpret_cast<const char*>(image.stringPool) + at, len);
            }
            return "case \"" + label + "\"";
        }
        default:
            return KindName(kvz::NodeKindOf(c));
    }
}

// The cases of the switch at index, as a short list.
std::string CaseList(const kvz::DataImage& image, uint32_t index) {
    const kvz::CaseRun run = kvz::CaseRunOf(image.nodes, image.nodeCount, index);
    if (!run.valid || run.count == 0) return "";
    constexpr uint32_t kShown = 8;
    std::string list;
    for (uint32_t i = 0; i < run.count && i < kShown; ++i)
        list += (i == 0 ? "" : ", ") + CaseText(image, run.first + i);
    if (run.count > kShown) list += ", ... " + std::to_string(run.count - kShown) + " more";
    return " (its cases: " + list + ")";
}

}  // namespace

std::string FailureHint(const kvz::DataImage& image, const Request& request, int32_t result,
                        const TraceLog& trace) {
    const size_t settingCount = SettingsOf(request).size();
    const std::vector<std::string> strings = StringsOf(request);
    const size_t stringCount = strings.size();
    // The last event that can end a walk without an answer tells why; for
    // a Drv query it is the stage that failed, since a failure ends it.
    const std::vector<kvz::TraceEvent>& events = trace.events;
    for (size_t at = events.size(); at-- > 0;) {
        const kvz::TraceEvent& e = events[at];
        switch (e.step) {
            case kvz::TRACE_SETTING_MISSING:
                if (result != DB_NO_SETTING) break;
                return "setting " + std::to_string(e.detail) + " is missing: the request holds " +
                       std::to_string(settingCount) + " numeric settings (give it with -s " +
                       std::to_string(e.detail) + "=VALUE)";
            case kvz::TRACE_STRING_MISSING:
                if (result != DB_NO_STRING_SETTING) break;
                return "string " + std::to_string(e.detail) + " is missing: the request holds " +
                       std::to_string(stringCount) + " string settings (give it with -t " +
                       std::to_string(e.detail) + "=TEXT)";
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
                            value = " is " + std::to_string(events[back].value) + ", and it";
                            break;
                        }
                    }
                }
                return SwitchSource(image, e.node) + value + " matches no case of the switch " +
                       "at node " + std::to_string(e.node) + CaseList(image, e.node);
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

Json ExplainTrace(const kvz::DataImage& image, const Request& request, const TraceLog& trace) {
    (void)request;
    // Where the built-in image's nodes were written; another image's are
    // not known.
    const kvzc::NodeSources* sources =
        &image == kvz::BuiltinImage() ? kvz::BuiltinImageNodeSources() : nullptr;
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
        std::string what;
        switch (e.step) {
            case kvz::TRACE_ENTRY:
                s["key"] = KeyText(static_cast<uint32_t>(e.value));
                what = "key " + KeyText(static_cast<uint32_t>(e.value)) + " enters at node " +
                       std::to_string(e.node) + ", " + NodeSummary(image, e.node);
                break;
            case kvz::TRACE_LEAF_PASSED:
                s["key"] = KeyText(static_cast<uint32_t>(e.value));
                what = "passes over " + NodeSummary(image, e.node);
                break;
            case kvz::TRACE_LEAF_ANSWERED:
                s["key"] = KeyText(static_cast<uint32_t>(e.value));
                what = "answers: " + NodeSummary(image, e.node);
                break;
            case kvz::TRACE_GUARD_TAKEN:
            case kvz::TRACE_GUARD_SKIPPED:
                s["value"] = e.value;
                s["guard"] = e.detail;
                what = std::string(e.step == kvz::TRACE_GUARD_TAKEN ? "takes" : "skips") +
                       " the group guarded by " + std::to_string(e.detail) +
                       ": setting = " + std::to_string(e.value);
                break;
            case kvz::TRACE_VALUE_READ:
                s["value"] = e.value;
                s["index"] = e.detail;
                what = SwitchSource(image, e.node) + " = " + std::to_string(e.value);
                break;
            case kvz::TRACE_CASE_CHOSEN:
                s["position"] = e.value;
                s["target"] = e.detail;
                s["case"] = CaseText(image, e.node);
                what = "chooses " + CaseText(image, e.node) + " (position " +
                       std::to_string(e.value) + "), goes on at node " + std::to_string(e.detail);
                break;
            case kvz::TRACE_NO_CASE:
                s["cases"] = e.detail;
                what = "no case of " + std::to_string(e.detail) + " on " +
                       SwitchSource(image, e.node) + " is chosen";
                break;
            case kvz::TRACE_SETTING_MISSING:
                s["index"] = e.detail;
                what = "needs setting " + std::to_string(e.detail) + ", which the request lacks";
                break;
            case kvz::TRACE_STRING_MISSING:
                s["index"] = e.detail;
                what = "needs string " + std::to_string(e.detail) + ", which the request lacks";
                break;
            case kvz::TRACE_VALUE_NAME:
                s["valueName"] = e.detail;
                s["result"] = ResultName(e.value);
                what = "value name " + std::to_string(e.detail) +
                       " looked up in key 0x0008: " + ResultName(e.value);
                break;
            case kvz::TRACE_NO_PRINTER:
                what = "printer data needed, but the request has no printer";
                break;
            case kvz::TRACE_NO_NUMBER:
                what = "the printer holds no number under that value name";
                break;
            case kvz::TRACE_FAILED:
                s["result"] = ResultName(e.value);
                what = "fails with " + ResultName(e.value);
                break;
            case kvz::TRACE_DAMAGE: {
                // The engine's point that found the image damaged (the build
                // records these in every build type but Release).
                const char* file = kvz::DamageSourceFile(e.detail);
                const std::string where = std::string(file != nullptr ? file : "an unknown file") +
                                          ":" + std::to_string(e.value);
                s["file"] = file != nullptr ? file : "";
                s["line"] = e.value;
                what = "damage seen at " + where;
                break;
            }
            default:
                break;
        }
        s["what"] = what;
        steps.push_back(s);
    }
    return steps;
}

}  // namespace kvzq
