// SPDX-License-Identifier: MIT
// rules.cpp - the model's content rules, checked with the library's walk.
#include "rules.h"

#include <map>
#include <optional>
#include <set>

#include "engine/byte_order.h"
#include "engine/engine.h"
#include "engine/trace.h"
#include "reports.h"

namespace kvzc {

namespace {

// Internal and Drv share one set of names, so a rule written for either looks up its keys and
// settings under Drv. Other databases map to themselves.
DataBase Namespace(DataBase db) { return db == DataBase::Internal ? DataBase::Drv : db; }

// An answer of the walk: its result, its numbers and the leaf that gave it.
struct Asked {
    // A failed walk keeps numbers empty, so callers that only compare lists can treat "no answer"
    // as "lists nothing".
    int32_t result = DB_ERROR;
    std::vector<int64_t> numbers;
    // UINT32_MAX means no leaf answered; LeafLoc turns it into an empty position through its range
    // test.
    uint32_t leaf = UINT32_MAX;
};

// Checks the description's rules by running the built image instead of reasoning about the source
// tree. The description supplies names, values and source positions; the image supplies the
// answers. Each rule resolves its names, asks the image in a series of contexts, and reports the
// differences between two sets of values. The indexes hold pointers into the description and the
// object keeps references to description, image and diagnostics, so these must outlive it and the
// description must not change meanwhile.
class Rules {
  public:
    Rules(const Description& d, const Image& im, Diagnostics& diags)
        : d_(d), im_(im), view_(im), diags_(diags) {
        // String settings are left out, so a rule that names one gets the "unknown setting" error.
        // The rules vary numbers only.
        for (const AstSetting& s : d.settings)
            if (!s.isString) settings_[{s.db, s.name}] = &s;
        for (const AstKeyDecl& k : d.keyDecls) keys_[{Namespace(k.db), k.name}] = k.key;
        for (const AstDecl& decl : d.decls) IndexLeaves(*decl.node);
    }

    // Rules run in written order and independently: one that gives up early has reported why, and
    // the next still runs. ListsEvery and ListsWhere share Lists because they differ only in how
    // the expected set is built.
    void Run() {
        for (const AstCheck& c : d_.checks) {
            switch (c.kind) {
                case AstCheck::Kind::ListsEvery:
                case AstCheck::Kind::ListsWhere:
                    Lists(c);
                    break;
                case AstCheck::Kind::ListsRows:
                    ListsRows(c);
                    break;
                case AstCheck::Kind::BothWays:
                    BothWays(c);
                    break;
            }
        }
    }

  private:
    // The image knows a node only by its source position, so leaves are filed by file, line and
    // column to get from an answer back to the written leaf. The first leaf at a position is kept.
    void IndexLeaves(const AstNode& n) {
        if (n.kind == AstNode::Kind::Leaf) {
            leaves_.emplace(std::make_tuple(n.loc.file, n.loc.line, n.loc.column), &n);
            return;
        }
        for (const AstPtr& c : n.children) IndexLeaves(*c);
        for (const AstPtr& t : n.targets) IndexLeaves(*t);
    }

    // ---- names ------------------------------------------------------------------------
    std::optional<uint32_t> Key(DataBase ns, const AstName& name, int64_t number) {
        // An empty name means that the rule gave the key as a number, which is used as it is,
        // without a look at the declared keys.
        if (name.empty()) return static_cast<uint32_t>(number);
        auto it = keys_.find({ns, name.name});
        if (it != keys_.end()) return static_cast<uint32_t>(it->second);
        diags_.Error(name.loc, "check: unknown key '" + name.name + "' in " + WrittenName(ns));
        return std::nullopt;
    }
    // Returns null after reporting the fault, so a caller only has to stop. The pointer leads into
    // the description, and one setting gives the same pointer each time; BothWays relies on that
    // when it compares settings.
    const AstSetting* Setting(DataBase ns, const AstName& name, bool needsValues) {
        auto it = settings_.find({ns, name.name});
        if (it == settings_.end()) {
            diags_.Error(name.loc,
                         "check: unknown setting '" + name.name + "' in " + WrittenName(ns));
            return nullptr;
        }
        // An open setting may take values beyond those it names, so a rule over every value would
        // have no complete set to compare with.
        if (needsValues && (it->second->values.empty() || it->second->open)) {
            diags_.Error(name.loc, "check: " + name.name +
                                       " must name all its values for the rule to range over them");
            return nullptr;
        }
        return it->second;
    }
    // Null means an unknown name; reporting it is left to the caller, who has the position of the
    // name.
    static const AstSettingValue* Value(const AstSetting& s, const std::string& name) {
        for (const AstSettingValue& v : s.values)
            if (v.name == name) return &v;
        return nullptr;
    }
    // Gives "name (2)" for a value 2 that has a name and plain "2" otherwise. A null setting is
    // allowed and gives the plain number; when two names share a number, the first declared is
    // shown.
    static std::string ValueText(const AstSetting* s, int64_t v) {
        if (s != nullptr)
            for (const AstSettingValue& value : s->values)
                if (value.number == v) return value.name + " (" + std::to_string(v) + ")";
        return std::to_string(v);
    }

    // The values a setting takes for a rule: its declared values, or the
    // case and guard values that the description compares it with.
    std::vector<int64_t> Domain(DataBase ns, const AstSetting& s) {
        // A closed setting keeps its declared order; the other path gives sorted values without
        // duplicates. The result may be empty, when nothing is declared and nothing compares the
        // setting, and then the caller's loop over it asks nothing.
        std::vector<int64_t> out;
        if (!s.values.empty() && !s.open) {
            for (const AstSettingValue& v : s.values) out.push_back(v.number);
            return out;
        }
        std::set<int64_t> seen;
        // Declarations of the whole namespace are searched, not just those of the key under check,
        // so a value that matters to another key is tried too.
        for (const AstDecl& decl : d_.decls)
            if (Namespace(decl.db) == ns) Compared(*decl.node, s.index, seen);
        if (s.open)
            for (const AstSettingValue& v : s.values) seen.insert(v.number);
        return std::vector<int64_t>(seen.begin(), seen.end());
    }
    // Collects the numbers that guards and value cases test against the setting at this index,
    // through the whole tree. Cases of other kinds name no number and add nothing.
    static void Compared(const AstNode& n, int64_t index, std::set<int64_t>& out) {
        if (n.kind == AstNode::Kind::Filter && n.selector == index)
            for (const AstPtr& c : n.children)
                if (c->kind == AstNode::Kind::Guarded) out.insert(c->guard);
        if (n.kind == AstNode::Kind::Switch && n.switchKind == kvz::NK_SWITCH_SETTING &&
            n.selector == index)
            for (const AstCase& c : n.cases)
                if (c.kind == AstCase::Kind::Value) out.insert(c.value);
        for (const AstPtr& c : n.children) Compared(*c, index, out);
        for (const AstPtr& t : n.targets) Compared(*t, index, out);
    }

    // ---- asking ---------------------------------------------------------------------------
    Asked Ask(DataBase db, uint32_t key, const std::map<int64_t, int64_t>& settings) {
        // Settings that the caller does not name stay 0, so a rule's context is "these values,
        // everything else 0". An index outside the database's settings is skipped instead of
        // written past the vector.
        std::vector<int32_t> values(ShapeOf(db).settingCount, 0);
        for (const auto& [index, v] : settings)
            if (index >= 0 && static_cast<size_t>(index) < values.size())
                values[static_cast<size_t>(index)] = static_cast<int32_t>(v);
        // The rules vary no strings, so each string setting is the empty string.
        std::vector<const char*> strings(ShapeOf(db).stringCount, "");
        const AccessContext context{
            nullptr, 0, strings.size(), strings.data(), values.size(), values.data(), nullptr};
        std::vector<kvz::TraceEvent> events(4096);
        kvz::EvaluationTrace trace{events.data(), static_cast<uint32_t>(events.size()), 0, 0};
        std::vector<uint8_t> bytes(1 << 16);
        uint32_t size = 0;
        Asked a;
        a.result =
            kvz::ReadKeyTraced(view_.get(), key, &context, static_cast<uint32_t>(bytes.size()),
                               bytes.data(), &size, &trace);
        // If several leaf events were recorded, the last one is kept as the leaf that answered.
        for (uint32_t i = 0; i < trace.count; ++i)
            if (events[i].step == kvz::TRACE_LEAF_ANSWERED) a.leaf = events[i].node;
        // The answer is read as little-endian 32-bit numbers. A tail shorter than four bytes is
        // dropped: size 10 gives the numbers at 0 and 4, since 8 + 4 exceeds 10. The cast to
        // int32_t keeps the sign, so 0xFFFFFFFF becomes -1 and compares equal to a declared -1.
        if (a.result == DB_OK)
            for (uint32_t at = 0; at + 4 <= size; at += 4)
                a.numbers.push_back(static_cast<int32_t>(kvz::GetLittleEndian32(&bytes[at])));
        return a;
    }

    // Where the leaf that answered was written, and the position of its
    // number `value` when it holds it.
    SrcLoc LeafLoc(const Asked& a, std::optional<int64_t> value = std::nullopt) const {
        // Covers both the "no leaf" mark and an index without a recorded source.
        if (a.leaf >= im_.nodeSources.size()) return SrcLoc{};
        const SrcLoc loc = im_.nodeSources[a.leaf];
        auto it = leaves_.find(std::make_tuple(loc.file, loc.line, loc.column));
        // The first equal number in the leaf gives the position. Without a match, or without a
        // position for that number, the start of the leaf is used, so the message still points at
        // the right leaf.
        if (value && it != leaves_.end())
            for (size_t i = 0; i < it->second->values.size(); ++i)
                if (it->second->values[i] == *value && i < it->second->valueLocs.size())
                    return it->second->valueLocs[i];
        return loc;
    }

    // ---- the rules ------------------------------------------------------------------------
    void Lists(const AstCheck& c) {
        const DataBase ns = Namespace(c.db);
        const auto key = Key(ns, c.key, c.keyNumber);
        // Both names are looked up before the test below, so a rule with two bad names reports
        // both at once.
        const AstSetting* s = Setting(ns, c.setting, c.kind == AstCheck::Kind::ListsEvery);
        if (!key || s == nullptr) return;
        const std::string keyName = c.key.empty() ? KeyName(*key) : c.key.name;
        // The list is taken in one context only, with every setting 0; the rule says nothing about
        // lists given elsewhere.
        const Asked listed = Ask(ns, *key, {});
        if (listed.result != DB_OK) {
            diags_.Error(c.loc, "check: " + keyName + " answers no list where every setting is 0");
            return;
        }
        // What the list must hold, and why each value is there.
        std::map<int64_t, std::string> expected;
        std::map<int64_t, SrcLoc> because;
        // Both maps are keyed by the number, so two names for one number count as one expected
        // value and the later one supplies the reason.
        if (c.kind == AstCheck::Kind::ListsEvery) {
            for (const AstSettingValue& v : s->values) {
                expected[v.number] = "a value of " + s->name;
                because[v.number] = v.loc;
            }
        } else {
            const auto other = Key(ns, c.other, c.otherNumber);
            if (!other) return;
            const std::string otherName = c.other.empty() ? KeyName(*other) : c.other.name;
            // The other key is asked once per value with only this setting changed. Success alone
            // counts; the numbers it returns are not looked at.
            for (int64_t v : Domain(ns, *s)) {
                const Asked a = Ask(ns, *other, {{s->index, v}});
                if (a.result == DB_OK) {
                    expected[v] = otherName + " answers for it";
                    because[v] = LeafLoc(a);
                }
            }
            // Extras are added after the walk, so a value that is both answered for and named in
            // the rule gives the rule as its reason. An unknown extra is reported and skipped, and
            // the rest of the rule is still checked.
            for (const AstName& extra : c.extras) {
                const AstSettingValue* v = Value(*s, extra.name);
                if (v == nullptr) {
                    diags_.Error(extra.loc,
                                 "check: unknown value '" + extra.name + "' of " + s->name);
                    continue;
                }
                expected[v->number] = "it is named in the rule";
                because[v->number] = extra.loc;
            }
        }
        std::set<int64_t> seen;
        // With expected {1, 2} and a list 1, 3, 3, the first 3 is reported as not allowed, the
        // second as listed twice, and the loop below then reports 2 as missing.
        for (int64_t v : listed.numbers) {
            if (!seen.insert(v).second) {
                diags_.Error(LeafLoc(listed, v), "check at " + diags_.Position(c.loc) + ": " +
                                                     keyName + " lists " + ValueText(s, v) +
                                                     " twice");
            } else if (!expected.count(v)) {
                diags_.Error(
                    LeafLoc(listed, v),
                    "check at " + diags_.Position(c.loc) + ": " + keyName + " lists " +
                        ValueText(s, v) + ", which the rule does not allow" +
                        (c.kind == AstCheck::Kind::ListsWhere
                             ? " (" +
                                   (c.other.empty() ? KeyName(static_cast<uint32_t>(c.otherNumber))
                                                    : c.other.name) +
                                   " does not answer for it)"
                             : " (it is not a value of " + s->name + ")"));
            }
        }
        for (const auto& [v, why] : expected)
            if (!seen.count(v))
                diags_.Error(LeafLoc(listed), "check at " + diags_.Position(c.loc) + ": " +
                                                  keyName + " does not list " + ValueText(s, v) +
                                                  ", though " + why + " (" +
                                                  diags_.Position(because[v]) + ")");
    }

    // The print-mode rows that match a context on the settings the key reads
    // (but the listed one) hold exactly the values the key lists there.
    void ListsRows(const AstCheck& c) {
        const DataBase ns = Namespace(c.db);
        const auto key = Key(ns, c.key, c.keyNumber);
        const AstSetting* s = Setting(ns, c.setting, false);
        if (!key || s == nullptr) return;
        const std::string keyName = c.key.empty() ? KeyName(*key) : c.key.name;
        // Both forms are needed: the image's table gives the values to match, the description's
        // gives the positions of the rows.
        if (!im_.printModes || !d_.printModes) {
            diags_.Error(c.loc, "check: there is no print_modes table");
            return;
        }
        // This is the place of the setting among the match fields, not its setting index;
        // PrintModeMatch takes that place as its argument.
        int listed = -1;
        for (uint32_t i = 0; i < kvz::kPrintModeMatchCount; ++i)
            if (kvz::kPrintModeMatchSettings[i] == s->index) listed = static_cast<int>(i);
        if (listed < 0) {
            diags_.Error(c.setting.loc, "check: the print-mode rows do not match setting " +
                                            s->name + " (" + std::to_string(s->index) + ")");
            return;
        }
        // The context: the match settings the key's walk reads.
        std::set<uint32_t> reads;
        // Match settings that the key does not read cannot change its list, so they are left out
        // of the context, and rows that differ only in them fall together. A key without an entry
        // reads nothing here.
        for (const KeyNeeds& n : AnalyseNeeds(im_).keys)
            if (n.key == *key) reads = n.settings;
        std::vector<uint32_t> fields;
        for (uint32_t i = 0; i < kvz::kPrintModeMatchCount; ++i)
            if (static_cast<int>(i) != listed && reads.count(kvz::kPrintModeMatchSettings[i]))
                fields.push_back(i);
        using Context = std::vector<int64_t>;
        // A context holds one value per entry of fields, in the same order. That shared order is
        // what lets contexts from rows and from the product compare equal.
        std::map<Context, std::map<int64_t, SrcLoc>> rows;  // context -> listed value -> its row
        const auto& selectors = im_.printModes->selectors;
        for (size_t r = 0; r < selectors.size(); ++r) {
            Context ctx;
            for (uint32_t f : fields) ctx.push_back(kvz::PrintModeMatch(selectors[r], f));
            const SrcLoc at = r < d_.printModes->rows.size() ? d_.printModes->rows[r].loc : c.loc;
            // For rows with the same context and listed value, the first row's position is kept.
            rows[ctx].emplace(kvz::PrintModeMatch(selectors[r], static_cast<uint32_t>(listed)), at);
        }
        // Every context of the settings' values, and those of the rows.
        std::set<Context> contexts;
        // Rows may hold values outside a setting's domain; adding their contexts makes sure that
        // every row is compared with the key's list.
        for (const auto& [ctx, values] : rows) contexts.insert(ctx);
        // Builds the product one field at a time, starting from a single empty context. Domains
        // {0, 1} and {5, 6, 7} give 2 contexts and then 6: (0,5), (0,6), (0,7), (1,5), (1,6),
        // (1,7). A field with an empty domain empties the product, and only the rows' contexts
        // remain.
        std::vector<Context> product = {Context{}};
        for (uint32_t f : fields) {
            const AstSetting* fs = SettingAt(ns, kvz::kPrintModeMatchSettings[f]);
            std::vector<int64_t> domain;
            if (fs != nullptr) domain = Domain(ns, *fs);
            std::vector<Context> next;
            for (const Context& p : product)
                for (int64_t v : domain) {
                    Context q = p;
                    q.push_back(v);
                    next.push_back(q);
                }
            product = next;
        }
        // Without fields the product is just the empty context, which is present only if some row
        // put it there.
        if (!fields.empty())
            for (const Context& p : product) contexts.insert(p);
        for (const Context& ctx : contexts) {
            std::map<int64_t, int64_t> settings;
            std::string where;
            for (size_t i = 0; i < fields.size(); ++i) {
                const uint32_t index = kvz::kPrintModeMatchSettings[fields[i]];
                settings[index] = ctx[i];
                const AstSetting* fs = SettingAt(ns, index);
                where += (where.empty() ? "" : ", ") + (fs ? fs->name : std::to_string(index)) +
                         " " + ValueText(fs, ctx[i]);
            }
            // If the key does not answer here, numbers is empty and each row of this context is
            // reported below as not listed.
            const Asked a = Ask(ns, *key, settings);
            const std::set<int64_t> listedValues(a.numbers.begin(), a.numbers.end());
            // The lookup adds an empty entry for a context without rows, so each value listed
            // there is reported. It is harmless to the loop, which runs over contexts and not over
            // rows.
            const auto& have = rows[ctx];
            for (int64_t v : listedValues)
                if (!have.count(v))
                    diags_.Error(LeafLoc(a, v), "check at " + diags_.Position(c.loc) + ": " +
                                                    keyName + " lists " + s->name + " " +
                                                    ValueText(s, v) + " for " + where +
                                                    ", but no print-mode row has it");
            for (const auto& [v, rowLoc] : have)
                if (!listedValues.count(v))
                    diags_.Error(rowLoc, "check at " + diags_.Position(c.loc) +
                                             ": the print-mode "
                                             "row for " +
                                             where + ", " + s->name + " " + ValueText(s, v) +
                                             " is one that " + keyName + " does not list");
        }
    }

    // Finds a setting by index where settings_ finds it by name. Null means that no number setting
    // is declared there; callers then show the bare index or take an empty domain.
    const AstSetting* SettingAt(DataBase ns, int64_t index) const {
        for (const AstSetting& s : d_.settings)
            if (!s.isString && s.db == ns && s.index == index) return &s;
        return nullptr;
    }

    // Checks that a relation the key lists from both sides agrees. One selector value makes the
    // key list b values for a given a, the other makes it list a values for a given b; each pair
    // found one way must be found the other way too.
    void BothWays(const AstCheck& c) {
        const DataBase ns = Namespace(c.db);
        const auto key = Key(ns, c.key, c.keyNumber);
        if (!key) return;
        const std::string keyName = c.key.empty() ? KeyName(*key) : c.key.name;
        struct Way {
            const AstSetting* selector;
            int64_t value;
            const AstSetting* listed;
            const AstSetting* by;
        };
        Way ways[2];
        for (int i = 0; i < 2; ++i) {
            const AstCheck::Direction& d = c.ways[i];
            ways[i].selector = Setting(ns, d.selector, false);
            ways[i].listed = Setting(ns, d.listed, false);
            ways[i].by = Setting(ns, d.by, false);
            // The three names of a way are looked up before this test, so their faults are
            // reported together; the second way is not examined if the first fails.
            if (!ways[i].selector || !ways[i].listed || !ways[i].by) return;
            const AstSettingValue* v = Value(*ways[i].selector, d.value.name);
            if (v == nullptr) {
                diags_.Error(d.value.loc, "check: unknown value '" + d.value.name + "' of " +
                                              ways[i].selector->name);
                return;
            }
            ways[i].value = v->number;
        }
        // The ways must mirror each other, or their pairs would be about different settings.
        // Comparing pointers is enough, since both come from the same index.
        if (ways[0].listed != ways[1].by || ways[0].by != ways[1].listed) {
            diags_.Error(c.ways[1].listed.loc,
                         "check: the second way must list " + ways[0].by->name + " by " +
                             ways[0].listed->name + ", the first way turned round");
            return;
        }
        // The pairs (a, b) of each way: a value of the first way's 'by'
        // setting and one of its 'listed' setting, where the way's list for
        // that context holds its listed value.
        const AstSetting* a = ways[0].by;
        const AstSetting* b = ways[0].listed;
        const std::vector<int64_t> as = Domain(ns, *a), bs = Domain(ns, *b);
        // Both ways store a pair as (a value, b value), whichever side was listed, so the two maps
        // can be compared key by key.
        std::map<std::pair<int64_t, int64_t>, SrcLoc> pairs[2];
        for (int i = 0; i < 2; ++i)
            for (int64_t x : as)
                for (int64_t y : bs) {
                    // Both settings are set for each question, the listed one included, so a list
                    // that depends on its own item's value is asked with that item in force.
                    // Domains of 3 and 4 values take 2 * 3 * 4 = 24 walks.
                    const Asked r = Ask(
                        ns, *key,
                        {{ways[i].selector->index, ways[i].value}, {a->index, x}, {b->index, y}});
                    // The first way lists b values, so y is looked for; the second lists a values,
                    // so x is. If the first way at a = 1, b = 5 lists 5 and 6, only (1, 5) is
                    // added here; (1, 6) needs the question with b = 6.
                    const int64_t wanted = i == 0 ? y : x;
                    for (int64_t n : r.numbers)
                        if (n == wanted) pairs[i].emplace(std::make_pair(x, y), LeafLoc(r, n));
                }
        // Runs in both directions because a pair may be missing from either side. The error is
        // placed at the leaf that does list it.
        for (int i = 0; i < 2; ++i)
            for (const auto& [pair, loc] : pairs[i])
                if (!pairs[1 - i].count(pair)) {
                    // Turns the stored pair back into the reading of way i: for the second way the
                    // b value is the context and the a value the listed item.
                    const int64_t from = i == 0 ? pair.first : pair.second;
                    const int64_t item = i == 0 ? pair.second : pair.first;
                    const AstSetting* fromSetting = i == 0 ? a : b;
                    const AstSetting* itemSetting = i == 0 ? b : a;
                    diags_.Error(loc, "check at " + diags_.Position(c.loc) + ": " + keyName +
                                          " lists " + itemSetting->name + " " +
                                          ValueText(itemSetting, item) + " for " +
                                          fromSetting->name + " " + ValueText(fromSetting, from) +
                                          ", but not the other way (" + ways[1 - i].selector->name +
                                          " = " + c.ways[1 - i].value.name + ")");
                }
    }

    const Description& d_;
    const Image& im_;
    // The walk's view of im_, built once and used by each question.
    const ImageView view_;
    Diagnostics& diags_;
    std::map<std::pair<DataBase, std::string>, const AstSetting*> settings_;
    std::map<std::pair<DataBase, std::string>, int64_t> keys_;
    // Keyed by file, line and column, the same triple that LeafLoc builds from the image's node
    // sources.
    std::map<std::tuple<int, int, int>, const AstNode*> leaves_;
};

}  // namespace

void CheckRules(const Description& description, const Image& image, Diagnostics& diags) {
    // Without rules there is nothing to ask, so the view and the indexes are not built.
    if (description.checks.empty()) return;
    Rules(description, image, diags).Run();
}

}  // namespace kvzc
