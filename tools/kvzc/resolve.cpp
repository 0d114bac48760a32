// SPDX-License-Identifier: MIT
// resolve.cpp - names, keys, roots and case checks; builds the node graph.
#include "resolve.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/node_format.h"
#include "flat_table.h"
#include "keyspace.h"
#include "names.h"

namespace kvzc {

namespace {

class Resolver {
  public:
    Resolver(const Description& d, Diagnostics& diags) : d_(d), diags_(diags), interner_(ir_) {}

    Ir Run() {
        CollectNames();
        MarkReached();
        // The top-level trees, in declaration order.
        for (const AstDecl& decl : d_.decls) {
            if (decl.kind == AstDecl::Kind::Shared) continue;
            int id = Build(decl.node.get());
            ir_.top.push_back(id);
            ir_.topLocs.push_back(decl.node->loc);
        }
        // Shared subtrees: built for their diagnostics even when unused.
        for (const AstDecl& decl : d_.decls) {
            if (decl.kind != AstDecl::Kind::Shared) continue;
            Build(decl.node.get());
            if (const AstState* st = ast_.Find(decl.node.get()); !st || !st->reached)
                diags_.Warning(decl.loc, "shared subtree '" + decl.name + "' is never used");
        }
        SideTables();
        if (diags_.HasErrors()) return std::move(ir_);
        Roots();
        if (diags_.HasErrors()) return std::move(ir_);
        CheckKeys();
        CheckComponents();
        CheckValueNames();
        return std::move(ir_);
    }

  private:
    // ---- names ------------------------------------------------------------------
    void AddName(const std::string& name, SrcLoc loc, const AstNode* node) {
        auto [it, fresh] = names_.emplace(name, NameEntry{node, loc});
        if (!fresh)
            diags_.Error(loc, "name '" + name + "' is already defined at " +
                                  diags_.Position(it->second.loc));
    }
    void CollectLabels(const AstNode* n) {
        if (!n->label.empty()) AddName(n->label, n->labelLoc, n);
        for (const AstPtr& c : n->children) CollectLabels(c.get());
        for (const AstPtr& t : n->targets) CollectLabels(t.get());
    }
    void CollectNames() {
        for (const AstDecl& decl : d_.decls) {
            if (decl.kind == AstDecl::Kind::Shared) AddName(decl.name, decl.loc, decl.node.get());
            CollectLabels(decl.node.get());
        }
    }
    const AstNode* Lookup(const std::string& name) const {
        auto it = names_.find(name);
        return it == names_.end() ? nullptr : it->second.node;
    }

    // Which nodes the top-level trees and the component sets reach.  An
    // explicit stack: a chain of references may be as long as the
    // description.
    void MarkReached() {
        std::vector<const AstNode*> stack;
        for (const AstDecl& decl : d_.decls)
            if (decl.kind != AstDecl::Kind::Shared) stack.push_back(decl.node.get());
        for (const AstComponentSet& s : d_.componentSets)
            for (const auto& [name, loc] : s.names) stack.push_back(Lookup(name));
        while (!stack.empty()) {
            const AstNode* n = stack.back();
            stack.pop_back();
            if (!n) continue;
            AstState& st = ast_[n];
            if (st.reached) continue;
            st.reached = true;
            if (n->kind == AstNode::Kind::Ref) stack.push_back(Lookup(n->refName));
            for (const AstPtr& c : n->children) stack.push_back(c.get());
            for (const AstPtr& t : n->targets) stack.push_back(t.get());
        }
    }

    // ---- building the graph ---------------------------------------------------------
    int Build(const AstNode* n) {
        if (const AstState* st = ast_.Find(n); st && st->built) return st->id;
        if (n->kind == AstNode::Kind::Ref) return BuildRef(n);
        if (building_ >= kMaxNesting) {
            diags_.Error(n->loc, "nodes nested more than " + std::to_string(kMaxNesting) +
                                     " levels deep, counted through references");
            return Built(n, -1);
        }
        ast_[n].building = true;
        ++building_;
        int id = BuildNode(*n);
        --building_;
        ast_[n].building = false;  // the table may have grown: looked up again
        return Built(n, id);
    }
    int Built(const AstNode* n, int id) {
        AstState& st = ast_[n];
        st.built = true;
        return st.id = id;
    }

    // A reference, and the references it names in turn, stand for the node
    // at the end of the chain.  The chain is followed in a loop, and a
    // reference that comes back to one on the chain, or to a node being
    // built, is a cycle: reported at that reference's name.
    int BuildRef(const AstNode* first) {
        std::vector<const AstNode*> chain;
        const uint32_t mark = ++chainWalk_;  // marks this call's chain
        const AstNode* n = first;
        int id = -1;
        for (;;) {
            chain.push_back(n);
            ast_[n].chain = mark;
            const AstNode* target = Lookup(n->refName);
            if (!target) {
                if (!d_.lostNames.count(n->refName))
                    diags_.Error(n->loc, "unknown name '" + n->refName + "'" + Suggest(n->refName));
                break;
            }
            const AstState* at = ast_.Find(target);
            if (at && (at->building || at->chain == mark)) {
                diags_.Error(n->loc,
                             "'" + n->refName + "' refers to a node that contains this reference");
                break;
            }
            if (at && at->built) {
                id = at->id;
                break;
            }
            if (target->kind != AstNode::Kind::Ref) {
                id = Build(target);
                break;
            }
            n = target;
        }
        for (const AstNode* r : chain) Built(r, id);
        return id;
    }

    int BuildNode(const AstNode& n) {
        IrNode out;
        out.loc = n.loc;
        switch (n.kind) {
            case AstNode::Kind::Leaf:
                return BuildLeaf(n, out);
            case AstNode::Kind::Group:
            case AstNode::Kind::Filter:
            case AstNode::Kind::Guarded: {
                out.kind = n.kind == AstNode::Kind::Group    ? kvz::NK_GROUP
                           : n.kind == AstNode::Kind::Filter ? kvz::NK_SETTING_FILTER
                                                             : kvz::NK_GUARDED_GROUP;
                out.selector = static_cast<uint32_t>(n.selector);
                out.guard = static_cast<uint32_t>(n.guard);
                bool ok = true;
                for (const AstPtr& c : n.children) {
                    int id = Build(c.get());
                    ok = ok && id >= 0;
                    out.children.push_back(id);
                }
                if (n.children.size() > kvz::kMaxHalf) {
                    diags_.Error(n.loc, "group of " + std::to_string(n.children.size()) +
                                            " children exceeds the limit of 65535");
                    ok = false;
                }
                return ok ? interner_.Intern(std::move(out)) : -1;
            }
            case AstNode::Kind::Switch:
                return BuildSwitch(n, out);
            case AstNode::Kind::Ref:
                break;
        }
        return -1;
    }

    int BuildLeaf(const AstNode& n, IrNode& out) {
        out.kind = n.leafKind;
        out.keyLoc = n.keyLoc;
        if (n.key < 0) {
            // A key written by name that is not declared is reported where
            // the names are looked up.
            if (n.keyName.empty())
                diags_.Error(n.loc,
                             "leaf without a key: write KEY = value, or declare the tree with "
                             "'key' or 'answers'");
            return -1;
        }
        out.key = static_cast<uint32_t>(n.key);
        if (!KeyAllowedIn(n.db, out.key)) {
            KeyRange r = RangeOf(n.db);
            diags_.Error(n.keyLoc,
                         "key " + KeyName(out.key) + " is outside the " + DisplayName(n.db) +
                             " data base (" + KeyName(r.first) + " to " + KeyName(r.last) +
                             (n.db == DataBase::Drv ? ", and internal keys 0x5000 to 0x5FFF" : "") +
                             ")");
            return -1;
        }
        if (n.numbers) {
            for (int64_t v : n.values)
                out.elements.push_back(static_cast<uint32_t>(v) & ElementMask(out.kind));
        } else if (out.kind == kvz::NK_COMPUTED) {
            out.computedId = n.computedId;
        } else {
            for (char c : n.bytes) out.elements.push_back(static_cast<unsigned char>(c));
        }
        if (out.elements.size() > kvz::kMaxHalf) {
            diags_.Error(n.loc, "leaf of " + std::to_string(out.elements.size()) +
                                    " elements exceeds the limit of 65535");
            return -1;
        }
        return interner_.Intern(std::move(out));
    }

    static uint32_t ElementMask(uint32_t kind) {
        switch (kind) {
            case kvz::NK_INT16:
            case kvz::NK_UINT16:
                return 0xFFFF;
            case kvz::NK_INT32:
                return 0xFFFFFFFF;
            default:
                return 0xFF;
        }
    }

    int BuildSwitch(const AstNode& n, IrNode& out) {
        out.kind = n.switchKind;
        out.selector = static_cast<uint32_t>(n.selector);
        out.mask = static_cast<uint32_t>(n.mask);
        bool stringSwitch = n.switchKind == kvz::NK_SWITCH_STRING;
        bool ok = true;
        // What earlier cases take, for the never-chosen warnings.
        TakenValues taken;
        std::set<std::string> labels;
        bool afterDefault = false;
        for (const AstCase& c : n.cases) {
            IrCase ic;
            ic.loc = c.loc;
            ic.target = Build(c.target);
            ok = ok && ic.target >= 0;
            if (afterDefault)
                diags_.Warning(c.loc, "case can never be chosen: it follows the default case");
            switch (c.kind) {
                case AstCase::Kind::Default:
                    ic.kind = kvz::NK_DEFAULT_CASE;
                    afterDefault = true;
                    break;
                case AstCase::Kind::String:
                    ic.kind = kvz::NK_STRING_CASE;
                    ic.label = c.label;
                    if (!stringSwitch) {
                        diags_.Error(c.loc,
                                     "a string case stands only in a switch on a string setting");
                        ok = false;
                    } else if (c.label.size() > kvz::kMaxHalf) {
                        diags_.Error(c.loc, "case string exceeds the limit of 65535 bytes");
                        ok = false;
                    } else if (!labels.insert(c.label).second && !afterDefault) {
                        diags_.Warning(
                            c.loc,
                            "case \"" + c.label +
                                "\" can never be chosen: an earlier case takes the same string");
                    }
                    break;
                case AstCase::Kind::Value:
                case AstCase::Kind::Range: {
                    bool range = c.kind == AstCase::Kind::Range;
                    ic.kind = range ? kvz::NK_RANGE_CASE : kvz::NK_CASE;
                    ic.value = static_cast<int32_t>(c.value);
                    ic.high = static_cast<int32_t>(range ? c.high : c.value);
                    if (stringSwitch) {
                        diags_.Error(
                            c.loc,
                            "a switch on a string setting takes only string cases and a default");
                        ok = false;
                        break;
                    }
                    if (range && c.high < c.value) {
                        diags_.Error(c.loc, "empty range " + std::to_string(c.value) + ".." +
                                                std::to_string(c.high) +
                                                ": the low bound exceeds the high bound");
                        ok = false;
                        break;
                    }
                    if (afterDefault) break;
                    int64_t lo = c.value, hi = range ? c.high : c.value;
                    if (taken.Covers(lo, hi)) {
                        diags_.Warning(c.loc,
                                       std::string("case ") + (range ? "range " : "") +
                                           std::to_string(lo) +
                                           (range ? ".." + std::to_string(hi) : "") +
                                           " can never be chosen: earlier cases already take " +
                                           (range ? "all of it" : "this value"));
                    } else if (n.switchKind == kvz::NK_SWITCH_MASKED && !range &&
                               (static_cast<uint32_t>(c.value) & ~out.mask) != 0) {
                        diags_.Warning(c.loc,
                                       "case " + Hex(static_cast<uint32_t>(c.value)) +
                                           " can never be chosen: it has bits outside the mask " +
                                           Hex(out.mask));
                    }
                    taken.Add(lo, hi);
                    break;
                }
            }
            out.cases.push_back(ic);
        }
        if (out.cases.size() > kvz::kMaxHalf) {
            diags_.Error(n.loc, "switch of " + std::to_string(out.cases.size()) +
                                    " cases exceeds the limit of 65535");
            ok = false;
        }
        return ok ? interner_.Intern(std::move(out)) : -1;
    }

    // The values that earlier cases of one switch take, as disjoint intervals
    // (low -> high) with no two adjacent, so that each case is checked and
    // added in logarithmic time.
    class TakenValues {
      public:
        // Whether the values already taken cover all of [lo, hi].
        bool Covers(int64_t lo, int64_t hi) const {
            auto it = spans_.upper_bound(lo);
            if (it == spans_.begin()) return false;
            --it;
            return it->second >= hi;
        }
        void Add(int64_t lo, int64_t hi) {
            auto it = spans_.upper_bound(lo);
            if (it != spans_.begin() && std::prev(it)->second + 1 >= lo) --it;
            while (it != spans_.end() && it->first <= hi + 1) {
                lo = std::min(lo, it->first);
                hi = std::max(hi, it->second);
                it = spans_.erase(it);
            }
            spans_.emplace(lo, hi);
        }

      private:
        std::map<int64_t, int64_t> spans_;
    };

    // ---- roots ------------------------------------------------------------------------
    void Roots() {
        std::map<uint32_t, IrRoot> roots;
        int top = 0;
        for (const AstDecl& decl : d_.decls) {
            if (decl.kind == AstDecl::Kind::Shared) continue;
            for (size_t i = 0; i < decl.keys.size(); ++i) {
                uint32_t key = static_cast<uint32_t>(decl.keys[i]);
                SrcLoc loc = decl.keyLocs[i];
                if (key == kComponentKey) {
                    diags_.Error(loc,
                                 "key 0x5008 enters at node 0, the group of all top-level trees; "
                                 "declare its trees with 'tree answers 0x5008'");
                    continue;
                }
                if (!KeyAllowedIn(decl.db, key) || DataBaseOfKey(key) == DataBase::None) {
                    KeyRange r = RangeOf(decl.db);
                    diags_.Error(loc, "key " + KeyName(key) + " is outside the " +
                                          DisplayName(decl.db) + " data base (" + KeyName(r.first) +
                                          " to " + KeyName(r.last) + ")");
                    continue;
                }
                auto [it, fresh] = roots.emplace(key, IrRoot{key, top, loc});
                if (!fresh)
                    diags_.Error(loc, "key " + KeyName(key) + " already has a root, declared at " +
                                          diags_.Position(it->second.loc));
            }
            ++top;
        }
        // Key 0x5008 enters at node 0 when any leaf answers it.
        for (int id : LiveNodes())
            if (kvz::IsLeafKind(ir_.nodes[static_cast<size_t>(id)].kind) &&
                ir_.nodes[static_cast<size_t>(id)].key == kComponentKey) {
                roots.emplace(kComponentKey, IrRoot{kComponentKey, -1, SrcLoc{}});
                break;
            }
        if (roots.size() > kvz::kMaxHalf)
            diags_.Error(SrcLoc{}, "the RootIndex of " + std::to_string(roots.size()) +
                                       " keys exceeds the limit of 65535");
        for (const auto& [key, root] : roots) ir_.roots.push_back(root);
    }

    // Nodes reachable from `start` (IR ids), in first-visit order.
    // Each walk marks the nodes it meets with a number of its own, so that it
    // costs what it reaches, not the size of the graph.
    std::vector<int> Reach(const std::vector<int>& start) const {
        if (reachMark_.size() != ir_.nodes.size()) reachMark_.assign(ir_.nodes.size(), 0);
        const uint32_t mark = ++reachWalk_;
        std::vector<int> order, stack(start.rbegin(), start.rend());
        while (!stack.empty()) {
            int id = stack.back();
            stack.pop_back();
            if (id < 0 || reachMark_[static_cast<size_t>(id)] == mark) continue;
            reachMark_[static_cast<size_t>(id)] = mark;
            order.push_back(id);
            const IrNode& n = ir_.nodes[static_cast<size_t>(id)];
            for (auto it = n.cases.rbegin(); it != n.cases.rend(); ++it)
                stack.push_back(it->target);
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
        }
        return order;
    }

    std::vector<int> LiveNodes() const {
        std::vector<int> start = ir_.top;
        if (ir_.componentSets)
            for (const IrComponentSet& s : *ir_.componentSets)
                start.insert(start.end(), s.nodes.begin(), s.nodes.end());
        return Reach(start);
    }

    // Every leaf's key has a root; every root reaches a leaf of its key, and
    // every leaf of a key can be reached from that key's root.
    void CheckKeys() {
        std::map<uint32_t, const IrRoot*> rootOf;
        for (const IrRoot& r : ir_.roots) rootOf[r.key] = &r;
        std::set<uint32_t> reported;
        std::map<uint32_t, std::vector<int>> leavesOf;
        for (int id : LiveNodes()) {
            const IrNode& n = ir_.nodes[static_cast<size_t>(id)];
            if (!kvz::IsLeafKind(n.kind)) continue;
            leavesOf[n.key].push_back(id);
            if (!rootOf.count(n.key) && !d_.lostKeys.count(n.key) && reported.insert(n.key).second)
                diags_.Error(n.keyLoc,
                             "key " + KeyName(n.key) +
                                 " has no root: declare its tree with 'key' or name it in 'keys'");
        }
        // Roots that share a tree share one walk of it; the messages keep the
        // order of the roots.
        std::map<int, std::vector<size_t>> rootsOfTop;
        for (size_t i = 0; i < ir_.roots.size(); ++i)
            if (ir_.roots[i].top >= 0) rootsOfTop[ir_.roots[i].top].push_back(i);
        std::vector<char> reachesAny(ir_.roots.size(), 1);
        std::vector<std::vector<int>> hidden(ir_.roots.size());
        std::vector<uint32_t> seen(ir_.nodes.size(), 0);
        uint32_t walk = 0;
        for (const auto& [top, roots] : rootsOfTop) {
            ++walk;
            for (int id : Reach({ir_.top[static_cast<size_t>(top)]}))
                seen[static_cast<size_t>(id)] = walk;
            for (size_t i : roots) {
                const std::vector<int>& leaves = leavesOf[ir_.roots[i].key];
                bool any = false;
                for (int leaf : leaves) any = any || seen[static_cast<size_t>(leaf)] == walk;
                reachesAny[i] = any;
                if (any)
                    for (int leaf : leaves)
                        if (seen[static_cast<size_t>(leaf)] != walk) hidden[i].push_back(leaf);
            }
        }
        for (size_t i = 0; i < ir_.roots.size(); ++i) {
            const IrRoot& r = ir_.roots[i];
            if (!reachesAny[i]) {
                diags_.Error(r.loc,
                             "no leaf for key " + KeyName(r.key) + " can be reached from its root");
                continue;
            }
            for (int leaf : hidden[i])
                diags_.Warning(ir_.nodes[static_cast<size_t>(leaf)].keyLoc,
                               "this leaf for key " + KeyName(r.key) +
                                   " cannot be reached from the key's root");
        }
    }

    // ---- printer-data value names -------------------------------------------------
    // A printer-data switch learns the name of its value from key 8, evaluated
    // with numeric setting 0 set to the switch's value-name number.  A number
    // that key 8 cannot answer makes the switch fail at run time.
    enum class Answer { No, Yes, Maybe };

    // memo holds the answers already found for this number: shared subtrees
    // are looked at once.
    Answer ValueName(int id, int32_t number, std::map<int, Answer>& memo) const {
        auto known = memo.find(id);
        if (known != memo.end()) return known->second;
        Answer a = ValueNameOf(id, number, memo);
        memo.emplace(id, a);
        return a;
    }
    Answer ValueNameOf(int id, int32_t number, std::map<int, Answer>& memo) const {
        const IrNode& n = ir_.nodes[static_cast<size_t>(id)];
        if (kvz::IsLeafKind(n.kind)) return n.key == kValueNameKey ? Answer::Yes : Answer::No;
        if (n.kind == kvz::NK_GROUP || n.kind == kvz::NK_GUARDED_GROUP) {
            bool maybe = false;
            for (int c : n.children) {
                Answer a = ValueName(c, number, memo);
                if (a == Answer::Yes) return a;
                maybe = maybe || a == Answer::Maybe;
            }
            return maybe ? Answer::Maybe : Answer::No;
        }
        if (n.kind == kvz::NK_SWITCH_SETTING && n.selector == 0) {
            for (const IrCase& c : n.cases) {
                bool chosen =
                    c.kind == kvz::NK_DEFAULT_CASE ||
                    (c.kind == kvz::NK_CASE && c.value == number) ||
                    (c.kind == kvz::NK_RANGE_CASE && c.value <= number && number <= c.high);
                if (chosen) return ValueName(c.target, number, memo);
            }
            return Answer::No;
        }
        return Answer::Maybe;  // a selector that the compiler does not follow
    }

    void CheckValueNames() {
        const IrRoot* root = nullptr;
        for (const IrRoot& r : ir_.roots)
            if (r.key == kValueNameKey) root = &r;
        std::map<uint32_t, std::map<int, Answer>> memo;  // by value-name number
        for (int id : LiveNodes()) {
            const IrNode& n = ir_.nodes[static_cast<size_t>(id)];
            if (n.kind != kvz::NK_SWITCH_PRINTER_DATA) continue;
            if (!root) {
                diags_.Warning(n.loc,
                               "printer-data switch without key 0x0008, the table of value names: "
                               "it fails at run time");
            } else if (ValueName(ir_.top[static_cast<size_t>(root->top)],
                                 static_cast<int32_t>(n.selector),
                                 memo[n.selector]) == Answer::No) {
                diags_.Warning(n.loc,
                               "value-name number " + std::to_string(n.selector) +
                                   " is not listed by key 0x0008: the printer-data switch fails at "
                                   "run time");
            }
        }
    }

    // ---- side tables ---------------------------------------------------------------------
    void SideTables() {
        if (!d_.itemLists.empty()) {
            ir_.itemLists.emplace();
            std::map<int64_t, SrcLoc> ids;
            for (const AstItemList& l : d_.itemLists) {
                auto [it, fresh] = ids.emplace(l.id, l.loc);
                if (!fresh)
                    diags_.Warning(l.loc, "item list " + std::to_string(l.id) +
                                              " is never used: the list declared at " +
                                              diags_.Position(it->second) + " has the same id");
                if (l.items.size() > kvz::kMaxHalf)
                    diags_.Error(l.loc, "item list of " + std::to_string(l.items.size()) +
                                            " items exceeds the limit of 65535");
                IrItemList out{static_cast<uint32_t>(l.id), {}};
                for (const auto& item : l.items)
                    out.items.emplace_back(static_cast<uint32_t>(item.id),
                                           static_cast<uint32_t>(item.value));
                ir_.itemLists->push_back(std::move(out));
            }
        }
        if (!d_.componentSets.empty()) {
            ir_.componentSets.emplace();
            std::map<int64_t, SrcLoc> keys;
            for (const AstComponentSet& s : d_.componentSets) {
                if (DataBaseOfKey(static_cast<uint32_t>(s.key)) != DataBase::Drv)
                    diags_.Error(s.keyLoc, "component set key " +
                                               KeyName(static_cast<uint32_t>(s.key)) +
                                               " is outside the Drv data base (0x1001 to 0x1FFF)");
                auto [it, fresh] = keys.emplace(s.key, s.loc);
                if (!fresh)
                    diags_.Warning(s.loc, "component set " + KeyName(static_cast<uint32_t>(s.key)) +
                                              " is never used: the set declared at " +
                                              diags_.Position(it->second) + " has the same key");
                if (s.names.size() > kvz::kMaxHalf)
                    diags_.Error(s.loc, "component set exceeds the limit of 65535 components");
                IrComponentSet out{static_cast<uint32_t>(s.key), {}, {}};
                for (const auto& [name, loc] : s.names) {
                    const AstNode* node = Lookup(name);
                    if (!node) {
                        if (!d_.lostNames.count(name))
                            diags_.Error(loc, "unknown node name '" + name + "'" + Suggest(name));
                        continue;
                    }
                    out.nodes.push_back(Build(node));
                    out.locs.push_back(loc);
                }
                ir_.componentSets->push_back(std::move(out));
            }
        }
        if (d_.printModes) PrintModes(*d_.printModes);
    }

    void CheckComponents() {
        if (!ir_.componentSets) return;
        for (const IrComponentSet& s : *ir_.componentSets)
            for (size_t i = 0; i < s.nodes.size(); ++i) {
                bool any = false;
                for (int id : Reach({s.nodes[i]})) {
                    const IrNode& n = ir_.nodes[static_cast<size_t>(id)];
                    any = any || (kvz::IsLeafKind(n.kind) && n.key == kComponentKey);
                }
                if (!any)
                    diags_.Warning(s.locs[i],
                                   "component holds no leaf for key 0x5008 and never answers");
            }
    }

    void PrintModes(const AstPrintModes& pm) {
        IrPrintModes out;
        static const char* kLetters = "abcd";
        for (int letter = 0; letter < 4; ++letter) {
            const auto& blocks = pm.blocks[letter];
            for (size_t i = 0; i < blocks.size(); ++i) {
                if (blocks[i].index != static_cast<int64_t>(i))
                    diags_.Error(blocks[i].loc, std::string("block ") + kLetters[letter] + " " +
                                                    std::to_string(blocks[i].index) +
                                                    " out of order: block " + kLetters[letter] +
                                                    " " + std::to_string(i) + " expected here");
                out.blocks[letter].push_back(blocks[i].bytes);
            }
        }
        std::map<std::array<int64_t, 6>, SrcLoc> seen;
        for (const AstRow& r : pm.rows) {
            IrPrintRow row{};
            for (size_t i = 0; i < 6; ++i) row.match[i] = static_cast<int32_t>(r.match[i]);
            for (size_t i = 0; i < 4; ++i) {
                row.index[i] = static_cast<uint32_t>(r.index[i]);
                if (row.index[i] >= out.blocks[i].size())
                    diags_.Error(r.locs[6 + i], std::string("row names block ") + kLetters[i] +
                                                    " " + std::to_string(row.index[i]) +
                                                    ", but there " +
                                                    (out.blocks[i].size() == 1 ? "is " : "are ") +
                                                    std::to_string(out.blocks[i].size()));
            }
            auto [it, fresh] = seen.emplace(r.match, r.loc);
            if (!fresh)
                diags_.Warning(r.loc, "row can never be chosen: the row at " +
                                          diags_.Position(it->second) +
                                          " has the same match values");
            out.rows.push_back(row);
        }
        ir_.printModes = std::move(out);
    }

    struct NameEntry {
        const AstNode* node;
        SrcLoc loc;
    };

    const Description& d_;
    Diagnostics& diags_;
    Ir ir_;
    NodeInterner interner_;
    // " (did you mean 'a4_page'?)" among the labels and shared names.
    std::string Suggest(const std::string& name) const {
        std::vector<std::string> known;
        for (const auto& [n, entry] : names_) known.push_back(n);
        return DidYouMean(name, known);
    }

    std::map<std::string, NameEntry> names_;
    // By AST node, hashed: a description of many nodes costs the same per node.
    // Per AST node: reached from a top-level tree or a component set, being
    // built (on the stack of Build), the last BuildRef chain it stood on, and
    // the IR node built from it (-1 for a fault).
    struct AstState {
        int id = -1;
        uint32_t chain = 0;
        bool reached = false;
        bool building = false;
        bool built = false;
    };
    FlatMap<const AstNode*, AstState> ast_;
    int building_ = 0;  // nodes on the stack of Build
    uint32_t chainWalk_ = 0;
    mutable std::vector<uint32_t> reachMark_;
    mutable uint32_t reachWalk_ = 0;
};

}  // namespace

namespace {

// The content of a node that decides its identity: everything but where it
// is written.
bool SameContent(const IrNode& a, const IrNode& b) {
    if (a.kind != b.kind || a.key != b.key || a.computedId != b.computedId ||
        a.selector != b.selector || a.guard != b.guard || a.mask != b.mask ||
        a.elements != b.elements || a.children != b.children || a.cases.size() != b.cases.size())
        return false;
    for (size_t i = 0; i < a.cases.size(); ++i) {
        const IrCase& x = a.cases[i];
        const IrCase& y = b.cases[i];
        if (x.kind != y.kind || x.value != y.value || x.high != y.high || x.target != y.target ||
            x.label != y.label)
            return false;
    }
    return true;
}

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3u + (h >> 29); }

uint64_t ContentHash(const IrNode& n) {
    uint64_t h = 0xCBF29CE484222325u;
    for (uint64_t v :
         {uint64_t{n.kind}, uint64_t{n.key}, uint64_t{n.computedId}, uint64_t{n.selector},
          uint64_t{n.guard}, uint64_t{n.mask}, uint64_t{n.elements.size()},
          uint64_t{n.children.size()}, uint64_t{n.cases.size()}})
        h = Mix(h, v);
    for (uint32_t e : n.elements) h = Mix(h, e);
    for (int c : n.children) h = Mix(h, static_cast<uint32_t>(c));
    for (const IrCase& c : n.cases) {
        h = Mix(h, c.kind);
        h = Mix(h, static_cast<uint32_t>(c.value));
        h = Mix(h, static_cast<uint32_t>(c.high));
        h = Mix(h, static_cast<uint32_t>(c.target));
        h = Mix(h, std::hash<std::string>{}(c.label));
    }
    return h * 0x9E3779B97F4A7C15u;
}

}  // namespace

int NodeInterner::Intern(IrNode node) {
    // Open addressing over the node numbers, by a hash of the content, so
    // that a node costs its own size to intern, with no key built or stored.
    if (2 * (ir_.nodes.size() + 1) > slots_.size()) {
        std::vector<int> old(slots_.size() < 64 ? 64 : 2 * slots_.size(), -1);
        old.swap(slots_);
        hashes_.resize(ir_.nodes.size());
        const size_t mask = slots_.size() - 1;
        for (int id : old) {
            if (id < 0) continue;
            size_t i = Slot(hashes_[static_cast<size_t>(id)]);
            while (slots_[i] >= 0) i = (i + 1) & mask;
            slots_[i] = id;
        }
    }
    const uint64_t h = ContentHash(node);
    const size_t mask = slots_.size() - 1;
    for (size_t i = Slot(h);; i = (i + 1) & mask) {
        const int id = slots_[i];
        if (id < 0) {
            slots_[i] = static_cast<int>(ir_.nodes.size());
            hashes_.resize(ir_.nodes.size());
            hashes_.push_back(h);
            ir_.nodes.push_back(std::move(node));
            return slots_[i];
        }
        if (hashes_[static_cast<size_t>(id)] == h &&
            SameContent(ir_.nodes[static_cast<size_t>(id)], node))
            return id;
    }
}

Ir Resolve(const Description& description, Diagnostics& diags) {
    return Resolver(description, diags).Run();
}

}  // namespace kvzc
