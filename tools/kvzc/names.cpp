// SPDX-License-Identifier: MIT
// names.cpp - declarations of settings, values and keys, and the names,
// units and derivations that the trees write with them.
//
// Names live per data base (Drv and the internal keys share one set):
// settings, string settings and keys are one namespace there, so that a
// name says one thing wherever it is written; the values of a setting are
// named within their setting.
#include "names.h"

#include <algorithm>
#include <map>
#include <set>

#include "computed/page_geometry.h"
#include "text.h"

namespace kvzc {

namespace {

// Replaces the names written in a description with the numbers they stand for, in place. Names
// first collects the declarations into tables, then walks the trees to resolve keys, selectors,
// guards and cases, convert quantities to stored units and choose number kinds. A second pass
// computes derived leaves from leaves the first has finished, and the side tables come last.
// Faults go to the diagnostics and the work carries on, so one run can report many. ClosestNames
// and DidYouMean supply the spelling hints.
DataBase Namespace(DataBase db) { return db == DataBase::Internal ? DataBase::Drv : db; }

enum class NameKind { Setting, String, Key };

// The words go straight into error messages; the default branch stands for Key.
const char* NameKindText(NameKind k) {
    switch (k) {
        case NameKind::Setting:
            return "setting";
        case NameKind::String:
            return "string setting";
        default:
            return "key";
    }
}

// What a name was first declared as, with its place, so that a later clash or misuse can point
// back to it.
struct Declared {
    NameKind kind;
    int64_t number;  // the setting's index or the key
    SrcLoc loc;
};

// The derivations the compiler computes, by name.
enum class Derive { None, PageCommand, PageLength, PageWidth };

// The match is exact and case-sensitive. None makes Derived report the name as unknown.
Derive DeriveFromName(const std::string& name) {
    if (name == "page_command") return Derive::PageCommand;
    if (name == "page_length") return Derive::PageLength;
    if (name == "page_width") return Derive::PageWidth;
    return Derive::None;
}

// Works on the caller's description for one run. The tables hold pointers into its settings and
// key declarations, so those vectors must not grow or be reordered while this object is in use.
class Names {
  public:
    Names(Description& d, Diagnostics& diags) : d_(d), diags_(diags) {}

    void Run() {
        // Collecting comes before any lookup, so a tree may use a name that is declared further
        // down or in a later file.
        CollectSettings();
        CollectKeys();
        for (AstDecl& decl : d_.decls) {
            const DataBase ns = Namespace(decl.db);
            // keyNames runs parallel to keys, and an empty name means that the entry keeps the key
            // it already has. A name that cannot be resolved leaves -1.
            for (size_t i = 0; i < decl.keys.size(); ++i)
                if (!decl.keyNames[i].empty()) decl.keys[i] = KeyByName(ns, decl.keyNames[i]);
            Walk(*decl.node, ns, nullptr);
        }
        // Needs a loop of its own after all the walks: a derivation finds its source by key number
        // and reads its converted values, and Walk fills in both.
        for (AstDecl& decl : d_.decls) {
            std::vector<std::vector<AstPtr>*> scopes;
            DeriveIn(*decl.node, scopes);
        }
        for (AstItemList& list : d_.itemLists) ItemList(list);
        // Component sets carry no data base of their own here; their key names are looked up among
        // Drv's.
        for (AstComponentSet& set : d_.componentSets)
            if (!set.keyName.empty()) set.key = KeyByName(DataBase::Drv, set.keyName);
    }

  private:
    // ---- the declarations ------------------------------------------------------
    void Declare(DataBase ns, const std::string& name, NameKind kind, int64_t number, SrcLoc loc) {
        // emplace leaves an existing entry alone, so after a clash the name goes on meaning its
        // first declaration.
        auto [it, fresh] = names_[ns].emplace(name, Declared{kind, number, loc});
        if (!fresh)
            diags_.Error(loc, "'" + name + "' is declared twice: it is already the " +
                                  NameKindText(it->second.kind) + " " + Number(it->second) +
                                  " at " + diags_.Position(it->second.loc));
    }
    // Keys are shown in KeyName's form and indexes in decimal, so messages follow the kind of
    // number.
    static std::string Number(const Declared& d) {
        return d.kind == NameKind::Key ? KeyName(static_cast<uint32_t>(d.number))
                                       : std::to_string(d.number);
    }

    void CollectSettings() {
        for (const AstSetting& s : d_.settings) {
            const NameKind kind = s.isString ? NameKind::String : NameKind::Setting;
            // Numeric and string settings are numbered apart: setting 5 and string 5 of one data
            // base can both exist.
            auto& table = s.isString ? strings_ : settings_;
            auto [it, fresh] = table.emplace(std::make_pair(s.db, s.index), &s);
            if (!fresh)
                diags_.Error(s.loc, std::string(s.isString ? "string " : "setting ") +
                                        std::to_string(s.index) + " of " + WrittenName(s.db) +
                                        " is declared twice: first as '" + it->second->name +
                                        "' at " + diags_.Position(it->second->loc));
            // Done even when the index is a repeat, so that uses of this name do not bring further
            // "unknown" errors.
            Declare(s.db, s.name, kind, s.index, s.nameLoc);
            // Two checks within one setting: a value name may stand once, and a number or text may
            // have one name. With "a" = 1, both a second "a" and a "b" = 1 are reported.
            std::map<std::string, SrcLoc> names;
            std::map<std::string, const AstSettingValue*> values;
            for (const AstSettingValue& v : s.values) {
                auto [n, newName] = names.emplace(v.name, v.loc);
                if (!newName)
                    diags_.Error(v.loc, "value '" + v.name + "' of " + s.name +
                                            " is declared twice (first at " +
                                            diags_.Position(n->second) + ")");
                // Quotes mark a string's text in the message; numbers stay bare.
                const std::string key =
                    s.isString ? "\"" + v.text + "\"" : std::to_string(v.number);
                auto [w, newValue] = values.emplace(key, &v);
                if (!newValue)
                    diags_.Error(v.loc, "value " + key + " of " + s.name + " is already named '" +
                                            w->second->name + "' at " +
                                            diags_.Position(w->second->loc));
            }
        }
    }

    void CollectKeys() {
        for (const AstKeyDecl& k : d_.keyDecls) {
            const DataBase ns = Namespace(k.db);
            // The table goes by key number alone, so a number must be unique across all data
            // bases, while a name needs to be unique only within its own set.
            auto [it, fresh] = keys_.emplace(k.key, &k);
            if (!fresh)
                diags_.Error(k.loc, "key " + KeyName(static_cast<uint32_t>(k.key)) +
                                        " is declared twice: first as '" + it->second->name +
                                        "' at " + diags_.Position(it->second->loc));
            Declare(ns, k.name, NameKind::Key, k.key, k.nameLoc);
        }
    }

    // Without a kind it returns the names of every kind. They come out in alphabetical order,
    // since the table is a map.
    std::vector<std::string> NamesOf(DataBase ns, std::optional<NameKind> kind) const {
        std::vector<std::string> out;
        auto it = names_.find(ns);
        if (it == names_.end()) return out;
        for (const auto& [name, d] : it->second)
            if (!kind || d.kind == *kind) out.push_back(name);
        return out;
    }

    // The declaration `name` stands for, of the kind wanted; an error (and
    // nullptr) when there is none.
    const Declared* Find(DataBase ns, const AstName& name, NameKind want) {
        // Tries the cases from the most exact to the vaguest: the right name and kind, the right
        // name with the wrong kind, a name whose declaration was lost, then an unknown one. The
        // returned pointer leads into names_ and stays valid as long as the entry does.
        auto table = names_.find(ns);
        if (table != names_.end()) {
            auto it = table->second.find(name.name);
            if (it != table->second.end()) {
                const bool settingWanted = want != NameKind::Key;
                if (it->second.kind == want) return &it->second;
                // A setting where a string setting stands (or the other way
                // round) is a fault of its own; a key is never a setting.
                diags_.Error(name.loc, "'" + name.name + "' is the " +
                                           NameKindText(it->second.kind) + " " +
                                           Number(it->second) + " (declared at " +
                                           diags_.Position(it->second.loc) + "), not a " +
                                           (settingWanted ? NameKindText(want) : "key"));
                return nullptr;
            }
        }
        if (d_.lostNames.count(name.name)) return nullptr;  // its declaration did not parse
        // Looks for the name in the other data bases, as the likely slip is the wrong one. If
        // several have it, the last in map order is named. Spelling hints are added only when none
        // has it.
        std::string where;
        for (const auto& [other, table2] : names_) {
            if (other == ns) continue;
            auto it = table2.find(name.name);
            if (it != table2.end())
                where = " (it is a " + std::string(NameKindText(it->second.kind)) + " of " +
                        WrittenName(other) + ")";
        }
        diags_.Error(name.loc, std::string("unknown ") + NameKindText(want) + " '" + name.name +
                                   "' in " + WrittenName(ns) + where +
                                   (where.empty() ? DidYouMean(name.name, NamesOf(ns, want)) : ""));
        return nullptr;
    }

    // -1 means not found, and Derived relies on that sign to stop without a second message.
    int64_t KeyByName(DataBase ns, const AstName& name) {
        const Declared* d = Find(ns, name, NameKind::Key);
        return d ? d->number : -1;
    }

    // Null means that no declaration exists for that index, which is possible because a tree may
    // select by plain number.
    const AstSetting* SettingAt(DataBase ns, bool isString, int64_t index) const {
        const auto& table = isString ? strings_ : settings_;
        auto it = table.find(std::make_pair(ns, index));
        return it == table.end() ? nullptr : it->second;
    }

    // The setting a selector reads: its index from its name.
    // -1 when the name is not a setting (reported).
    int64_t SelectorIndex(DataBase ns, const AstName& name, bool isString) {
        const Declared* d = Find(ns, name, isString ? NameKind::String : NameKind::Setting);
        return d ? d->number : -1;
    }

    // A value written by name where setting `index` is compared.
    const AstSettingValue* Value(DataBase ns, bool isString, int64_t index, const AstName& name) {
        // Looks in the compared setting first. If that fails, the rest serves the message: the
        // name may belong to another setting of this data base, the setting may be undeclared, or
        // the name may be misspelled. Each of these paths returns null after one error.
        const AstSetting* s = SettingAt(ns, isString, index);
        if (s != nullptr)
            for (const AstSettingValue& v : s->values)
                if (v.name == name.name) return &v;
        // Named for another setting?
        for (const AstSetting& other : d_.settings) {
            // The compared setting was searched above and is skipped here.
            if (other.db != ns || &other == s) continue;
            for (const AstSettingValue& v : other.values)
                if (v.name == name.name) {
                    diags_.Error(
                        name.loc,
                        "'" + name.name + "' is a value of " + other.name + " (declared at " +
                            diags_.Position(v.loc) + "), not of " +
                            (s ? s->name
                               : (isString ? "string " : "setting ") + std::to_string(index)));
                    return nullptr;
                }
        }
        if (s == nullptr) {
            diags_.Error(name.loc, "value '" + name.name +
                                       "': " + (isString ? "string " : "setting ") +
                                       std::to_string(index) + " of " + WrittenName(ns) +
                                       " is not declared, so its values have no names");
            return nullptr;
        }
        std::vector<std::string> names;
        for (const AstSettingValue& v : s->values) names.push_back(v.name);
        diags_.Error(name.loc, "unknown value '" + name.name + "' of " + s->name +
                                   DidYouMean(name.name, names));
        return nullptr;
    }

    // ---- the trees ---------------------------------------------------------------
    // The setting that the node's guards or cases compare, for value names.
    struct Compared {
        bool isString;
        int64_t index;
    };

    // Resolves one node and descends. compared is set only for the direct children of a filter;
    // the other kinds of node pass null, so a guard's value name takes its meaning from the filter
    // right above it.
    void Walk(AstNode& n, DataBase ns, const Compared* compared) {
        switch (n.kind) {
            case AstNode::Kind::Leaf:
                Leaf(n, ns);
                return;
            case AstNode::Kind::Ref:
                return;
            case AstNode::Kind::Group:
                for (AstPtr& c : n.children) Walk(*c, ns, nullptr);
                return;
            case AstNode::Kind::Filter: {
                // When the selector's name is unknown, the children get no setting to compare
                // with. Their guard names are then left alone instead of each adding an error that
                // follows from the first.
                bool known = true;
                if (!n.selectorName.empty()) {
                    n.selector = SelectorIndex(ns, n.selectorName, false);
                    known = n.selector >= 0;
                    // Puts an ordinary index in place of -1, so later steps do not meet a negative
                    // selector; the error is already recorded.
                    if (!known) n.selector = 0;
                }
                // Lives on the stack, which is enough because the children are visited before this
                // block ends.
                const Compared mine{false, n.selector};
                for (AstPtr& c : n.children) Walk(*c, ns, known ? &mine : nullptr);
                return;
            }
            case AstNode::Kind::Guarded:
                if (!n.guardName.empty() && compared != nullptr) {
                    const AstSettingValue* v = Value(ns, false, compared->index, n.guardName);
                    if (v != nullptr) {
                        // A guard must fit 16 bits: 65535 passes and 65536 is reported. The number
                        // is stored in either case, and the error marks the description as faulty.
                        if (v->number < 0 || v->number > 0xFFFF)
                            diags_.Error(n.guardName.loc, "guard value " +
                                                              std::to_string(v->number) + " ('" +
                                                              v->name + "') is outside 0 to 65535");
                        n.guard = v->number;
                    }
                }
                for (AstPtr& c : n.children) Walk(*c, ns, nullptr);
                return;
            case AstNode::Kind::Switch: {
                // The switch kind decides which table the selector's name and the case names are
                // looked up in.
                const kvz::SelectorSource source = kvz::SelectorOf(n.switchKind);
                const bool isString = source == kvz::SelectorSource::STRING_SETTING;
                if (!n.selectorName.empty())
                    n.selector = SelectorIndex(ns, n.selectorName, isString);
                for (AstCase& c : n.cases) {
                    if (!c.valueName.empty()) {
                        // These sources are not settings, so there is no list of declared values
                        // to search.
                        if (source == kvz::SelectorSource::LOCALE ||
                            source == kvz::SelectorSource::PRINTER_DATA) {
                            diags_.Error(c.valueName.loc,
                                         "case '" + c.valueName.name +
                                             "': only a setting switch's values have names");
                        } else if (const AstSettingValue* v =
                                       Value(ns, isString, n.selector, c.valueName)) {
                            // A string case changes its kind as well as its label, because it was
                            // written as a name and now compares text. A numeric case needs only
                            // its number.
                            if (isString) {
                                c.kind = AstCase::Kind::String;
                                c.label = v->text;
                            } else {
                                c.value = v->number;
                            }
                        }
                    }
                    // The upper end of a case that covers a range. For a numeric setting, names
                    // that stand for 3 and 7 give value 3 and high 7.
                    if (!c.highName.empty())
                        if (const AstSettingValue* v = Value(ns, isString, n.selector, c.highName))
                            c.high = v->number;
                }
                // Targets are held apart from the cases and visited once each. They inherit no
                // compared setting.
                for (AstPtr& t : n.targets) Walk(*t, ns, nullptr);
                return;
            }
        }
    }

    // The unit of the number at position i of a leaf of key `k`: its field's,
    // else the key's.
    static const UnitInfo* UnitAt(const AstKeyDecl& k, size_t i) {
        // With two fields and three repeating parts, number 7 is (7 - 2) % 3 = 2, so it takes the
        // third part's unit. A field without a unit gives null even if the key itself has one.
        if (!k.hasLayout) return k.unit;
        if (i < k.fields.size()) return k.fields[i].unit;
        if (k.each.empty()) return k.unit;
        return k.each[(i - k.fields.size()) % k.each.size()].unit;
    }

    void Leaf(AstNode& n, DataBase ns) {
        // The name must be resolved first, because the declaration is looked up by the number just
        // below.
        if (!n.keyName.empty()) n.key = KeyByName(ns, n.keyName);
        if (!n.numbers) return;
        auto decl = keys_.find(n.key);
        for (size_t i = 0; i < n.quantities.size(); ++i) {
            const Quantity& q = n.quantities[i];
            // A number written without a unit is taken as already being in the stored unit and
            // stays as it is.
            if (q.unit == nullptr) continue;
            // Null covers two cases, an undeclared key and a declared one without a unit at this
            // position; the message below tells them apart.
            const UnitInfo* to = decl == keys_.end() ? nullptr : UnitAt(*decl->second, i);
            if (to == nullptr) {
                std::string why;
                if (decl == keys_.end())
                    why = KeyName(static_cast<uint32_t>(n.key)) +
                          " is not declared, so it has no unit";
                else
                    why = decl->second->name + " declares no unit" +
                          (decl->second->hasLayout ? " for this field" : "");
                diags_.Error(n.valueLocs[i], "'" + QuantityText(q) + "': key " + why);
                continue;
            }
            // No value comes back when the quantity cannot be expressed in the key's unit; why
            // then holds the reason. The loop goes on, so each bad quantity of the leaf is
            // reported.
            const Conversion c = Convert(q, *to);
            if (!c.value) {
                diags_.Error(n.valueLocs[i], "'" + QuantityText(q) + "': " + c.why + " (key " +
                                                 decl->second->name + " stores " + to->name + ")");
                continue;
            }
            // quantities, values and valueLocs run in parallel: entry i of each belongs to the
            // same written number.
            n.values[i] = *c.value;
        }
        // A derived leaf waits, since its value may not exist yet; Derived calls SetKind once it
        // has been checked or filled in.
        if (n.derive.empty()) SetKind(n);
    }

    // The kind named, else the narrowest that holds every value.
    void SetKind(AstNode& n) {
        // A written kind is kept even if a narrower one would do. The first value outside its
        // range is reported, and the leaf's kind is then left unset here.
        if (n.writtenKind != nullptr) {
            for (size_t i = 0; i < n.values.size(); ++i)
                if (n.values[i] < n.writtenKind->low || n.values[i] > n.writtenKind->high) {
                    diags_.Error(n.valueLocs[i], "value " + std::to_string(n.values[i]) +
                                                     " does not fit " + n.writtenKind->keyword +
                                                     " (" + std::to_string(n.writtenKind->low) +
                                                     " to " + std::to_string(n.writtenKind->high) +
                                                     ")");
                    return;
                }
            n.leafKind = n.writtenKind->kind;
            return;
        }
        // The whole leaf shares one kind, so a single large value widens all of it: a kind with
        // the range 0 to 255 is refused for the values 3 and 300. The list must run from narrow to
        // wide, as the first fit wins.
        for (uint32_t k : kvz::kNumberKindsNarrowestFirst) {
            bool fits = true;
            for (int64_t v : n.values)
                fits = fits && v >= kvz::KindInfo(k).low && v <= kvz::KindInfo(k).high;
            if (fits) {
                n.leafKind = k;
                return;
            }
        }
        // Reached when no kind held all the values. It finds the first one outside the 32-bit
        // range, so the message points at that number and not at the leaf.
        for (size_t i = 0; i < n.values.size(); ++i)
            if (n.values[i] < kvz::KindInfo(kvz::NK_INT32).low ||
                n.values[i] > kvz::KindInfo(kvz::NK_INT32).high) {
                diags_.Error(n.valueLocs[i],
                             "value " + std::to_string(n.values[i]) + " does not fit 32 bits");
                return;
            }
    }

    // ---- derived values ------------------------------------------------------------
    // scopes: the child lists that enclose the node, outermost first.
    void DeriveIn(AstNode& n, std::vector<std::vector<AstPtr>*>& scopes) {
        // Walks the tree again, keeping the stack of enclosing child lists in step: each push is
        // undone after the children, so siblings see the same scopes.
        switch (n.kind) {
            case AstNode::Kind::Leaf:
                if (!n.derive.empty()) Derived(n, scopes);
                return;
            case AstNode::Kind::Group:
            case AstNode::Kind::Filter:
            case AstNode::Kind::Guarded:
                scopes.push_back(&n.children);
                for (AstPtr& c : n.children) DeriveIn(*c, scopes);
                scopes.pop_back();
                return;
            case AstNode::Kind::Switch:
                // A switch adds no scope of its own. A leaf in one target can find its source in
                // the groups around the switch, but not in a neighbouring target.
                for (AstPtr& t : n.targets) DeriveIn(*t, scopes);
                return;
            case AstNode::Kind::Ref:
                return;
        }
    }

    void Derived(AstNode& n, const std::vector<std::vector<AstPtr>*>& scopes) {
        const Derive fn = DeriveFromName(n.derive);
        if (fn == Derive::None) {
            diags_.Error(n.deriveLoc,
                         "unknown derivation '" + n.derive + "'" +
                             DidYouMean(n.derive, {"page_command", "page_length", "page_width"}) +
                             " (page_command, page_length, page_width)");
            return;
        }
        // The source may be written as a key number or by name. A name that fails gives -1,
        // already reported, so the next test returns quietly.
        int64_t sourceKey = n.deriveSourceKey;
        if (!n.deriveSource.empty()) sourceKey = KeyByName(Namespace(n.db), n.deriveSource);
        if (sourceKey < 0) return;
        const std::string sourceName = keys_.count(sourceKey)
                                           ? keys_.at(sourceKey)->name
                                           : KeyName(static_cast<uint32_t>(sourceKey));
        // The nearest leaf of the source key: in the derived leaf's own group
        // first, then in the groups around it.
        const AstNode* source = nullptr;
        // Runs from the innermost list outwards and looks only at direct children, not inside
        // nested groups. Within a list the first match wins. Derived leaves are passed over, so
        // derivations do not chain and a leaf cannot be its own source.
        for (auto scope = scopes.rbegin(); scope != scopes.rend() && source == nullptr; ++scope)
            for (const AstPtr& c : **scope)
                if (c->kind == AstNode::Kind::Leaf && c->key == sourceKey && c->derive.empty()) {
                    source = c.get();
                    break;
                }
        if (source == nullptr) {
            diags_.Error(n.deriveLoc, n.derive + " of " + sourceName + ": no leaf of " +
                                          sourceName + " stands in this group or around it");
            return;
        }
        // The two numbers are read by position, width first, so any other count has no clear
        // meaning here.
        if (!source->numbers || source->values.size() != 2) {
            diags_.Error(n.deriveLoc,
                         n.derive + " of " + sourceName + ": the leaf at " +
                             diags_.Position(source->loc) +
                             " must answer two numbers, the printable width and length");
            return;
        }
        const auto width = static_cast<uint32_t>(source->values[0]);
        const auto length = static_cast<uint32_t>(source->values[1]);
        const std::string from = " of " + sourceName + " (" + std::to_string(source->values[0]) +
                                 ", " + std::to_string(source->values[1]) + " at " +
                                 diags_.Position(source->loc) + ")";
        if (fn == Derive::PageCommand) {
            // The command is a string of bytes, so there is no single number to compare with a
            // stored one.
            if (n.numbers) {
                diags_.Error(n.loc,
                             "page_command is a byte string: numbers cannot be checked "
                             "against it");
                return;
            }
            uint8_t command[kvz::kPageCommandBytes];
            kvz::PutPageCommand(command, kvz::PageUnits(length), kvz::PageWidthUnits(width));
            n.leafKind = kvz::NK_BYTES;
            // The length is passed explicitly because the command may contain zero bytes, at which
            // a plain C string would end.
            n.bytes.assign(reinterpret_cast<const char*>(command), sizeof command);
            return;
        }
        const int64_t value =
            fn == Derive::PageLength ? kvz::PageUnits(length) : kvz::PageWidthUnits(width);
        // A number written beside a derivation acts as a check: it must be exactly one value and
        // equal the computed one. If 3300 is computed and 3299 stands there, that is an error and
        // the stored number is not replaced.
        if (n.numbers) {
            if (n.values.size() != 1 || n.values[0] != value) {
                diags_.Error(n.valueLocs.empty() ? n.loc : n.valueLocs[0],
                             "the stored value contradicts its derivation: " + n.derive + from +
                                 " is " + std::to_string(value));
                return;
            }
        } else {
            n.numbers = true;
            n.values = {value};
            // Gives the computed value a position, since SetKind reads valueLocs when a value does
            // not fit.
            n.valueLocs = {n.deriveLoc};
        }
        // Applies to both paths, so a computed value is held to the written kind's range just as a
        // typed one is.
        SetKind(n);
    }

    // ---- side tables -------------------------------------------------------------------
    void ItemList(AstItemList& list) {
        if (!list.idName.empty()) list.id = SelectorIndex(DataBase::Drv, list.idName, false);
        // An unresolved list name ends the work here: with no setting known, each item name would
        // only bring another error. The id goes back to 0 so that no negative number remains.
        if (list.id < 0) {
            list.id = 0;
            return;
        }
        for (AstItemList::Item& item : list.items)
            if (!item.idName.empty()) {
                // Item names are the values of the setting that the list belongs to. An unknown
                // one keeps its old id, and the next item is tried.
                const AstSettingValue* v = Value(DataBase::Drv, false, list.id, item.idName);
                if (v == nullptr) continue;
                // Item ids have the same 16-bit range as guards, and here too the number is stored
                // after the error.
                if (v->number < 0 || v->number > 0xFFFF)
                    diags_.Error(item.idName.loc, "item id " + std::to_string(v->number) + " ('" +
                                                      v->name + "') is outside 0 to 65535");
                item.id = v->number;
            }
    }

    Description& d_;
    Diagnostics& diags_;
    // Names by data base, with settings, strings and keys mixed. The ordered map also gives
    // messages a steady order.
    std::map<DataBase, std::map<std::string, Declared>> names_;
    // Found by data base and index, for selectors written as numbers and for the values of a
    // setting.
    std::map<std::pair<DataBase, int64_t>, const AstSetting*> settings_, strings_;
    // Found by key number, for units, layouts and the names used in messages.
    std::map<int64_t, const AstKeyDecl*> keys_;
};

}  // namespace

// Returns at most three names, the nearest first. A name of eleven letters may be three edits off,
// while one of five letters or fewer may be off by one.
std::vector<std::string> ClosestNames(const std::string& name,
                                      const std::vector<std::string>& candidates) {
    // Close enough: a third of the name's letters wrong, at least one.
    const size_t limit = std::max<size_t>(1, name.size() / 3);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const std::string& c : candidates) {
        const size_t d = EditDistance(name, c);
        if (d <= limit) scored.emplace_back(d, c);
    }
    // Pairs sort by distance and then alphabetically, so equally close names come out in a fixed
    // order.
    std::sort(scored.begin(), scored.end());
    std::vector<std::string> out;
    for (size_t i = 0; i < scored.size() && i < 3; ++i) out.push_back(scored[i].second);
    return out;
}

// Returns nothing when no candidate is close, so callers can append it without a test. Three names
// read " (did you mean 'a', 'b' or 'c'?)", and two are joined by "or" alone.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    const std::vector<std::string> close = ClosestNames(name, candidates);
    if (close.empty()) return "";
    std::string s = " (did you mean ";
    for (size_t i = 0; i < close.size(); ++i)
        s += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + ("'" + close[i] + "'");
    return s + "?)";
}

// Changes the description in place and returns nothing. The caller must look at the diagnostics,
// because after an error some names may be left unresolved.
void ApplyDeclarations(Description& description, Diagnostics& diags) {
    Names(description, diags).Run();
}

}  // namespace kvzc
