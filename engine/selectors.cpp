// SPDX-License-Identifier: MIT
// selectors.cpp - filters and switches: choosing branches by the request and
// the machine.
//
//   NK_SETTING_FILTER       children; guarded groups taken by settings[index]
//   NK_SWITCH_SETTING       settings[index]
//   NK_SWITCH_MASKED        settings[index] AND the mask of its NK_MASK node
//   NK_SWITCH_PRINTER_DATA  the number stored in the printer's configuration
//                           data under the name that Root key 8 gives for
//                           value-name number index
//   NK_SWITCH_LOCALE        the user's locale country code (index 0x500F)
//   NK_SWITCH_STRING        strings[index], a null entry read as ""
//
// Cases are tried in image order and the first chosen wins; the chosen
// target's result is returned unchanged.  Each reference is tested when it
// is followed, and a failure is reported where the walk meets it.
#include <cstdlib>

#include "engine/damage.h"
#include "engine/evaluation.h"
#include "engine/working_copy.h"
#include "platform/platform.h"

namespace kvz {

namespace {

bool SettingAvailable(const AccessContext* context, uint32_t index) {
    return context != nullptr && context->settings != nullptr && index < context->settingCount;
}

bool StringAvailable(const AccessContext* context, uint32_t index) {
    return context != nullptr && context->strings != nullptr && index < context->stringCount;
}

// Evaluates the target of the chosen case at caseIndex, position in its run.
int32_t EvaluateTarget(const Walk& walk, uint32_t caseIndex, uint32_t position, DbNode chosen,
                       uint32_t depth) {
    Note(walk, TRACE_CASE_CHOSEN, caseIndex, depth, static_cast<int32_t>(position),
         FirstNode(chosen));
    DbNode target{};
    if (!FetchNode(walk.image, FirstNode(chosen), &target)) {
        return KVZ_DAMAGE(walk.trace);  // the target lies outside the node table
    }
    return EvaluateAt(walk, FirstNode(chosen), target, depth + 1);
}

// Whether a numeric case takes value; DB_OK (taken), DB_NOT_FOUND (not), or
// DB_ERROR for a kind that a numeric switch does not take or a range pair
// outside the Int32Pool.
int32_t TestNumericCase(const DataImage* image, DbNode c, int32_t value, EvaluationTrace* trace) {
    switch (NodeKindOf(c)) {
        case NK_CASE:
            return value == ArgWhole(c) ? DB_OK : DB_NOT_FOUND;
        case NK_DEFAULT_CASE:
            return DB_OK;
        case NK_RANGE_CASE: {
            // The pair (low, high) must lie wholly inside the pool; written so
            // that no index arithmetic can wrap.
            const uint32_t at = c.arg;
            if (image->int32Pool == nullptr || image->int32Count < 2 ||
                at > image->int32Count - 2) {
                return KVZ_DAMAGE(trace);
            }
            const int32_t low = image->int32Pool[at];
            const int32_t high = image->int32Pool[at + 1];
            return (low <= value && value <= high) ? DB_OK : DB_NOT_FOUND;
        }
        default:
            return KVZ_DAMAGE(trace);  // no numeric case
    }
}

// The case loop of the numeric switches.
int32_t ChooseNumericCase(const Walk& walk, uint32_t switchIndex, uint32_t firstCase,
                          uint32_t caseCount, int32_t value, uint32_t depth) {
    for (uint32_t i = 0; i < caseCount; ++i) {
        DbNode c{};
        if (!FetchNode(walk.image, firstCase + i, &c)) {
            return KVZ_DAMAGE(walk.trace);
        }
        const int32_t taken = TestNumericCase(walk.image, c, value, walk.trace);
        if (taken == DB_OK) {
            return EvaluateTarget(walk, firstCase + i, i, c, depth);
        }
        if (taken != DB_NOT_FOUND) {
            return taken;
        }
    }
    Note(walk, TRACE_NO_CASE, switchIndex, depth, 0, caseCount);
    return DB_NOT_FOUND;
}

// Printer-data switch without a stored number: only a default case that
// stands last in the run is used.
int32_t ChooseLastDefault(const Walk& walk, uint32_t switchIndex, uint32_t firstCase,
                          uint32_t caseCount, uint32_t depth) {
    Note(walk, TRACE_NO_NUMBER, switchIndex, depth);
    DbNode last{};
    if (caseCount == 0) {
        Note(walk, TRACE_NO_CASE, switchIndex, depth, 0, caseCount);
        return DB_NOT_FOUND;
    }
    if (!FetchNode(walk.image, firstCase + caseCount - 1, &last)) {
        return KVZ_DAMAGE(walk.trace);
    }
    if (NodeKindOf(last) != NK_DEFAULT_CASE) {
        Note(walk, TRACE_NO_CASE, switchIndex, depth, 0, caseCount);
        return DB_NOT_FOUND;
    }
    return EvaluateTarget(walk, firstCase + caseCount - 1, caseCount - 1, last, depth);
}

// Value name of a printer-data switch: Root key 8 evaluated for value-name
// number on a working copy whose setting 0 holds that number.
int32_t LookUpValueName(const Walk& walk, uint32_t switchIndex, uint32_t keyEightIndex,
                        DbNode keyEight, uint32_t number, uint32_t depth, ValueRef* name) {
    AccessContext* copy = CloneContext(SHAPE_ROOT, nullptr);
    if (copy == nullptr) {
        return DB_ERROR;
    }
    SetWorkingSetting(copy, 0, static_cast<int32_t>(number));
    const Walk nested{walk.image, kValueNameKey, copy, name, walk.trace, walk.steps};
    const int32_t result = EvaluateAt(nested, keyEightIndex, keyEight, depth + 1);
    FreeContext(copy);
    Note(walk, TRACE_VALUE_NAME, switchIndex, depth, result, number);
    // A number that key 8 does not list is damage in the image, not a
    // missing answer; a failure of key 8's own walk was noted where it was
    // seen.
    if (result == DB_OK || result == DB_ERROR) {
        return result;
    }
    return KVZ_DAMAGE(walk.trace);
}

// NK_SWITCH_PRINTER_DATA: the steps before the case loop.  Returns DB_OK with *value set,
// DB_NOT_FOUND when the printer holds no number (*noNumber set), or a failure.
int32_t ReadPrinterDataValue(const Walk& walk, uint32_t index, DbNode sw, uint32_t depth,
                             int32_t* value, bool* noNumber) {
    const DataImage* image = walk.image;
    if (image->nodes == nullptr) {
        return KVZ_DAMAGE(walk.trace);
    }
    DbNode keyEight{};
    uint32_t keyEightIndex = 0;
    const int32_t found = FindRootNode(image, kValueNameKey, &keyEight, &keyEightIndex, walk.trace);
    if (found != DB_OK) {
        return found;  // DB_UNDEFINED_KEY without key 8, DB_ERROR for a damaged index
    }
    ValueRef name{};
    const int32_t named =
        LookUpValueName(walk, index, keyEightIndex, keyEight, SelectorIndex(sw), depth, &name);
    if (named != DB_OK) {
        return named;
    }
    if (walk.context == nullptr || walk.context->printer == nullptr) {
        Note(walk, TRACE_NO_PRINTER, index, depth);
        return DB_BAD_CONTEXT;
    }
    const int32_t read =
        ReadPrinterNumberTraced(image, walk.context->printer, &name, value, walk.trace);
    if (read == 1) {
        *noNumber = true;
        return DB_NOT_FOUND;
    }
    return read;  // 0 (DB_OK) or DB_ERROR
}

}  // namespace

int32_t EvaluateFilter(const Walk& walk, uint32_t /*index*/, DbNode filter, uint32_t depth) {
    if (walk.image->nodes == nullptr) {
        return KVZ_DAMAGE(walk.trace);
    }
    const uint32_t index = SelectorIndex(filter);
    const uint32_t count = ChildCount(filter);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = FirstNode(filter) + i;
        DbNode child{};
        if (!FetchNode(walk.image, at, &child)) {
            return KVZ_DAMAGE(walk.trace);
        }
        if (NodeKindOf(child) == NK_GUARDED_GROUP) {
            // The setting is read afresh at each guarded child, and only there.
            if (!SettingAvailable(walk.context, index)) {
                Note(walk, TRACE_SETTING_MISSING, at, depth + 1, 0, index);
                return DB_NO_SETTING;
            }
            const int32_t setting = walk.context->settings[index];
            const bool taken = setting == static_cast<int32_t>(GuardValue(child));
            Note(walk, taken ? TRACE_GUARD_TAKEN : TRACE_GUARD_SKIPPED, at, depth + 1, setting,
                 GuardValue(child));
            if (!taken) {
                continue;
            }
        }
        const int32_t result = EvaluateAt(walk, at, child, depth + 1);
        if (result != DB_NOT_FOUND) {
            return result;
        }
    }
    return DB_NOT_FOUND;
}

int32_t EvaluateSwitch(const Walk& walk, uint32_t self, DbNode sw, uint32_t depth) {
    const uint32_t kind = NodeKindOf(sw);
    const uint32_t index = SelectorIndex(sw);
    const uint32_t caseCount = CaseCount(sw);
    int32_t value = 0;

    if (kind == NK_SWITCH_PRINTER_DATA) {
        bool noNumber = false;
        const int32_t read = ReadPrinterDataValue(walk, self, sw, depth, &value, &noNumber);
        if (noNumber) {
            return ChooseLastDefault(walk, self, FirstNode(sw), caseCount, depth);
        }
        if (read != DB_OK) {
            return read;
        }
        Note(walk, TRACE_VALUE_READ, self, depth, value, index);
        return ChooseNumericCase(walk, self, FirstNode(sw), caseCount, value, depth);
    }

    if (walk.image->nodes == nullptr) {
        return KVZ_DAMAGE(walk.trace);
    }
    uint32_t firstCase = FirstNode(sw);
    uint32_t mask = 0xFFFFFFFFu;
    if (kind == NK_SWITCH_MASKED) {
        DbNode maskNode{};
        if (!FetchNode(walk.image, FirstNode(sw), &maskNode) || NodeKindOf(maskNode) != NK_MASK) {
            return KVZ_DAMAGE(walk.trace);
        }
        mask = maskNode.arg;
        firstCase = FirstNode(maskNode);
    }
    // The value is obtained before the cases are looked at: a switch without
    // cases still fails when its setting is missing.
    if (kind == NK_SWITCH_LOCALE) {
        if (KeyBits(index) != kLocaleCountrySource) {
            return KVZ_DAMAGE(walk.trace);  // a locale switch reads no other source
        }
        if (ReadLocaleCountry(index, &value) != 0) {
            return DB_ERROR;  // no locale text, or no memory
        }
    } else {
        if (!SettingAvailable(walk.context, index)) {
            Note(walk, TRACE_SETTING_MISSING, self, depth, 0, index);
            return DB_NO_SETTING;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(walk.context->settings[index]) & mask);
    }
    Note(walk, TRACE_VALUE_READ, self, depth, value, index);
    return ChooseNumericCase(walk, self, firstCase, caseCount, value, depth);
}

int32_t EvaluateStringSwitch(const Walk& walk, uint32_t self, DbNode sw, uint32_t depth) {
    const DataImage* image = walk.image;
    if (image->nodes == nullptr) {
        return KVZ_DAMAGE(walk.trace);
    }
    const uint32_t index = SelectorIndex(sw);
    const uint32_t caseCount = CaseCount(sw);
    for (uint32_t i = 0; i < caseCount; ++i) {
        const uint32_t at = FirstNode(sw) + i;
        DbNode c{};
        if (!FetchNode(image, at, &c)) {
            return KVZ_DAMAGE(walk.trace);
        }
        const uint32_t caseKind = NodeKindOf(c);
        if (caseKind == NK_DEFAULT_CASE) {
            return EvaluateTarget(walk, at, i, c, depth);
        }
        if (caseKind != NK_STRING_CASE) {
            return KVZ_DAMAGE(walk.trace);
        }
        DbNode label{};
        if (!FetchNode(image, c.arg, &label) || NodeKindOf(label) != NK_BYTES) {
            return KVZ_DAMAGE(walk.trace);
        }
        if (!StringAvailable(walk.context, index)) {
            Note(walk, TRACE_STRING_MISSING, self, depth, 0, index);
            return DB_NO_STRING_SETTING;
        }
        const char* s = walk.context->strings[index];
        if (s == nullptr) {
            s = "";
        }
        const uint32_t offset = PoolOffset(label);
        const uint32_t length = ElementCount(label);
        if (!SliceInside(offset, length, image->stringPoolSize, image->stringPool)) {
            return KVZ_DAMAGE(walk.trace);
        }
        // Equal length and equal bytes, case distinguished.  The setting is
        // read no further than its terminator, so a label that holds a NUL
        // byte never matches.
        const uint8_t* bytes = image->stringPool + offset;
        uint32_t n = 0;
        while (n < length && s[n] != '\0' && static_cast<uint8_t>(s[n]) == bytes[n]) {
            ++n;
        }
        if (n == length && s[n] == '\0') {
            return EvaluateTarget(walk, at, i, c, depth);
        }
    }
    Note(walk, TRACE_NO_CASE, self, depth, 0, caseCount);
    return DB_NOT_FOUND;
}

int32_t ReadPrinterNumber(const DataImage* image, void* printer, const ValueRef* valueRef,
                          int32_t* number) {
    return ReadPrinterNumberTraced(image, printer, valueRef, number, nullptr);
}

int32_t ReadPrinterNumberTraced(const DataImage* image, void* printer, const ValueRef* valueRef,
                                int32_t* number, EvaluationTrace* trace) {
    const uint32_t offset = NodeOperand(valueRef->head);
    const uint32_t count = ArgLow(valueRef->arg);
    if (NodeKindOf(valueRef->head) != NK_TEXT ||
        !SliceInside(offset, count, image->bytePoolSize, image->bytePool)) {
        return KVZ_DAMAGE(trace);
    }
    // The stored count includes the name's NUL; a name without one would send
    // the spooler reading past the block, so it counts as damage.
    const uint8_t* text = image->bytePool + offset;
    if (count == 0 || text[count - 1] != 0) {
        return KVZ_DAMAGE(trace);
    }
    auto* wide = static_cast<KvzChar16*>(PlatformAlloc(2 * count));
    if (wide == nullptr) {
        return DB_ERROR;
    }
    for (uint32_t i = 0; i < count; ++i) {
        wide[i] = static_cast<KvzChar16>(text[i]);
    }
    uint32_t type = 0;
    uint32_t needed = 0;
    *number = 0;  // a value shorter than four bytes fills only the low bytes
    const uint32_t status = PlatformGetPrinterData(printer, wide, &type, number, 4, &needed);
    PlatformFree(wide);
    return status == 0 ? 0 : 1;
}

int32_t ReadLocaleCountry(uint32_t sourceId, int32_t* number) {
    if (KeyBits(sourceId) != kLocaleCountrySource) {
        return DB_ERROR;
    }
    const int32_t length = PlatformGetLocaleCountry(nullptr, 0);
    if (length <= 0) {
        return DB_ERROR;
    }
    auto* text = static_cast<char*>(PlatformAlloc(static_cast<uint32_t>(length)));
    if (text == nullptr) {
        return DB_ERROR;
    }
    if (PlatformGetLocaleCountry(text, length) == 0) {
        PlatformFree(text);
        return DB_ERROR;
    }
    text[length - 1] = '\0';  // the text is read no further than the block
    *number = std::atoi(text);
    PlatformFree(text);
    return 0;
}

}  // namespace kvz
