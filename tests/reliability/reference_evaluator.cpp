// SPDX-License-Identifier: MIT
// reference_evaluator.cpp - the evaluation rules over the resolved graph.
#include "reference_evaluator.h"

#include <cstdlib>
#include <string>

#include "engine/computed_values.h"
#include "engine/data_image.h"
#include "engine/node_format.h"
#include "platform/platform.h"

namespace kvz::reliability {
namespace {

// Answers a key by walking the compiler's node graph directly, giving a result code and the bytes
// a read should return. Read calls Entry, which finds the root by the low 16 bits of the key;
// Evaluate, Group and Switch then recurse until a leaf with that key is reached, and Read widens
// its elements. DB_NOT_FOUND lets groups and filters go on to the next child, while any other
// result ends the walk. Nothing in the graph is changed, so what a walk finds depends on the key,
// the context and the platform's locale and printer data.
bool Setting(const AccessContext& c, uint32_t index, int32_t* value) {
    // On failure the value is left unwritten; both callers turn this into DB_NO_SETTING.
    if (c.settings == nullptr || index >= c.settingCount) return false;
    *value = c.settings[index];
    return true;
}

// Shifting fixes the order as low byte first whatever the host: 0xFFFFFFFE becomes FE FF FF FF.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int32_t ReferenceEvaluator::Entry(uint32_t key, uint32_t key16, const AccessContext& context,
                                  const kvzc::IrNode** leaf) const {
    for (const kvzc::IrRoot& r : ir_.roots) {
        if (r.key != key16) continue;
        // A negative top means the root names no single node, so the whole top list is tried in
        // order.
        if (r.top < 0) return Group(ir_.top, key, context, 1, leaf);
        return Evaluate(ir_.top[static_cast<size_t>(r.top)], key, context, 1, leaf);
    }
    // No root has the key at all. A known root with no matching leaf gives DB_NOT_FOUND instead.
    return DB_UNDEFINED_KEY;
}

int32_t ReferenceEvaluator::Group(const std::vector<int>& children, uint32_t key,
                                  const AccessContext& context, int depth,
                                  const kvzc::IrNode** leaf) const {
    for (int child : children) {
        const int32_t r = Evaluate(child, key, context, depth + 1, leaf);
        // Errors count as answers too: a child that ends in DB_NO_SETTING hides a later sibling
        // that would have matched.
        if (r != DB_NOT_FOUND) return r;
    }
    return DB_NOT_FOUND;
}

int32_t ReferenceEvaluator::Evaluate(int id, uint32_t key, const AccessContext& context, int depth,
                                     const kvzc::IrNode** leaf) const {
    const kvzc::IrNode& node = ir_.nodes[static_cast<size_t>(id)];
    switch (node.kind) {
        case NK_BYTES:
        case NK_INT32:
        case NK_SBYTE:
        case NK_INT16:
        case NK_UBYTE:
        case NK_UINT16:
        case NK_TEXT:
        case NK_COMPUTED:
            // A switch or group can lead to leaves of other keys, so the key is compared again
            // here.
            if (node.key != (key & 0xFFFF)) return DB_NOT_FOUND;
            *leaf = &node;
            return DB_OK;
        case NK_GROUP:
        // The guard is not looked at here; it is tested by the setting filter above before it
        // descends.
        case NK_GUARDED_GROUP:
            return Group(node.children, key, context, depth, leaf);
        case NK_SETTING_FILTER:
            for (int child : node.children) {
                const kvzc::IrNode& c = ir_.nodes[static_cast<size_t>(child)];
                if (c.kind == NK_GUARDED_GROUP) {
                    int32_t v = 0;
                    // The setting is read only when a guarded child comes up, so an unguarded
                    // child standing earlier can answer even without settings.
                    if (!Setting(context, node.selector, &v)) return DB_NO_SETTING;
                    if (v != static_cast<int32_t>(c.guard)) continue;
                }
                const int32_t r = Evaluate(child, key, context, depth + 1, leaf);
                if (r != DB_NOT_FOUND) return r;
            }
            return DB_NOT_FOUND;
        // Every other kind goes to Switch, which returns DB_ERROR for those it doesn't know.
        default:
            return Switch(node, key, context, depth, leaf);
    }
}

// Finds the name of the stored value through the graph itself: key 8 is evaluated with a made-up
// context whose only setting is the switch's number. If key 8 switches on setting 0 and has a case
// 154 with a text, selector 154 yields that text as the name to look up.
int32_t ReferenceEvaluator::PrinterNumber(const kvzc::IrNode& node, const AccessContext& context,
                                          int32_t* value) const {
    // The value name: key 8 for setting 0 = the switch's number.
    bool haveKeyEight = false;
    for (const kvzc::IrRoot& r : ir_.roots) haveKeyEight |= r.key == 8;
    // Tested separately because the check on Entry's result below would turn a missing key 8 into
    // DB_ERROR.
    if (!haveKeyEight) return DB_UNDEFINED_KEY;
    int32_t number = static_cast<int32_t>(node.selector);
    const char* noString = nullptr;
    AccessContext copy{};
    copy.settingCount = 1;
    copy.settings = &number;
    copy.stringCount = 1;
    copy.strings = &noString;
    const kvzc::IrNode* name = nullptr;
    if (Entry(8, 8, copy, &name) != DB_OK || name->kind != NK_TEXT) return DB_ERROR;
    // Comes after the name lookup, so a name that can't be resolved gives DB_ERROR even when there
    // is no printer.
    if (context.printer == nullptr) return DB_BAD_CONTEXT;
    std::u16string wide;
    for (uint32_t b : name->elements) wide.push_back(static_cast<char16_t>(b & 0xFF));
    // The platform call gets a bare pointer, so the name must end in a NUL; one is added only if
    // the text lacks it.
    if (wide.empty() || wide.back() != 0) wide.push_back(0);
    uint32_t type = 0, needed = 0;
    int32_t stored = 0;
    const uint32_t got =
        PlatformGetPrinterData(context.printer, reinterpret_cast<const KvzChar16*>(wide.c_str()),
                               &type, &stored, 4, &needed);
    *value = stored;
    // Every platform failure counts as no stored number, which lets Switch fall back to its
    // default.
    return got == 0 ? DB_OK : DB_NOT_FOUND;
}

// Cases are tried in order and the first match is final: if its target gives DB_NOT_FOUND, later
// cases are not tried. Outside the missing printer number, a default matches where it stands and
// hides the cases after it.
int32_t ReferenceEvaluator::Switch(const kvzc::IrNode& node, uint32_t key,
                                   const AccessContext& context, int depth,
                                   const kvzc::IrNode** leaf) const {
    auto target = [&](const kvzc::IrCase& c) {
        return Evaluate(c.target, key, context, depth + 1, leaf);
    };
    if (node.kind == NK_SWITCH_STRING) {
        for (const kvzc::IrCase& c : node.cases) {
            // Tested before the context, so a leading default answers even without strings. The
            // numeric switches below fetch their value first and fail without it, default or not.
            if (c.kind == NK_DEFAULT_CASE) return target(c);
            if (context.strings == nullptr || node.selector >= context.stringCount)
                return DB_NO_STRING_SETTING;
            const char* s = context.strings[node.selector];
            if (std::string(s ? s : "") == c.label) return target(c);
        }
        return DB_NOT_FOUND;
    }
    int32_t v = 0;
    switch (node.kind) {
        case NK_SWITCH_SETTING:
        case NK_SWITCH_MASKED:
            if (!Setting(context, node.selector, &v)) return DB_NO_SETTING;
            // Only the masked bits are compared: 0x0103 under mask 0xFF matches case 3.
            if (node.kind == NK_SWITCH_MASKED) v &= static_cast<int32_t>(node.mask);
            break;
        case NK_SWITCH_LOCALE: {
            if ((node.selector & 0xFFFF) != kLocaleCountrySource) return DB_ERROR;
            // The first call asks for the length, the second fills a buffer of that size.
            const int32_t length = PlatformGetLocaleCountry(nullptr, 0);
            if (length <= 0) return DB_ERROR;
            std::string text(static_cast<size_t>(length), '\0');
            if (PlatformGetLocaleCountry(text.data(), length) == 0) return DB_ERROR;
            v = std::atoi(text.c_str());
            break;
        }
        case NK_SWITCH_PRINTER_DATA: {
            const int32_t r = PrinterNumber(node, context, &v);
            if (r == DB_NOT_FOUND) {  // no number: only a default standing last
                if (node.cases.empty() || node.cases.back().kind != NK_DEFAULT_CASE)
                    return DB_NOT_FOUND;
                return target(node.cases.back());
            }
            if (r != DB_OK) return r;
            break;
        }
        default:
            return DB_ERROR;
    }
    for (const kvzc::IrCase& c : node.cases) {
        // Ranges include both ends: 3 to 5 matches 3 and 5.
        const bool chosen = c.kind == NK_DEFAULT_CASE || (c.kind == NK_CASE && v == c.value) ||
                            (c.kind == NK_RANGE_CASE && c.value <= v && v <= c.high);
        if (chosen) return target(c);
    }
    return DB_NOT_FOUND;
}

ReferenceAnswer ReferenceEvaluator::Read(uint32_t key, const AccessContext& context) const {
    ReferenceAnswer a;
    const kvzc::IrNode* leaf = nullptr;
    a.result = Entry(key, key & 0xFFFF, context, &leaf);
    if (a.result != DB_OK) return a;
    switch (leaf->kind) {
        case NK_BYTES:
            for (uint32_t e : leaf->elements) a.bytes.push_back(static_cast<uint8_t>(e));
            break;
        case NK_TEXT:
            for (uint32_t e : leaf->elements) {
                a.bytes.push_back(static_cast<uint8_t>(e));
                a.bytes.push_back(0);
            }
            break;
        case NK_INT32:
        case NK_UBYTE:
        case NK_UINT16:
            for (uint32_t e : leaf->elements) Put32(a.bytes, e);
            break;
        case NK_SBYTE:
            for (uint32_t e : leaf->elements)
                Put32(a.bytes, static_cast<uint32_t>(static_cast<int8_t>(e & 0xFF)));
            break;
        case NK_INT16:
            for (uint32_t e : leaf->elements)
                Put32(a.bytes, static_cast<uint32_t>(static_cast<int16_t>(e & 0xFFFF)));
            break;
        case NK_COMPUTED: {
            uint32_t size = 0;
            int32_t r = ComputeValue(BuiltinImage(), leaf->computedId, &context, 0, nullptr, &size);
            // A missing value is not returned yet; the second call, made with size 0, gives the
            // final result.
            if (r == DB_NOT_FOUND)
                size = 0;
            else if (r != DB_OK && r != DB_MORE_DATA)
                return ReferenceAnswer{r, {}};
            a.bytes.assign(size, 0);
            r = ComputeValue(BuiltinImage(), leaf->computedId, &context, size, a.bytes.data(),
                             &size);
            if (r != DB_OK) return ReferenceAnswer{r, {}};
            // The second call's size is the one that counts, so the bytes are cut or extended to
            // it.
            a.bytes.resize(size);
            break;
        }
        default:
            a.result = DB_ERROR;
            break;
    }
    return a;
}

}  // namespace kvz::reliability
