// SPDX-License-Identifier: MIT
// checks.cpp - dead and wrong parts of a description, found before layout.
#include "checks.h"

#include <map>
#include <optional>
#include <set>

#include "drv/query_keys.h"

namespace kvzc {

namespace {

DataBase Namespace(DataBase db) { return db == DataBase::Internal ? DataBase::Drv : db; }

// What the path from a declaration's tree down to a node has settled about
// one numeric setting: that it equals a value (from a guard or a case), and
// the values it cannot have (the cases before a default or a later case).
struct Known {
    std::optional<int64_t> equals;
    SrcLoc equalsLoc;
    std::map<int64_t, SrcLoc> excluded;
};
using Path = std::map<int64_t, Known>;  // by setting index

class Checker {
  public:
    Checker(const Description& d, Diagnostics& diags, const CheckOptions& options)
        : d_(d), diags_(diags), options_(options) {
        for (const AstSetting& s : d.settings)
            (s.isString ? strings_ : settings_)[{s.db, s.index}] = &s;
    }

    void Run() {
        for (const AstDecl& decl : d_.decls) {
            Path path;
            Walk(*decl.node, Namespace(decl.db), decl.db, path);
        }
        for (const AstItemList& list : d_.itemLists) {
            const AstSetting* s = Declared(DataBase::Drv, false, list.id);
            for (const AstItemList::Item& item : list.items)
                if (s != nullptr && !HasValue(*s, item.id))
                    diags_.Error(item.loc, "item " + std::to_string(item.id) + " of item list " +
                                               std::to_string(list.id) + ": " +
                                               NotAValue(*s, item.id));
        }
    }

  private:
    const AstSetting* Declared(DataBase ns, bool isString, int64_t index) const {
        const auto& table = isString ? strings_ : settings_;
        auto it = table.find({ns, index});
        // Only a setting that names all its values says which are wrong.
        return it == table.end() || it->second->values.empty() || it->second->open ? nullptr
                                                                                   : it->second;
    }
    static bool HasValue(const AstSetting& s, int64_t v) {
        for (const AstSettingValue& value : s.values)
            if (value.number == v) return true;
        return false;
    }
    static bool HasText(const AstSetting& s, const std::string& text) {
        for (const AstSettingValue& value : s.values)
            if (value.text == text) return true;
        return false;
    }
    static std::string NotAValue(const AstSetting& s, int64_t v) {
        std::string values;
        for (size_t i = 0; i < s.values.size() && i < 8; ++i)
            values +=
                (i ? ", " : "") + s.values[i].name + " = " + std::to_string(s.values[i].number);
        if (s.values.size() > 8) values += ", ...";
        return std::to_string(v) + " is not a value of " + s.name + " (" + values + ")";
    }

    // A setting or string index the data base's working copy does not hold:
    // the library would answer DB_NO_SETTING wherever the walk reads it.
    void CheckIndex(DataBase db, bool isString, int64_t index, SrcLoc loc) {
        const Shape shape = ShapeOf(db);
        const uint32_t count = isString ? shape.stringCount : shape.settingCount;
        if (index >= 0 && static_cast<uint64_t>(index) >= count)
            diags_.Error(loc, std::string(isString ? "string " : "setting ") +
                                  std::to_string(index) + " lies beyond the " +
                                  std::to_string(count) + " " +
                                  (isString ? "strings" : "settings") + " of the " +
                                  DisplayName(db == DataBase::Internal ? DataBase::Drv : db) +
                                  " working copy: the library would answer DB_NO_SETTING");
    }

    // Children tried in order: a leaf of a key that an earlier leaf of the
    // same list already answers is never reached.
    void CheckChildren(const std::vector<AstPtr>& children) {
        struct Seen {
            SrcLoc first, dead;
            size_t more = 0;  // dead leaves after the first dead one
        };
        std::map<int64_t, Seen> answered;
        std::vector<int64_t> order;
        for (const AstPtr& c : children) {
            // The fragments of key 0x5008 are evaluated one by one, each
            // from its component set, never as a list.
            if (c->kind != AstNode::Kind::Leaf || c->key < 0 || c->key == kComponentKey) continue;
            auto [it, fresh] = answered.emplace(c->key, Seen{c->loc, SrcLoc{}, 0});
            if (fresh) continue;
            if (it->second.dead.file < 0) {
                it->second.dead = c->loc;
                order.push_back(c->key);
            } else {
                ++it->second.more;
            }
        }
        for (int64_t key : order) {
            const Seen& s = answered.at(key);
            diags_.Error(s.dead,
                         "key " + KeyName(static_cast<uint32_t>(key)) +
                             " is answered already by the leaf at " + diags_.Position(s.first) +
                             ": this leaf" +
                             (s.more ? " and " + std::to_string(s.more) + " more after it" : "") +
                             (s.more ? " are" : " is") + " never reached");
        }
    }

    void Unreachable(const AstNode& n, int64_t setting, const std::string& why) {
        diags_.Error(
            n.loc, "no context reaches this node: setting " + std::to_string(setting) + " " + why);
    }

    void Walk(const AstNode& n, DataBase ns, DataBase db, Path& path) {
        // A labelled node may be entered directly (by a component set or a
        // reference), so what the path settled does not hold for it.
        if (!n.label.empty() && !path.empty()) {
            Path fresh;
            Walk(n, ns, db, fresh);
            return;
        }
        switch (n.kind) {
            case AstNode::Kind::Leaf:
                CheckListLeaf(n, ns);
                if (n.leafKind == kvz::NK_COMPUTED) {
                    const SettingList read = ComputedSettings(n.computedId);
                    for (int i = 0; i < read.count; ++i)
                        CheckIndex(db, false, read.index[i], n.loc);
                }
                return;
            case AstNode::Kind::Ref:
                return;
            case AstNode::Kind::Group:
            case AstNode::Kind::Guarded:
                CheckChildren(n.children);
                for (const AstPtr& c : n.children) Walk(*c, ns, db, path);
                return;
            case AstNode::Kind::Filter: {
                CheckIndex(db, false, n.selector, n.selectorLoc);
                CheckChildren(n.children);
                const AstSetting* declared = Declared(ns, false, n.selector);
                std::map<int64_t, SrcLoc> guards;
                for (const AstPtr& c : n.children) {
                    if (c->kind != AstNode::Kind::Guarded) {
                        Walk(*c, ns, db, path);
                        continue;
                    }
                    auto [it, fresh] = guards.emplace(c->guard, c->loc);
                    if (!fresh)
                        diags_.Error(c->loc, "guard " + std::to_string(c->guard) +
                                                 " repeats the guard at " +
                                                 diags_.Position(it->second) +
                                                 ": write one group for each value");
                    if (declared != nullptr && !HasValue(*declared, c->guard))
                        diags_.Error(c->loc, "guard: " + NotAValue(*declared, c->guard));
                    Enter(*c, n.selector, c->guard, c->loc, ns, db, path);
                }
                return;
            }
            case AstNode::Kind::Switch:
                Switch(n, ns, db, path);
                return;
        }
    }

    // The guarded group or case target `n`, reached where setting equals v.
    void Enter(const AstNode& n, int64_t setting, int64_t v, SrcLoc at, DataBase ns, DataBase db,
               Path& path) {
        const Path saved = path;
        Known& k = path[setting];
        if (k.equals && *k.equals != v) {
            Unreachable(n, setting,
                        "is " + std::to_string(*k.equals) + " here (" +
                            diags_.Position(k.equalsLoc) + "), never " + std::to_string(v));
        } else if (k.excluded.count(v)) {
            Unreachable(n, setting,
                        "cannot be " + std::to_string(v) + " here (" +
                            diags_.Position(k.excluded.at(v)) + ")");
        } else {
            k.equals = v;
            k.equalsLoc = at;
            Walk(n, ns, db, path);
        }
        path = saved;
    }

    void Switch(const AstNode& n, DataBase ns, DataBase db, Path& path) {
        const kvz::SelectorSource source = kvz::SelectorOf(n.switchKind);
        const bool isString = source == kvz::SelectorSource::STRING_SETTING;
        const bool numeric = source == kvz::SelectorSource::SETTING;
        if (numeric || isString) CheckIndex(db, isString, n.selector, n.selectorLoc);
        const AstSetting* declared =
            numeric || isString ? Declared(ns, isString, n.selector) : nullptr;
        const bool plain = n.switchKind == kvz::NK_SWITCH_SETTING;  // compares the setting itself
        std::map<int64_t, SrcLoc> before;                           // the values earlier cases take
        std::map<const AstNode*, bool> walked;
        std::map<const AstNode*, size_t> uses;  // the cases that lead to each target
        for (const AstCase& c : n.cases) ++uses[c.target];
        for (const AstCase& c : n.cases) {
            if (declared != nullptr && c.kind == AstCase::Kind::Value && plain &&
                !HasValue(*declared, c.value))
                diags_.Error(c.loc, "case " + NotAValue(*declared, c.value));
            if (declared != nullptr && c.kind == AstCase::Kind::String &&
                !HasText(*declared, c.label))
                diags_.Error(c.loc, "case \"" + c.label + "\" is not a value of " + declared->name);
            if (c.target == nullptr || walked[c.target]) {
                if (plain && c.kind == AstCase::Kind::Value) before.emplace(c.value, c.loc);
                continue;
            }
            walked[c.target] = true;
            // A target shared by several cases, or reached by a range or a
            // default, is walked without what its case settles.
            const bool alone = uses[c.target] == 1;
            if (plain && c.kind == AstCase::Kind::Value && alone) {
                Enter(*c.target, static_cast<int64_t>(n.selector), c.value, c.loc, ns, db, path);
            } else if (plain && c.kind == AstCase::Kind::Default && alone) {
                const Path saved = path;
                Known& k = path[static_cast<int64_t>(n.selector)];
                if (k.equals && before.count(*k.equals)) {
                    Unreachable(*c.target, static_cast<int64_t>(n.selector),
                                "is " + std::to_string(*k.equals) + " here (" +
                                    diags_.Position(k.equalsLoc) + "), which the case at " +
                                    diags_.Position(before.at(*k.equals)) + " takes");
                } else {
                    for (const auto& [v, loc] : before) k.excluded.emplace(v, loc);
                    Walk(*c.target, ns, db, path);
                }
                path = saved;
            } else {
                Walk(*c.target, ns, db, path);
            }
            if (plain && c.kind == AstCase::Kind::Value) before.emplace(c.value, c.loc);
        }
    }

    // The numbers of a list key that the item-list query reads from the
    // image are values of the setting the list enumerates.
    void CheckListLeaf(const AstNode& n, DataBase ns) {
        if (!n.numbers || ns != DataBase::Drv) return;
        for (const kvz::ItemFamily& f : kvz::kItemFamilies) {
            if (f.key != n.key || f.tableList != kvz::kNoStage || f.valueList == kvz::kNoStage)
                continue;
            const AstSetting* s = Declared(ns, false, f.valueList);
            if (s == nullptr) return;
            for (size_t i = 0; i < n.values.size(); ++i)
                if (!HasValue(*s, n.values[i]))
                    diags_.Error(n.valueLocs[i], "key " + KeyName(f.key) + " lists the values of " +
                                                     s->name + ": " + NotAValue(*s, n.values[i]));
        }
    }

    const Description& d_;
    Diagnostics& diags_;
    const CheckOptions options_;
    std::map<std::pair<DataBase, int64_t>, const AstSetting*> settings_, strings_;
};

}  // namespace

void CheckDescription(const Description& description, Diagnostics& diags,
                      const CheckOptions& options) {
    if (options.modelRules) Checker(description, diags, options).Run();
}

}  // namespace kvzc
