// SPDX-License-Identifier: MIT
// diff.cpp - two models' answers compared over every context that their
// selectors tell apart (see diff.h).
#include "diff.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "accelerate.h"
#include "drv/dispatch.h"
#include "drv/query_keys.h"
#include "engine/data_bases.h"
#include "engine/engine.h"
#include "image.h"
#include "kvzmodel_host.h"
#include "platform/platform.h"

namespace kvzq {

namespace {

// What the Drv queries read beside their tables (drv/item_lists.cpp,
// drv/paired_lists.cpp, drv/print_mode.cpp).
constexpr uint32_t kMembershipListKey = 0x1010;
constexpr uint32_t kPairedSetting = 8;
constexpr uint32_t kPairedValueKeys[] = {0x5006, 0x5007};
constexpr uint32_t kPairedMarkKey = 0x5005;
// The settings that a print-mode selector row matches, in the row's order.
constexpr std::array<uint32_t, 6> kPrintModeSettings = {4, 9, 5, 8, 6, 81};
// A value that no row matches: the rows hold 16-bit numbers.
constexpr int32_t kNoRowValue = 0x8000;

// The world every context is asked in: a printer of this name, opened once,
// a fixed clock and a country code where no locale switch decides.
constexpr char16_t kPrinterName[] = u"kvzq diff";
constexpr const char* kPrinterNameText = "kvzq diff";
constexpr KVZHostTime kClock = {2026, 1, 1, 12, 0, 0};
constexpr const char* kClockText = "2026-01-01T12:00:00";
constexpr int32_t kCountry = 1;

// One class of a dimension, and what a context of that class holds there.
struct Class {
    int64_t low = 0, high = 0;  // numeric classes: the values it covers
    int32_t value = 0;          // the value asked: a setting, number or country code
    std::string text;           // string classes: the text asked
    bool none = false;          // printer data: no number stored
    bool other = false;         // a text or selector row that no label or row names
    std::array<int32_t, 6> row{};
};

enum class DimKind { kSetting, kMaskedSetting, kString, kPrinterData, kLocale, kPrintMode };

struct Dim {
    DimKind kind;
    uint32_t index = 0;  // the setting, string or value-name number
    std::vector<Class> classes;
    std::u16string oldName, newName;  // printer data: the value name of each model
    std::string valueName;            // the one shown
};

// A key's contexts: its dimensions, and the counts of the arrays asked.
struct KeyPlan {
    uint32_t key = 0;
    const DataBaseInfo* db = nullptr;
    std::vector<Dim> dims;
    uint32_t settingCount = 0, stringCount = 0;
    // A component set: its answer is its components' answers one after the
    // other, each of which reads only its own dimensions.  The nodes of each
    // model's components, and the dimensions of each position.
    struct Components {
        std::vector<uint32_t> oldNodes, newNodes;
        std::vector<std::vector<size_t>> dims;
    };
    std::optional<Components> components;
};

// One answer as the caller's two calls receive it.
struct Reply {
    int32_t result = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Reply&) const = default;
};

// Class indices, one per dimension; kAnyClass for a dimension that the
// difference does not depend on.
constexpr uint32_t kAnyClass = UINT32_MAX;

struct Group {
    Reply oldReply, newReply;  // the answers, or a component's
    std::vector<std::vector<uint32_t>> contexts;
    std::vector<uint32_t> asked;  // the first context as it was asked, every class given
    int32_t component = -1;       // the position of the component that differs
    std::set<std::vector<uint32_t>> seen;
};

struct KeyResult {
    KeyPlan plan;
    uint64_t contexts = 0;
    std::vector<Group> groups;
    bool truncated = false;  // a survey that stopped at its limit
};

// One model as the comparison reads it: a copy of its image in vectors
// (for the compiler's collection of decisions) and its keys' entries.
class Side {
  public:
    explicit Side(const Model& model)
        : model_(model), image_(kvzc::ImageFromDataImage(model.Image())) {
        for (size_t i = 0; i < image_.rootKeys.size() && i < image_.rootNodes.size(); ++i)
            entries_.emplace(image_.rootKeys[i], image_.rootNodes[i]);
    }

    // The keys that an export answers from this image: those of its
    // RootIndex in a data base's range, the component sets, the item lists
    // of the ItemListTable and the print-mode record.
    std::set<uint32_t> Keys() const {
        std::set<uint32_t> keys;
        for (uint16_t k : image_.rootKeys)
            if (DataBaseOfKey(k) != nullptr) keys.insert(k);
        if (image_.components)
            for (uint16_t k : image_.components->setKeys) keys.insert(k);
        for (const kvz::ItemFamily& f : kvz::kItemFamilies) {
            if (f.tableList == kvz::kNoStage || !image_.itemLists) continue;
            const std::vector<uint16_t>& ids = image_.itemLists->listIds;
            if (std::find(ids.begin(), ids.end(), static_cast<uint16_t>(f.tableList)) != ids.end())
                keys.insert(f.key);
        }
        if (image_.printModes) keys.insert(kvz::kPrintModeKey);
        return keys;
    }

    // What the walks that answer key read, as the compiler collects it;
    // the setting that an item-list query sets to each item is left out of
    // the walks it runs under that setting.
    kvzc::KeyDecisions Decisions(uint32_t key) const {
        std::vector<std::pair<uint32_t, uint32_t>> walks, perItem;
        int64_t itemSetting = -1;
        auto add = [&](std::vector<std::pair<uint32_t, uint32_t>>& to, uint32_t k) {
            const auto it = entries_.find(k);
            if (it != entries_.end()) to.emplace_back(it->second, k);
        };
        const DataBaseInfo* db = DataBaseOfKey(key);
        const kvz::DrvQuery query =
            db != nullptr && db->id == kvz::DB_ID_DRV ? kvz::DrvQueryOf(key) : kvz::DRV_PLAIN_READ;
        switch (query) {
            case kvz::DRV_PLAIN_READ:
                add(walks, key);
                break;
            case kvz::DRV_ITEM_LIST:
                for (const kvz::ItemFamily& f : kvz::kItemFamilies) {
                    if (f.key != key) continue;
                    if (f.tableList == kvz::kNoStage) add(walks, key);
                    if (f.itemSetting != kvz::kNoStage) {
                        itemSetting = f.itemSetting;
                        add(perItem, f.value2Key);
                        if (f.value3Key != 0) add(perItem, f.value3Key);
                        if (f.membership) add(walks, kMembershipListKey);
                    }
                    if (f.markKey != 0) add(walks, f.markKey);
                }
                break;
            case kvz::DRV_PAIRED_LIST:
                add(walks, key);
                if (key == kvz::kAllowedPairsKey) {
                    itemSetting = kPairedSetting;
                    for (uint32_t k : kPairedValueKeys) add(perItem, k);
                }
                add(walks, kPairedMarkKey);
                break;
            case kvz::DRV_COMPONENT_SET:
                break;  // each component apart: ComponentDecisions
            case kvz::DRV_PRINT_MODE:
                break;  // the selector rows decide
        }
        if (query == kvz::DRV_COMPONENT_SET) {
            kvzc::KeyDecisions out;
            for (const kvzc::KeyDecisions& c : ComponentDecisions(key)) Merge(out, c);
            return out;
        }
        kvzc::KeyDecisions out = kvzc::CollectKeyDecisions(image_, walks);
        kvzc::KeyDecisions items = kvzc::CollectKeyDecisions(image_, perItem);
        if (itemSetting >= 0) {
            items.settings.erase(static_cast<uint32_t>(itemSetting));
            std::erase_if(items.masked,
                          [&](const auto& m) { return m.first.first == itemSetting; });
        }
        Merge(out, items);
        return out;
    }

    // The nodes of a component set's components.
    std::vector<uint32_t> ComponentNodes(uint32_t key) const {
        std::vector<uint32_t> nodes;
        if (!image_.components) return nodes;
        const kvzc::Image::Components& c = *image_.components;
        for (size_t s = 0; s < c.setKeys.size(); ++s) {
            if (c.setKeys[s] != key) continue;
            for (uint32_t i = 0; i < c.componentCounts[s]; ++i)
                nodes.push_back(c.componentNodes[c.componentStarts[s] + i]);
        }
        return nodes;
    }

    // What each component of a component set reads: the walk from its node
    // for key 0x5008.
    std::vector<kvzc::KeyDecisions> ComponentDecisions(uint32_t key) const {
        std::vector<kvzc::KeyDecisions> out;
        for (uint32_t node : ComponentNodes(key))
            out.push_back(kvzc::CollectKeyDecisions(image_, {{node, kvz::kComponentKey}}));
        return out;
    }

    // The print-mode selector rows, as the settings they match.
    std::vector<std::array<int32_t, 6>> PrintModeRows() const {
        std::vector<std::array<int32_t, 6>> rows;
        if (!image_.printModes) return rows;
        for (const kvz::PrintModeSelector& r : image_.printModes->selectors)
            rows.push_back({r.match4, r.match9, r.match5, r.match8, r.match6, r.match81});
        return rows;
    }

    // The value name that key 0x0008 gives for value-name number n, empty
    // when it gives none.
    std::u16string ValueName(uint32_t n) const {
        const int32_t settings[1] = {static_cast<int32_t>(n)};
        AccessContext c{};
        c.settingCount = 1;
        c.settings = settings;
        uint32_t size = 0;
        if (model_.Access(kvz::DB_ID_ROOT, kvz::kValueNameKey, &c, 0, nullptr, &size) !=
            DB_MORE_DATA)
            return u"";
        std::vector<uint8_t> buffer(std::max<uint32_t>(size, 1));
        if (model_.Access(kvz::DB_ID_ROOT, kvz::kValueNameKey, &c, size, buffer.data(), &size) !=
            DB_OK)
            return u"";
        std::u16string name;
        for (size_t i = 0; i + 1 < size; i += 2) {
            const char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
            if (unit == 0) break;
            name.push_back(unit);
        }
        return name;
    }

    static void Merge(kvzc::KeyDecisions& into, const kvzc::KeyDecisions& from) {
        auto join = [](auto& a, const auto& b) {
            a.insert(a.end(), b.begin(), b.end());
            std::sort(a.begin(), a.end());
            a.erase(std::unique(a.begin(), a.end()), a.end());
        };
        for (const auto& [s, b] : from.settings) join(into.settings[s], b);
        for (const auto& [m, b] : from.masked) join(into.masked[m], b);
        for (const auto& [s, l] : from.strings) join(into.strings[s], l);
        for (const auto& [n, b] : from.printerData) join(into.printerData[n], b);
        join(into.locale, from.locale);
        into.readsLocale = into.readsLocale || from.readsLocale;
    }

  private:
    const Model& model_;
    kvzc::Image image_;
    std::map<uint32_t, uint32_t> entries_;
};

// The classes between breakpoints: below the first, then from each
// breakpoint up to the next; each asked with its lowest value (the first
// with the one just below the first breakpoint).
std::vector<Class> NumericClasses(const std::vector<int64_t>& breaks) {
    std::vector<int64_t> b;
    for (int64_t v : breaks)
        if (v >= INT32_MIN && v <= INT32_MAX) b.push_back(v);
    std::vector<Class> out;
    if (b.empty()) return out;
    if (b.front() > INT32_MIN) {
        Class c;
        c.low = INT32_MIN;
        c.high = b.front() - 1;
        c.value = static_cast<int32_t>(c.high);
        out.push_back(c);
    }
    for (size_t i = 0; i < b.size(); ++i) {
        Class c;
        c.low = b[i];
        c.high = i + 1 < b.size() ? b[i + 1] - 1 : INT32_MAX;
        c.value = static_cast<int32_t>(c.low);
        out.push_back(c);
    }
    return out;
}

// The class of value among classes made by NumericClasses.
size_t ClassOf(const std::vector<Class>& classes, int64_t value) {
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].low <= value && value <= classes[i].high) return i;
    return classes.size();
}

// The least value from `from` on that has no bit outside mask: from itself,
// or from's bits above some bit of the mask that from lacks, with that bit.
std::optional<uint32_t> LeastWithin(uint32_t from, uint32_t mask) {
    if ((from & ~mask) == 0) return from;
    std::optional<uint32_t> least;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t b = 1u << bit;
        if ((mask & b) == 0 || (from & b) != 0) continue;
        const uint32_t above = bit == 31 ? 0 : from & ~((b << 1) - 1);
        if ((above & ~mask) != 0) continue;
        if (!least || (above | b) < *least) least = above | b;
    }
    return least;
}

// A value of a setting whose value under mask lies in the class c of the
// masked value, if one does: the masked value itself is one.
std::optional<int32_t> MaskedRepresentative(const Class& c, uint32_t mask) {
    // The class's negative numbers and its others are two runs of unsigned ones.
    const std::pair<int64_t, int64_t> runs[] = {{c.low, std::min<int64_t>(c.high, -1)},
                                                {std::max<int64_t>(c.low, 0), c.high}};
    for (const auto& [low, high] : runs) {
        if (low > high) continue;
        const std::optional<uint32_t> v = LeastWithin(static_cast<uint32_t>(low), mask);
        if (v && static_cast<int32_t>(*v) <= high && static_cast<int32_t>(*v) >= low)
            return static_cast<int32_t>(*v);
    }
    return std::nullopt;
}

// A setting that masked switches read: one value for each combination of
// classes (its own, and that of each masked value) that some value takes;
// the values tried are each class's lowest, for each class of a masked
// value the least value that takes it, and 0.
std::vector<Class> MaskedClasses(
    const std::vector<int64_t>& plain,
    const std::vector<std::pair<uint32_t, std::vector<int64_t>>>& masks) {
    const std::vector<Class> own = NumericClasses(plain);
    std::vector<std::vector<Class>> byMask;
    for (const auto& [mask, breaks] : masks) byMask.push_back(NumericClasses(breaks));
    std::set<int32_t> candidates = {0};
    for (const Class& c : own) candidates.insert(c.value);
    for (size_t m = 0; m < masks.size(); ++m)
        for (const Class& c : byMask[m])
            if (const std::optional<int32_t> v = MaskedRepresentative(c, masks[m].first))
                candidates.insert(*v);
    std::set<std::vector<size_t>> seen;
    std::vector<Class> out;
    for (int32_t v : candidates) {
        std::vector<size_t> signature = {own.empty() ? 0 : ClassOf(own, v)};
        for (size_t m = 0; m < masks.size(); ++m)
            signature.push_back(ClassOf(
                byMask[m], static_cast<int32_t>(static_cast<uint32_t>(v) & masks[m].first)));
        if (!seen.insert(signature).second) continue;
        Class c;
        c.low = c.high = v;
        c.value = v;
        out.push_back(c);
    }
    return out;
}

// Which dimension each thing a walk reads is: a numeric setting (plain or
// under masks), a string, a printer-data value name, the locale.
using DimId = std::pair<int, uint32_t>;
DimId IdOf(const Dim& dim) {
    switch (dim.kind) {
        case DimKind::kSetting:
        case DimKind::kMaskedSetting:
            return {0, dim.index};
        case DimKind::kString:
            return {1, dim.index};
        case DimKind::kPrinterData:
            return {2, dim.index};
        default:
            return {3, 0};
    }
}
std::set<DimId> IdsOf(const kvzc::KeyDecisions& d) {
    std::set<DimId> ids;
    for (const auto& [s, b] : d.settings) ids.insert({0, s});
    for (const auto& [m, b] : d.masked) ids.insert({0, m.first});
    for (const auto& [s, l] : d.strings) ids.insert({1, s});
    for (const auto& [n, b] : d.printerData) ids.insert({2, n});
    if (d.readsLocale) ids.insert({3, 0});
    return ids;
}

// A component set's components: which dimensions each reads (the
// component at that position in either model).
KeyPlan::Components ComponentPlan(const KeyPlan& plan, const Side& oldSide, const Side& newSide) {
    std::map<DimId, size_t> dimOf;
    for (size_t d = 0; d < plan.dims.size(); ++d) dimOf[IdOf(plan.dims[d])] = d;
    KeyPlan::Components out;
    out.oldNodes = oldSide.ComponentNodes(plan.key);
    out.newNodes = newSide.ComponentNodes(plan.key);
    const std::vector<kvzc::KeyDecisions> oldParts = oldSide.ComponentDecisions(plan.key);
    const std::vector<kvzc::KeyDecisions> newParts = newSide.ComponentDecisions(plan.key);
    out.dims.resize(std::max(oldParts.size(), newParts.size()));
    for (const auto* parts : {&oldParts, &newParts}) {
        for (size_t i = 0; i < parts->size(); ++i) {
            for (const DimId& id : IdsOf((*parts)[i])) {
                const auto it = dimOf.find(id);
                if (it != dimOf.end()) out.dims[i].push_back(it->second);
            }
        }
    }
    for (std::vector<size_t>& d : out.dims) {
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
    }
    return out;
}

// Both models' decisions for key as dimensions, the settings first by
// index, then strings, printer data, the locale and the print-mode rows.
KeyPlan PlanKey(uint32_t key, const Side& oldSide, const Side& newSide) {
    KeyPlan plan;
    plan.key = key;
    plan.db = DataBaseOfKey(key);
    kvzc::KeyDecisions d = oldSide.Decisions(key);
    Side::Merge(d, newSide.Decisions(key));
    uint32_t settingCount = plan.db->settingCount, stringCount = plan.db->stringCount;

    std::map<uint32_t, std::vector<std::pair<uint32_t, std::vector<int64_t>>>> masks;
    for (const auto& [at, breaks] : d.masked) masks[at.first].emplace_back(at.second, breaks);
    std::set<uint32_t> settings;
    for (const auto& [s, b] : d.settings) settings.insert(s);
    for (const auto& [s, m] : masks) settings.insert(s);
    for (uint32_t s : settings) {
        Dim dim{masks.count(s) ? DimKind::kMaskedSetting : DimKind::kSetting, s, {}, {}, {}, {}};
        const std::vector<int64_t> plain =
            d.settings.count(s) ? d.settings[s] : std::vector<int64_t>{};
        dim.classes = masks.count(s) ? MaskedClasses(plain, masks[s]) : NumericClasses(plain);
        if (dim.classes.size() < 2) continue;
        settingCount = std::max(settingCount, s + 1);
        plan.dims.push_back(std::move(dim));
    }
    for (const auto& [s, labels] : d.strings) {
        Dim dim{DimKind::kString, s, {}, {}, {}, {}};
        for (const std::string& l : labels) {
            Class c;
            c.text = l;
            dim.classes.push_back(c);
        }
        // A text that no label is: the empty one, else the first of a few
        // marks that none is.
        Class other;
        other.other = true;
        for (const char* t : {"", "?", "??", "???"}) {
            if (std::find(labels.begin(), labels.end(), t) == labels.end()) {
                other.text = t;
                break;
            }
        }
        dim.classes.push_back(other);
        stringCount = std::max(stringCount, s + 1);
        plan.dims.push_back(std::move(dim));
    }
    for (const auto& [n, breaks] : d.printerData) {
        Dim dim{DimKind::kPrinterData, n, NumericClasses(breaks), {}, {}, {}};
        if (dim.classes.empty()) {
            Class all;
            all.low = INT32_MIN;
            all.high = INT32_MAX;
            dim.classes.push_back(all);
        }
        Class none;
        none.none = true;
        dim.classes.push_back(none);
        dim.oldName = oldSide.ValueName(n);
        dim.newName = newSide.ValueName(n);
        const std::u16string& shown = dim.newName.empty() ? dim.oldName : dim.newName;
        for (char16_t u : shown) dim.valueName.push_back(u < 0x80 ? static_cast<char>(u) : '?');
        plan.dims.push_back(std::move(dim));
    }
    if (d.readsLocale) {
        Dim dim{DimKind::kLocale, 0, {}, {}, {}, {}};
        // The locale's country code is a number that is never negative.
        for (Class c : NumericClasses(d.locale)) {
            if (c.high < 0) continue;
            c.low = std::max<int64_t>(c.low, 0);
            c.value = static_cast<int32_t>(c.low);
            dim.classes.push_back(c);
        }
        if (dim.classes.size() >= 2) plan.dims.push_back(std::move(dim));
    }
    if (plan.db->id == kvz::DB_ID_DRV && kvz::DrvQueryOf(key) == kvz::DRV_PRINT_MODE) {
        std::set<std::array<int32_t, 6>> rows;
        for (const Side* side : {&oldSide, &newSide})
            for (const auto& r : side->PrintModeRows()) rows.insert(r);
        Dim dim{DimKind::kPrintMode, 0, {}, {}, {}, {}};
        for (const auto& r : rows) {
            Class c;
            c.row = r;
            dim.classes.push_back(c);
        }
        Class other;
        other.other = true;
        other.row = {kNoRowValue, 0, 0, 0, 0, 0};
        dim.classes.push_back(other);
        for (uint32_t s : kPrintModeSettings) settingCount = std::max(settingCount, s + 1);
        plan.dims.push_back(std::move(dim));
    }
    for (const kvz::ItemFamily& f : kvz::kItemFamilies)
        if (f.key == key && f.itemSetting != kvz::kNoStage)
            settingCount = std::max(settingCount, static_cast<uint32_t>(f.itemSetting) + 1);
    if (plan.db->id == kvz::DB_ID_DRV && kvz::DrvQueryOf(key) == kvz::DRV_PAIRED_LIST)
        settingCount = std::max(settingCount, kPairedSetting + 1);
    plan.settingCount = settingCount;
    plan.stringCount = stringCount;
    if (kvz::DrvQueryOf(key) == kvz::DRV_COMPONENT_SET && plan.db->id == kvz::DB_ID_DRV)
        plan.components = ComponentPlan(plan, oldSide, newSide);
    return plan;
}

// The world of one context, as the comparison loop keeps it.
class World {
  public:
    World() {
        KVZHost_ResetAll();
        KVZHost_SetFixedTime(&kClock);
        KVZHost_SetLocaleCountry(std::to_string(kCountry).c_str());
        KVZHost_AddPrinter(kPrinterName);
        if (kvz::PlatformOpenPrinter(kPrinterName, &printer_) == 0) printer_ = nullptr;
    }
    ~World() {
        if (printer_ != nullptr) kvz::PlatformClosePrinter(printer_);
        KVZHost_ResetAll();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void* printer() const { return printer_; }

    void SetPrinterNumber(const Dim& dim, const Class& c) {
        for (const std::u16string* name : {&dim.oldName, &dim.newName}) {
            if (name->empty()) continue;
            if (c.none) {
                KVZHost_DeletePrinterData(kPrinterName, name->c_str());
            } else {
                const uint8_t bytes[4] = {
                    static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8),
                    static_cast<uint8_t>(c.value >> 16), static_cast<uint8_t>(c.value >> 24)};
                KVZHost_SetPrinterData(kPrinterName, name->c_str(), bytes, 4);
            }
        }
    }
    static void SetCountry(int32_t code) { KVZHost_SetLocaleCountry(std::to_string(code).c_str()); }

  private:
    void* printer_ = nullptr;
};

Reply AskOnce(const Model& model, int32_t db, uint32_t key, const AccessContext& context,
              std::vector<uint8_t>& buffer) {
    Reply r;
    uint32_t size = 0;
    r.result = model.Access(db, key, &context, 0, nullptr, &size);
    r.size = size;
    if (r.result == DB_MORE_DATA) {
        if (buffer.size() < std::max<uint32_t>(size, 1)) buffer.resize(std::max<uint32_t>(size, 1));
        uint32_t got = 0;
        r.result = model.Access(db, key, &context, size, buffer.data(), &got);
        r.size = got;
        if (r.result == DB_OK) r.bytes.assign(buffer.begin(), buffer.begin() + std::min(got, size));
    }
    return r;
}

// One component of a component set, as its query reads it: the walk from
// the component's node for key 0x5008 (DB_NOT_FOUND: the component is
// left out), then the size and the bytes of what answered.
Reply AskComponent(const Model& model, uint32_t node, const AccessContext& context,
                   std::vector<uint8_t>& buffer) {
    Reply r;
    const kvz::DataImage& image = model.Image();
    kvz::ValueRef ref{};
    r.result = kvz::EvaluateNode(&image, kvz::kComponentKey, &context, image.nodes[node], &ref);
    if (r.result != DB_OK) return r;
    uint32_t size = 0;
    r.result = kvz::ReadValue(&image, &context, 0, nullptr, &size, &ref);
    if (r.result != DB_MORE_DATA && r.result != DB_OK) return r;
    if (buffer.size() < std::max<uint32_t>(size, 1)) buffer.resize(std::max<uint32_t>(size, 1));
    uint32_t got = 0;
    r.result = kvz::ReadValue(&image, &context, size, buffer.data(), &got, &ref);
    r.size = got;
    if (r.result == DB_OK) r.bytes.assign(buffer.begin(), buffer.begin() + std::min(got, size));
    return r;
}

// Asks both models in the contexts of a plan.
class Comparison {
  public:
    Comparison(KeyPlan plan, const Model& oldModel, const Model& newModel, World& world)
        : plan_(std::move(plan)),
          old_(oldModel),
          new_(newModel),
          world_(world),
          settings_(plan_.settingCount, 0),
          strings_(plan_.stringCount),
          stringPointers_(plan_.stringCount, ""),
          at_(plan_.dims.size(), 0) {
        context_.printer = world.printer();
        context_.settingCount = settings_.size();
        context_.settings = settings_.empty() ? nullptr : settings_.data();
        context_.stringCount = stringPointers_.size();
        context_.strings = stringPointers_.empty() ? nullptr : stringPointers_.data();
    }

    // A survey of one model (old and new the same): every answer is
    // recorded, grouped by the answer, asking at most limit contexts (of a
    // component set: of each component, each over its own dimensions).
    Comparison& Survey(uint64_t limit) {
        survey_ = true;
        limit_ = limit;
        return *this;
    }

    KeyResult Run() {
        std::vector<size_t> all(plan_.dims.size());
        for (size_t d = 0; d < all.size(); ++d) all[d] = d;
        const std::vector<uint32_t> base(plan_.dims.size(), 0);
        if (survey_ && plan_.components) {
            for (size_t i = 0; i < plan_.components->dims.size(); ++i) SurveyComponent(i, base);
        } else if (!plan_.components) {
            Record(Enumerate(all, base), all);
        } else if (plan_.components->oldNodes.size() == plan_.components->newNodes.size()) {
            for (size_t i = 0; i < plan_.components->dims.size(); ++i) CompareComponent(i, base);
        } else {
            // Components added or removed: each position's dimensions
            // through the whole answer, the others at their first class.
            for (const std::vector<size_t>& dims : plan_.components->dims)
                Record(Enumerate(dims, base), all);
        }
        Restore();
        out_.plan = std::move(plan_);
        return std::move(out_);
    }

  private:
    struct Seen {
        std::vector<uint32_t> at;
        Reply oldReply, newReply;
    };
    struct Pass {
        std::vector<Seen> differing;
        uint64_t asked = 0;
    };

    // One component of a component set over its own dimensions, evaluated
    // as the component-set query evaluates it (drv/component_sets.cpp):
    // the walk from its node for key 0x5008, then the read of what
    // answered.  Where it differs the set's answer differs, whatever the
    // other dimensions hold.
    void CompareComponent(size_t i, const std::vector<uint32_t>& base) {
        const std::vector<size_t>& dims = plan_.components->dims[i];
        const uint32_t oldNode = plan_.components->oldNodes[i];
        const uint32_t newNode = plan_.components->newNodes[i];
        ForEach(dims, base, [&](const std::vector<uint32_t>& at) {
            MoveTo(at);
            ++out_.contexts;
            Reply o = AskComponent(old_, oldNode, context_, buffer_);
            Reply n = AskComponent(new_, newNode, context_, buffer_);
            if (!(o == n))
                Note(Seen{at, std::move(o), std::move(n)}, dims, static_cast<int32_t>(i));
            return true;
        });
    }

    // One component's answers over its own dimensions, each kept.
    void SurveyComponent(size_t i, const std::vector<uint32_t>& base) {
        const std::vector<size_t>& dims = plan_.components->dims[i];
        if (i >= plan_.components->oldNodes.size()) return;
        const uint32_t node = plan_.components->oldNodes[i];
        uint64_t asked = 0;
        ForEach(dims, base, [&](const std::vector<uint32_t>& at) {
            if (asked == limit_) {
                out_.truncated = true;
                return false;
            }
            MoveTo(at);
            ++asked;
            ++out_.contexts;
            Reply o = AskComponent(old_, node, context_, buffer_);
            Note(Seen{at, o, o}, dims, static_cast<int32_t>(i));
            return true;
        });
    }

    // Calls visit with every combination of the classes of dims, the other
    // dimensions as in base, the last of dims fastest, until visit returns
    // false.
    template <typename Visit>
    void ForEach(const std::vector<size_t>& dims, const std::vector<uint32_t>& base,
                 Visit&& visit) {
        std::vector<uint32_t> at = base;
        for (size_t d : dims) at[d] = 0;
        for (;;) {
            if (!visit(at)) return;
            bool done = true;
            for (size_t i = dims.size(); i-- > 0;) {
                const size_t d = dims[i];
                const bool carry = ++at[d] == plan_.dims[d].classes.size();
                if (carry) at[d] = 0;
                if (!carry) {
                    done = false;
                    break;
                }
            }
            if (done) return;
        }
    }

    Pass Enumerate(const std::vector<size_t>& dims, const std::vector<uint32_t>& base) {
        Pass pass;
        ForEach(dims, base, [&](const std::vector<uint32_t>& at) {
            if (survey_) {
                if (pass.asked == limit_) {
                    out_.truncated = true;
                    return false;
                }
                MoveTo(at);
                ++pass.asked;
                Reply o = AskOnce(old_, plan_.db->id, plan_.key, context_, buffer_);
                pass.differing.push_back(Seen{at, o, o});
                return true;
            }
            MoveTo(at);
            ++pass.asked;
            Reply o = AskOnce(old_, plan_.db->id, plan_.key, context_, buffer_);
            Reply n = AskOnce(new_, plan_.db->id, plan_.key, context_, buffer_);
            if (!(o == n)) pass.differing.push_back(Seen{at, std::move(o), std::move(n)});
            return true;
        });
        out_.contexts += pass.asked;
        return pass;
    }

    // The differences of a pass, each where it was asked.
    void Record(const Pass& pass, const std::vector<size_t>& dims) {
        for (const Seen& s : pass.differing) Note(s, dims, -1);
    }

    // A difference seen in the context at, which holds whatever the
    // dimensions beside dims hold.
    void Note(const Seen& s, const std::vector<size_t>& dims, int32_t component) {
        std::vector<uint32_t> where(s.at.size(), kAnyClass);
        for (size_t d : dims) where[d] = s.at[d];
        const std::string key =
            std::to_string(component) + ";" + KeyOf(s.oldReply) + ";" + KeyOf(s.newReply);
        auto [it, added] = groupOf_.try_emplace(key, out_.groups.size());
        if (added) out_.groups.push_back(Group{s.oldReply, s.newReply, {}, s.at, component, {}});
        Group& g = out_.groups[it->second];
        if (g.seen.insert(where).second) g.contexts.push_back(std::move(where));
    }

    void MoveTo(const std::vector<uint32_t>& at) {
        for (size_t d = 0; d < at.size(); ++d)
            if (at[d] != at_[d] || !applied_) Apply(d, at[d]);
        applied_ = true;
    }

    static std::string KeyOf(const Reply& r) {
        return std::to_string(r.result) + ":" + std::to_string(r.size) + ":" +
               std::string(r.bytes.begin(), r.bytes.end());
    }

    void Apply(size_t d, uint32_t cls) {
        at_[d] = cls;
        const Dim& dim = plan_.dims[d];
        const Class& c = dim.classes[cls];
        switch (dim.kind) {
            case DimKind::kSetting:
            case DimKind::kMaskedSetting:
                settings_[dim.index] = c.value;
                break;
            case DimKind::kString:
                strings_[dim.index] = c.text;
                stringPointers_[dim.index] = strings_[dim.index].c_str();
                break;
            case DimKind::kPrinterData:
                world_.SetPrinterNumber(dim, c);
                break;
            case DimKind::kLocale:
                World::SetCountry(c.value);
                break;
            case DimKind::kPrintMode:
                for (size_t i = 0; i < kPrintModeSettings.size(); ++i)
                    settings_[kPrintModeSettings[i]] = c.row[i];
                break;
        }
    }

    // The world as every other key sees it.
    void Restore() {
        for (const Dim& dim : plan_.dims) {
            if (dim.kind == DimKind::kLocale) World::SetCountry(kCountry);
            if (dim.kind != DimKind::kPrinterData) continue;
            Class none;
            none.none = true;
            world_.SetPrinterNumber(dim, none);
        }
    }

    KeyPlan plan_;
    const Model& old_;
    const Model& new_;
    World& world_;
    std::vector<int32_t> settings_;
    std::vector<std::string> strings_;
    std::vector<const char*> stringPointers_;
    AccessContext context_{};
    std::vector<uint32_t> at_;
    bool applied_ = false;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(256);
    std::map<std::string, size_t> groupOf_;
    KeyResult out_;
    bool survey_ = false;
    uint64_t limit_ = UINT64_MAX;
};

// ---- describing the contexts ------------------------------------------------

// The names of the new model, else those of the old.
class Names {
  public:
    Names(const Metadata& newNames, const Metadata& oldNames) : new_(newNames), old_(oldNames) {}
    const SettingMeta* Setting(const std::string& db, uint32_t index) const {
        const SettingMeta* s = new_.Setting(db, index);
        return s != nullptr ? s : old_.Setting(db, index);
    }
    const StringMeta* String(const std::string& db, uint32_t index) const {
        const StringMeta* s = new_.String(db, index);
        return s != nullptr ? s : old_.String(db, index);
    }
    const KeyMeta* Key(const std::string& db, uint32_t key) const {
        const KeyMeta* k = new_.Key(db, key);
        return k != nullptr ? k : old_.Key(db, key);
    }

  private:
    const Metadata& new_;
    const Metadata& old_;
};

std::string Quoted(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

std::string HexNumber(int64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(v));
    return text;
}

// A number, by its name when the setting declares one.
std::string NumberText(const SettingMeta* s, int64_t v) {
    if (s != nullptr && v >= INT32_MIN && v <= INT32_MAX)
        if (const ValueMeta* m = ValueByNumber(*s, static_cast<int32_t>(v))) return m->name;
    return std::to_string(v);
}

// Numbers from low to high: one value, "..high", "low.." or "low..high".
std::string RangeText(const SettingMeta* s, int64_t low, int64_t high) {
    if (low == high) return NumberText(s, low);
    const std::string from = low == INT32_MIN ? "" : std::to_string(low);
    const std::string to = high == INT32_MAX ? "" : std::to_string(high);
    return from + ".." + to;
}

class Describer {
  public:
    Describer(const KeyPlan& plan, const Names& names) : plan_(plan), names_(names) {}

    // The dimension's name as a request writes it: the setting's name or
    // its number, "string N", "printer NAME", "country".
    std::string DimName(const Dim& dim) const {
        const std::string db = plan_.db->keyword;
        switch (dim.kind) {
            case DimKind::kSetting:
            case DimKind::kMaskedSetting: {
                const SettingMeta* s = names_.Setting(db, dim.index);
                return s != nullptr ? s->name : std::to_string(dim.index);
            }
            case DimKind::kString: {
                const StringMeta* s = names_.String(db, dim.index);
                return s != nullptr ? s->name : "string " + std::to_string(dim.index);
            }
            case DimKind::kPrinterData:
                return "printer " + (dim.valueName.empty()
                                         ? "value name " + std::to_string(dim.index)
                                         : dim.valueName);
            case DimKind::kLocale:
                return "country";
            case DimKind::kPrintMode:
                return "print mode";
        }
        return "";
    }

    // The values of classes (ascending indices) of dim, as text and JSON.
    std::string ValuesText(const Dim& dim, const std::vector<uint32_t>& classes, Json* json) const {
        const std::string db = plan_.db->keyword;
        const SettingMeta* s = dim.kind == DimKind::kSetting || dim.kind == DimKind::kMaskedSetting
                                   ? names_.Setting(db, dim.index)
                                   : nullptr;
        *json = Json::array();
        std::vector<std::string> parts;
        switch (dim.kind) {
            case DimKind::kSetting:
            case DimKind::kPrinterData:
            case DimKind::kLocale: {
                // Neighbouring classes are contiguous values.
                for (size_t i = 0; i < classes.size();) {
                    const Class& first = dim.classes[classes[i]];
                    if (first.none) {
                        parts.push_back("none");
                        json->push_back({{"none", true}});
                        ++i;
                        continue;
                    }
                    size_t j = i;
                    while (j + 1 < classes.size() && classes[j + 1] == classes[j] + 1 &&
                           !dim.classes[classes[j + 1]].none)
                        ++j;
                    const Class& last = dim.classes[classes[j]];
                    parts.push_back(RangeText(s, first.low, last.high));
                    Json range = {{"low", first.low}, {"high", last.high}};
                    if (first.low == last.high && s != nullptr &&
                        NumberText(s, first.low) != std::to_string(first.low))
                        range["name"] = NumberText(s, first.low);
                    json->push_back(range);
                    i = j + 1;
                }
                break;
            }
            case DimKind::kMaskedSetting:
                for (uint32_t c : classes) {
                    parts.push_back(HexNumber(dim.classes[c].value));
                    json->push_back({{"value", dim.classes[c].value}});
                }
                break;
            case DimKind::kString: {
                const StringMeta* t = names_.String(db, dim.index);
                for (uint32_t c : classes) {
                    const std::string& text = dim.classes[c].text;
                    const StringValueMeta* v = t != nullptr ? StringValueByText(*t, text) : nullptr;
                    parts.push_back(v != nullptr ? v->name : Quoted(text));
                    Json j = {{"text", text}};
                    if (v != nullptr) j["name"] = v->name;
                    if (dim.classes[c].other) j["other"] = true;
                    json->push_back(j);
                }
                break;
            }
            case DimKind::kPrintMode:
                for (uint32_t c : classes) {
                    const Class& cl = dim.classes[c];
                    if (cl.other) {
                        parts.push_back("(a combination that no row names)");
                        json->push_back({{"other", true}});
                        continue;
                    }
                    std::string row;
                    Json j = Json::object();
                    for (size_t i = 0; i < kPrintModeSettings.size(); ++i) {
                        const SettingMeta* m = names_.Setting(db, kPrintModeSettings[i]);
                        const std::string name =
                            m != nullptr ? m->name : std::to_string(kPrintModeSettings[i]);
                        row += (i ? "," : "") + name + "=" + NumberText(m, cl.row[i]);
                        j[std::to_string(kPrintModeSettings[i])] = cl.row[i];
                    }
                    parts.push_back("(" + row + ")");
                    json->push_back(j);
                }
                return Join(parts, " or ");
        }
        return Join(parts, ",");
    }

    // One condition on a dimension: "paper_size=A4", "margins≠borderless".
    std::string Condition(const Dim& dim, const std::vector<uint32_t>& classes, Json* json) const {
        Json values;
        const std::string name = DimName(dim);
        std::string text = ValuesText(dim, classes, &values);
        *json = {{"name", name}, {"values", values}};
        if (dim.kind != DimKind::kPrintMode && dim.kind != DimKind::kLocale)
            (*json)["index"] = dim.index;
        // All but one value: the one it is not.
        if (classes.size() + 1 == dim.classes.size() && classes.size() > 1 &&
            dim.kind != DimKind::kPrintMode) {
            uint32_t missing = 0;
            while (missing < classes.size() && classes[missing] == missing) ++missing;
            const Class& c = dim.classes[missing];
            if (dim.kind == DimKind::kString || dim.kind == DimKind::kMaskedSetting || c.none ||
                c.low == c.high) {
                Json ignored;
                const std::string one = ValuesText(dim, {missing}, &ignored);
                (*json)["not"] = ignored;
                const std::string shown = name + "≠" + one;
                (*json)["text"] = shown;
                return shown;
            }
        }
        text = (dim.kind == DimKind::kPrintMode ? "" : name + "=") + text;
        (*json)["text"] = text;
        return text;
    }

  private:
    static std::string Join(const std::vector<std::string>& parts, const std::string& by) {
        std::string s;
        for (const std::string& p : parts) s += (s.empty() ? "" : by) + p;
        return s;
    }

    const KeyPlan& plan_;
    const Names& names_;
};

// The contexts as few boxes as merging finds: each box a set of classes
// per dimension, every combination of which is in the set.  Boxes that
// agree but in one dimension are joined, dimension by dimension, until
// none are.
using Box = std::vector<std::vector<uint32_t>>;
std::vector<Box> Boxes(const std::vector<std::vector<uint32_t>>& contexts,
                       const std::vector<Dim>& dimList) {
    const size_t dims = dimList.size();
    std::vector<Box> boxes;
    for (const auto& c : contexts) {
        Box b(dims);
        for (size_t d = 0; d < dims; ++d) {
            if (c[d] != kAnyClass) {
                b[d] = {c[d]};
                continue;
            }
            for (uint32_t k = 0; k < dimList[d].classes.size(); ++k) b[d].push_back(k);
        }
        boxes.push_back(std::move(b));
    }
    for (bool changed = true; changed && dims > 0;) {
        changed = false;
        for (size_t d = dims; d-- > 0;) {
            std::map<Box, size_t> at;
            std::vector<Box> merged;
            for (Box& b : boxes) {
                Box rest = b;
                rest[d].clear();
                auto [it, added] = at.try_emplace(std::move(rest), merged.size());
                if (added) {
                    merged.push_back(std::move(b));
                    continue;
                }
                std::vector<uint32_t>& into = merged[it->second][d];
                std::vector<uint32_t> joined;
                std::merge(into.begin(), into.end(), b[d].begin(), b[d].end(),
                           std::back_inserter(joined));
                into = std::move(joined);
                changed = true;
            }
            boxes = std::move(merged);
        }
    }
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

// ---- the answers ------------------------------------------------------------

// A request that asks what the context at (class indices) asked.
Request RequestOf(const KeyPlan& plan, const std::vector<uint32_t>& at) {
    Request r;
    r.db = plan.db;
    r.key = plan.key;
    r.settingCount = plan.settingCount;
    r.stringCount = plan.stringCount;
    r.printer = kPrinterNameText;
    r.time = kClockText;
    r.country = std::to_string(kCountry);
    for (size_t d = 0; d < plan.dims.size(); ++d) {
        const Dim& dim = plan.dims[d];
        const Class& c = dim.classes[at[d]];
        switch (dim.kind) {
            case DimKind::kSetting:
            case DimKind::kMaskedSetting:
                r.settings.emplace_back(dim.index, c.value);
                break;
            case DimKind::kString:
                r.strings.emplace_back(dim.index, c.text);
                break;
            case DimKind::kPrinterData:
                if (c.none) break;
                for (const std::u16string* name : {&dim.oldName, &dim.newName}) {
                    if (name->empty()) continue;
                    PrinterValue v;
                    for (char16_t u : *name) v.name.push_back(static_cast<char>(u));
                    for (int i = 0; i < 4; ++i)
                        v.data.push_back(
                            static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i)));
                    r.printerData.push_back(std::move(v));
                }
                break;
            case DimKind::kLocale:
                r.country = std::to_string(c.value);
                break;
            case DimKind::kPrintMode:
                for (size_t i = 0; i < kPrintModeSettings.size(); ++i)
                    r.settings.emplace_back(kPrintModeSettings[i], c.row[i]);
                break;
        }
    }
    return r;
}

// One model's answer in one context, decoded as `kvzq DB KEY` decodes it;
// a note when it is not the one expected (none: no expectation).
Json AnswerDocument(const Request& request, const Model& model, const Reply* expected) {
    const Answer answer = Ask(request, model);
    const Json doc = AskDocument(request, answer, false, model);
    Json out = {{"result", doc["result"]}, {"code", doc["code"]}};
    if (doc.contains("size")) out["size"] = doc["size"];
    if (doc.contains("answer")) out["answer"] = doc["answer"];
    if (doc.contains("hint")) out["hint"] = doc.value("hintNamed", doc["hint"]);
    if (expected != nullptr &&
        (answer.result != expected->result || answer.bytes != expected->bytes))
        out["note"] = "asked again, the model answered " + ResultName(answer.result);
    return out;
}

// A component's answer: its result, and its bytes as printer commands.
Json PartDocument(const Reply& part) {
    Json out = {{"result", ResultName(part.result)}, {"code", part.result}};
    if (part.result == DB_OK) {
        out["size"] = part.size;
        out["answer"] = {{"form", "component"},
                         {"hex", HexBytes(part.bytes.data(), part.bytes.size())},
                         {"commands", DecodeCommands(part.bytes)}};
    }
    return out;
}

// Printer commands on one line: each command with its parameters, a
// control-mode block's lines between ⟨ ⟩, texts quoted.
std::string CommandsBrief(const Json& commands) {
    std::string s;
    for (const Json& c : commands) {
        std::string part;
        if (c.contains("text")) {
            part = c["text"].dump();
        } else if (c.contains("data")) {
            part = c["data"].get<std::string>();
        } else {
            part = c["command"].get<std::string>();
            if (c.contains("parameters") && !c["parameters"].get<std::string>().empty())
                part += " " + c["parameters"].get<std::string>();
            if (c.contains("controlMode")) {
                std::string lines;
                for (const Json& l : c["controlMode"])
                    lines += (lines.empty() ? "" : " | ") + l.get<std::string>();
                part += " ⟨" + lines + "⟩";
            }
        }
        s += (s.empty() ? "" : ", ") + part;
    }
    return s;
}

// One line for an answer: the brief form of a sweep row (printer commands
// as commands), or the result.
std::string Brief(const Json& side) {
    if (side.contains("answer") && side["answer"].contains("commands") &&
        !side["answer"]["commands"].empty())
        return CommandsBrief(side["answer"]["commands"]);
    if (side.contains("answer")) return BriefAnswer(side["answer"]);
    std::string s = side["result"].get<std::string>();
    if (side.contains("size") && side["result"] != "DB_OK")
        s += " (size " + side["size"].dump() + ")";
    return s;
}

std::string FieldText(const Json& f) {
    if (f.contains("quantity")) return f["quantity"].get<std::string>();
    return f["value"].is_string() ? f["value"].get<std::string>() : f["value"].dump();
}

// What differs inside two answers of one form, one entry per part: the
// fields of a record layout, the records of an item list (by item), the
// fields of the print-mode record.
Json Changes(const Json& oldSide, const Json& newSide) {
    Json out = Json::array();
    if (!oldSide.contains("answer") || !newSide.contains("answer")) return out;
    const Json& a = oldSide["answer"];
    const Json& b = newSide["answer"];
    if (a.value("form", "") != b.value("form", "")) return out;
    auto change = [&](const std::string& what, const std::string& from, const std::string& to) {
        if (from != to) out.push_back({{"what", what}, {"old", from}, {"new", to}});
    };
    const std::string form = a.value("form", "");
    if (a.contains("layout") && b.contains("layout")) {
        const Json& la = a["layout"];
        const Json& lb = b["layout"];
        const size_t fields = std::max(la["fields"].size(), lb["fields"].size());
        for (size_t i = 0; i < fields; ++i) {
            const Json* fa = i < la["fields"].size() ? &la["fields"][i] : nullptr;
            const Json* fb = i < lb["fields"].size() ? &lb["fields"][i] : nullptr;
            const std::string name = (fa ? *fa : *fb)["name"].get<std::string>();
            change(name, fa ? FieldText(*fa) : "-", fb ? FieldText(*fb) : "-");
        }
        const Json none = Json::array();
        const Json& ra = la.contains("records") ? la["records"] : none;
        const Json& rb = lb.contains("records") ? lb["records"] : none;
        if (ra.size() != rb.size())
            change("records", std::to_string(ra.size()), std::to_string(rb.size()));
        for (size_t r = 0; r < std::min(ra.size(), rb.size()); ++r) {
            const Json& x = ra[r]["fields"];
            const Json& y = rb[r]["fields"];
            for (size_t i = 0; i < std::min(x.size(), y.size()); ++i)
                change("record " + std::to_string(r + 1) + " " + x[i]["name"].get<std::string>(),
                       FieldText(x[i]), FieldText(y[i]));
        }
        return out;
    }
    if (form == "item records") {
        auto byItem = [](const Json& records) {
            std::map<int64_t, const Json*> m;
            for (const Json& r : records) m.emplace(r["item"].get<int64_t>(), &r);
            return m;
        };
        const auto ia = byItem(a["records"]), ib = byItem(b["records"]);
        auto label = [](int64_t item, const Json& r) {
            return "item " + std::to_string(item) +
                   (r.contains("name") ? " " + r["name"].get<std::string>() : "");
        };
        for (const auto& [item, r] : ia)
            if (!ib.count(item)) change(label(item, *r), "listed", "not listed");
        for (const auto& [item, r] : ib)
            if (!ia.count(item)) change(label(item, *r), "not listed", "listed");
        for (const auto& [item, r] : ia) {
            const auto it = ib.find(item);
            if (it == ib.end()) continue;
            for (const char* w : {"value1", "value2", "value3", "mark"})
                change(label(item, *r) + " " + w, (*r)[w].dump(), (*it->second)[w].dump());
        }
        std::vector<int64_t> oa, ob;
        for (const Json& r : a["records"]) oa.push_back(r["item"].get<int64_t>());
        for (const Json& r : b["records"]) ob.push_back(r["item"].get<int64_t>());
        if (out.empty() && oa != ob) change("order of the items", "", "changed");
        return out;
    }
    if (form == "print-mode record") {
        const Json& fa = a["fields"];
        const Json& fb = b["fields"];
        for (size_t i = 0; i < std::min(fa.size(), fb.size()); ++i)
            change(
                "block " + fa[i]["block"].get<std::string>() + " offset " + fa[i]["offset"].dump(),
                FieldText(fa[i]), FieldText(fb[i]));
    }
    return out;
}

}  // namespace

Json DiffDocument(const Model& oldModel, const Model& newModel) {
    const Side oldSide(oldModel), newSide(newModel);
    std::set<uint32_t> keys = oldSide.Keys();
    for (uint32_t k : newSide.Keys()) keys.insert(k);
    // In the order of the data bases, then of the keys.
    std::vector<uint32_t> ordered(keys.begin(), keys.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](uint32_t a, uint32_t b) {
        return DataBaseOfKey(a)->id < DataBaseOfKey(b)->id;
    });

    std::vector<KeyResult> results;
    uint64_t contexts = 0;
    {
        World world;
        for (uint32_t key : ordered) {
            KeyResult r =
                Comparison(PlanKey(key, oldSide, newSide), oldModel, newModel, world).Run();
            contexts += r.contexts;
            if (!r.groups.empty()) results.push_back(std::move(r));
        }
    }

    const Names names(newModel.Names(), oldModel.Names());
    Json differences = Json::array();
    for (const KeyResult& r : results) {
        const std::string db = r.plan.db->keyword;
        Json entry = {{"db", db}, {"key", KeyText(r.plan.key)}};
        if (const KeyMeta* k = names.Key(db, r.plan.key)) entry["declaration"] = KeyDeclaration(*k);
        uint64_t differing = 0;
        for (const Group& g : r.groups) differing += g.contexts.size();
        entry["contexts"] = r.contexts;
        entry["differing"] = differing;
        const Describer describe(r.plan, names);
        Json changes = Json::array();
        for (const Group& g : r.groups) {
            Json where = Json::array();
            for (const Box& box : Boxes(g.contexts, r.plan.dims)) {
                Json conditions = Json::array();
                std::string text;
                for (size_t d = 0; d < box.size(); ++d) {
                    if (box[d].size() == r.plan.dims[d].classes.size()) continue;  // any value
                    Json c;
                    text +=
                        (text.empty() ? "" : ", ") + describe.Condition(r.plan.dims[d], box[d], &c);
                    conditions.push_back(c);
                }
                where.push_back(
                    {{"conditions", conditions}, {"text", text.empty() ? "every context" : text}});
            }
            const Request request = RequestOf(r.plan, g.asked);
            Json change = {{"contexts", g.contexts.size()}, {"where", where}};
            if (g.component >= 0) {
                change["component"] = g.component + 1;
                change["oldComponent"] = PartDocument(g.oldReply);
                change["newComponent"] = PartDocument(g.newReply);
            }
            const bool whole = g.component < 0;
            change["old"] = AnswerDocument(request, oldModel, whole ? &g.oldReply : nullptr);
            change["new"] = AnswerDocument(request, newModel, whole ? &g.newReply : nullptr);
            const Json parts = Changes(change["old"], change["new"]);
            if (!parts.empty() && whole) change["changes"] = parts;
            changes.push_back(change);
        }
        entry["changes"] = changes;
        differences.push_back(entry);
    }
    KVZHost_ResetAll();
    return {{"old", oldModel.Name()}, {"new", newModel.Name()},      {"keys", ordered.size()},
            {"contexts", contexts},   {"differing", results.size()}, {"differences", differences}};
}

struct AnswerSurvey::State {
    explicit State(const Model& m) : model(m), side(m) {}
    const Model& model;
    Side side;
    World world;
};

AnswerSurvey::AnswerSurvey(const Model& model) : state_(std::make_unique<State>(model)) {}
AnswerSurvey::~AnswerSurvey() { KVZHost_ResetAll(); }

std::vector<uint32_t> AnswerSurvey::Keys() const {
    const std::set<uint32_t> keys = state_->side.Keys();
    std::vector<uint32_t> ordered(keys.begin(), keys.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](uint32_t a, uint32_t b) {
        return DataBaseOfKey(a)->id < DataBaseOfKey(b)->id;
    });
    return ordered;
}

Json AnswerSurvey::Answers(uint32_t key, uint64_t limit) const {
    const Model& model = state_->model;
    const KeyResult r =
        Comparison(PlanKey(key, state_->side, state_->side), model, model, state_->world)
            .Survey(limit)
            .Run();
    const Names names(model.Names(), model.Names());
    const Describer describe(r.plan, names);
    Json settings = Json::array();
    for (const Dim& dim : r.plan.dims) settings.push_back(describe.DimName(dim));
    Json answers = Json::array();
    for (const Group& g : r.groups) {
        Json where = Json::array();
        for (const Box& box : Boxes(g.contexts, r.plan.dims)) {
            std::string text;
            for (size_t d = 0; d < box.size(); ++d) {
                if (box[d].size() == r.plan.dims[d].classes.size()) continue;  // any value
                Json c;
                text += (text.empty() ? "" : ", ") + describe.Condition(r.plan.dims[d], box[d], &c);
            }
            where.push_back(text.empty() ? "every context" : text);
        }
        // The answer decoded and named as `kvzq DB KEY` shows it, without
        // the hint that it adds to a failure: that reads the whole image for
        // each answer, which a large model's thousands of classes cannot
        // afford.
        const std::string db = r.plan.db->keyword;
        if (g.component >= 0) {
            // A component's part of the answer: its bytes as printer commands.
            const std::string brief = "component " + std::to_string(g.component + 1) + ": " +
                                      Brief(PartDocument(g.oldReply));
            answers.push_back({{"contexts", g.contexts.size()},
                               {"where", where},
                               {"component", g.component + 1},
                               {"brief", brief},
                               {"text", brief}});
            continue;
        }
        Json side = {{"result", ResultName(g.oldReply.result)}, {"code", g.oldReply.result}};
        Json doc = {{"db", db}, {"key", KeyText(key)}};
        if (const KeyMeta* k = model.Names().Key(db, key)) doc["declaration"] = KeyDeclaration(*k);
        side["size"] = g.oldReply.size;
        if (g.oldReply.result == DB_OK) {
            const Answer answer = Ask(RequestOf(r.plan, g.asked), model);
            side["answer"] = DecodeAnswer(model.Image(), static_cast<uint32_t>(r.plan.db->id), key,
                                          answer.bytes, answer.trace);
            NameAnswer(side["answer"], model.Names(), db, key, answer.bytes);
        }
        for (const auto& [name, value] : side.items()) doc[name] = value;
        const std::string text = AskText(doc);
        answers.push_back({{"contexts", g.contexts.size()},
                           {"where", where},
                           {"brief", Brief(side)},
                           {"text", text}});
    }
    return {{"contexts", r.contexts},
            {"truncated", r.truncated},
            {"settings", settings},
            {"answers", answers}};
}

std::string DiffText(const Json& doc) {
    std::ostringstream out;
    constexpr size_t kShownBoxes = 12;
    constexpr size_t kOneLine = 56;
    for (const Json& e : doc["differences"]) {
        out << e["db"].get<std::string>() << " key " << e["key"].get<std::string>();
        if (e.contains("declaration")) {
            const Json& d = e["declaration"];
            out << " " << d["name"].get<std::string>();
            if (!d["meaning"].get<std::string>().empty())
                out << " (" << d["meaning"].get<std::string>() << ")";
        }
        out << ": " << e["differing"] << " of " << e["contexts"] << " contexts differ\n";
        for (const Json& c : e["changes"]) {
            const Json& where = c["where"];
            for (size_t i = 0; i < where.size() && i < kShownBoxes; ++i)
                out << "  " << (i == 0 ? "where " : "   or ") << where[i]["text"].get<std::string>()
                    << "\n";
            if (where.size() > kShownBoxes)
                out << "   or " << where.size() - kShownBoxes << " more (see --json)\n";
            const bool part = c.contains("component");
            const std::string from = Brief(c[part ? "oldComponent" : "old"]);
            const std::string to = Brief(c[part ? "newComponent" : "new"]);
            const std::string what = part ? "component " + c["component"].dump() + ": " : "";
            const bool detailed = c.contains("changes");
            if (detailed && from == to) {
                // The same in brief (a list, a record): the parts that differ say it.
            } else if (DisplayWidth(what + from + to) <= 2 * kOneLine) {
                out << "    " << what << from << " → " << to << "\n";
            } else {
                out << "    " << what << "\n      old: " << from << "\n      new: " << to << "\n";
            }
            if (detailed)
                for (const Json& p : c["changes"])
                    out << "    " << (from == to ? "" : "  ") << p["what"].get<std::string>()
                        << ": " << p["old"].get<std::string>() << " → "
                        << p["new"].get<std::string>() << "\n";
        }
    }
    out << doc["old"].get<std::string>() << " → " << doc["new"].get<std::string>() << ": "
        << doc["keys"] << " keys compared, " << doc["contexts"] << " contexts asked, "
        << doc["differing"] << (doc["differing"] == 1 ? " key differs" : " keys differ") << "\n";
    return out.str();
}

}  // namespace kvzq
