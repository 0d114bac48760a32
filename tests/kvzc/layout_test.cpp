// SPDX-License-Identifier: MIT
// The shape of compiled images: node 0 and the top-level trees, named nodes
// after their namers, case runs of case nodes only, ascending RootIndex, pool
// slices stored once, shared subtrees one set of nodes; and the engine
// answering from an image compiled in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kvzc_test_util.h"
#include "node_sources.h"

namespace kvzc::test {
namespace {

using kvz::DbNode;

using kvz::IsCaseKind;

// Checks what a well-formed image promises, written here apart from the
// compiler's own check.
void ExpectWellFormed(const Image& im, const std::string& what) {
    SCOPED_TRACE(what);
    const uint32_t count = static_cast<uint32_t>(im.nodes.size());
    ASSERT_GT(count, 0u);
    ASSERT_EQ(kvz::NodeKindOf(im.nodes[0]), kvz::NK_GROUP);
    std::set<uint32_t> caseSlots, stringNodes, maskNodes;
    for (uint32_t i = 0; i < count; ++i) {
        DbNode n = im.nodes[i];
        uint32_t k = kvz::NodeKindOf(n);
        auto names = [&](uint32_t j) {
            EXPECT_LT(j, count) << "node " << i;
            EXPECT_GT(j, i) << "node " << i << " names an earlier node";
        };
        if (k == kvz::NK_GROUP || k == kvz::NK_SETTING_FILTER || k == kvz::NK_GUARDED_GROUP) {
            for (uint32_t c = 0; c < kvz::ChildCount(n); ++c) {
                names(kvz::FirstNode(n) + c);
                EXPECT_FALSE(IsCaseKind(kvz::NodeKindOf(im.nodes[kvz::FirstNode(n) + c])))
                    << "child of " << i;
            }
        } else if ((k >= kvz::NK_SWITCH_SETTING && k <= kvz::NK_SWITCH_LOCALE) ||
                   k == kvz::NK_SWITCH_MASKED) {
            uint32_t first = kvz::FirstNode(n);
            if (k == kvz::NK_SWITCH_MASKED) {
                names(first);
                EXPECT_EQ(kvz::NodeKindOf(im.nodes[first]), kvz::NK_MASK);
                maskNodes.insert(first);
                first = kvz::FirstNode(im.nodes[first]);
            }
            for (uint32_t c = 0; c < kvz::CaseCount(n); ++c) {
                names(first + c);
                uint32_t ck = kvz::NodeKindOf(im.nodes[first + c]);
                EXPECT_TRUE(k == kvz::NK_SWITCH_STRING
                                ? (ck == kvz::NK_STRING_CASE || ck == kvz::NK_DEFAULT_CASE)
                                : (IsCaseKind(ck) && ck != kvz::NK_STRING_CASE))
                    << "case " << first + c << " of switch " << i;
                caseSlots.insert(first + c);
            }
            if (k == kvz::NK_SWITCH_LOCALE) {
                EXPECT_EQ(kvz::SelectorIndex(n), kvz::kLocaleCountrySource);
            }
        } else if (IsCaseKind(k)) {
            names(kvz::FirstNode(n));
            if (k == kvz::NK_STRING_CASE) {
                names(n.arg);
                stringNodes.insert(n.arg);
            }
            if (k == kvz::NK_RANGE_CASE) {
                EXPECT_LE(uint64_t{n.arg} + 2, im.int32Pool.size());
            }
        }
    }
    std::set<uint32_t> leafKeys;
    for (uint32_t i = 0; i < count; ++i) {
        DbNode n = im.nodes[i];
        uint32_t k = kvz::NodeKindOf(n);
        if (IsCaseKind(k)) {
            EXPECT_TRUE(caseSlots.count(i)) << "case node " << i << " outside a case run";
        }
        if (k == kvz::NK_MASK) {
            EXPECT_TRUE(maskNodes.count(i)) << "stray mask node " << i;
        }
        if (stringNodes.count(i)) {
            EXPECT_EQ(k, kvz::NK_BYTES);
            EXPECT_LE(kvz::PoolOffset(n) + kvz::ElementCount(n), im.stringPool.size());
            continue;
        }
        if (!kvz::IsLeafKind(k)) continue;
        leafKeys.insert(kvz::LeafKey(n));
        size_t pool = k == kvz::NK_INT32                            ? im.int32Pool.size()
                      : (k == kvz::NK_INT16 || k == kvz::NK_UINT16) ? im.int16Pool.size()
                                                                    : im.bytePool.size();
        if (k != kvz::NK_COMPUTED) {
            EXPECT_LE(kvz::PoolOffset(n) + kvz::ElementCount(n), pool) << "leaf " << i;
        }
    }
    EXPECT_TRUE(std::is_sorted(im.rootKeys.begin(), im.rootKeys.end()));
    EXPECT_EQ(std::adjacent_find(im.rootKeys.begin(), im.rootKeys.end()), im.rootKeys.end());
    std::set<uint32_t> rootKeys(im.rootKeys.begin(), im.rootKeys.end());
    EXPECT_EQ(rootKeys, leafKeys) << "every leaf key has a root and every root key a leaf";
    for (uint32_t r : im.rootNodes) EXPECT_LT(r, count);
}

TEST(KvzcLayout, CompiledImagesAreWellFormed) {
    ExpectWellFormed(MustCompile(ReadSource("tools/kvzc/examples/tutorial.kvz"))->image,
                     "tutorial");
    ExpectWellFormed(MustCompile(ReadSource("data/root.kvz"))->image, "root");
}

TEST(KvzcLayout, NodeZeroGroupsTheTopLevelTreesInDeclarationOrder) {
    auto c = MustCompile(
        "database root\n"
        "key 0x0004 = 4\n"
        "key 0x0002 = group { 2 }\n"
        "database drv\n"
        "tree answers 0x5008 = bytes <1B 40>\n"
        "keys 0x1002, 0x1001 = group { 0x1001 = 1 0x1002 = 2 }\n");
    const Image& im = c->image;
    DbNode zero = im.nodes[0];
    ASSERT_EQ(kvz::ChildCount(zero), 4u);
    uint32_t top = kvz::FirstNode(zero);
    EXPECT_EQ(RootOf(im, 0x0004), top + 0);
    EXPECT_EQ(RootOf(im, 0x0002), top + 1);
    EXPECT_EQ(kvz::NodeKindOf(im.nodes[top + 2]), kvz::NK_BYTES);
    EXPECT_EQ(RootOf(im, 0x1001), top + 3);
    EXPECT_EQ(RootOf(im, 0x1002), top + 3);
    EXPECT_EQ(RootOf(im, 0x5008), 0);
    EXPECT_EQ(im.rootKeys, (std::vector<uint16_t>{0x0002, 0x0004, 0x1001, 0x1002, 0x5008}));
}

TEST(KvzcLayout, NoLeafOfKey5008MeansNoRootForIt) {
    auto c = MustCompile("database root\nkey 0x0002 = 1\n");
    EXPECT_EQ(RootOf(c->image, 0x5008), -1);
}

TEST(KvzcLayout, IdenticalSlicesAreStoredOnce) {
    auto c = MustCompile(
        "database mnt\n"
        "key 0x3001 = bytes \"ABCD\"\n"
        "key 0x3002 = bytes \"BC\"\n"   // inside an earlier slice
        "key 0x3003 = bytes \"DEF\"\n"  // continues the pool's tail
        "key 0x3004 = 65, 66\n"         // sbyte: the bytes of "AB"
        "key 0x3005 = 1000, 2000\n"
        "key 0x3006 = int16 2000\n"
        "key 0x3007 = switch setting 0 { case 5..2000: 65 case 100000..200000: 66 }\n"
        "key 0x3008 = 100000, 200000, 7\n");
    const Image& im = c->image;
    auto offset = [&](uint32_t key) {
        return kvz::PoolOffset(im.nodes[static_cast<size_t>(RootOf(im, key))]);
    };
    EXPECT_EQ(std::string(im.bytePool.begin(), im.bytePool.end()), "ABCDEF");
    EXPECT_EQ(offset(0x3002), offset(0x3001) + 1);
    EXPECT_EQ(offset(0x3003), 3u);
    EXPECT_EQ(offset(0x3004), 0u);
    EXPECT_EQ(im.int16Pool, (std::vector<uint16_t>{1000, 2000}));
    EXPECT_EQ(offset(0x3006), 1u);
    // The int32 leaf stands before the range cases in the node table; the
    // second range pair reuses its first two entries.
    EXPECT_EQ(im.int32Pool, (std::vector<int32_t>{100000, 200000, 7, 5, 2000}));
    EXPECT_EQ(offset(0x3008), 0u);
    DbNode sw = im.nodes[static_cast<size_t>(RootOf(im, 0x3007))];
    EXPECT_EQ(im.nodes[kvz::FirstNode(sw)].arg, 3u);
    EXPECT_EQ(im.nodes[kvz::FirstNode(sw) + 1].arg, 0u);
}

// The pools' index and the node interner through tables that grew many
// times: every leaf's slice is the first occurrence of its elements in the
// final pool, whatever kind wrote them, and a leaf written twice is one node.
TEST(KvzcLayout, LargeImagesKeepFirstOccurrencesAndOneNodePerLeaf) {
    std::vector<std::string> values;
    uint32_t seed = 12345;
    std::string bytes = "database mnt\nkey 0x3001 = switch setting 0 {\n";
    std::string numbers = "key 0x3002 = switch setting 0 {\n";
    for (int i = 0; i < 1500; ++i) {
        std::string v;
        // Three letters, so that the runs share many prefixes and suffixes.
        for (uint32_t n = 3 + seed % 10; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            v += "abc"[(seed >> 16) % 3];
        }
        values.push_back(v);
        bytes += "  case " + std::to_string(i) + ": bytes \"" + v + "\"\n";
        numbers += "  case " + std::to_string(i) + ": ";
        for (size_t k = 0; k < v.size(); ++k)
            numbers += (k ? ", " : "") + std::to_string(static_cast<int>(v[k]));
        numbers += "\n";
    }
    // Each value again, after the tables have grown past the first copy.
    for (size_t i = 0; i < values.size(); ++i)
        bytes += "  case " + std::to_string(values.size() + i) + ": bytes \"" + values[i] + "\"\n";
    auto c = MustCompileTestImage(bytes + "}\n" + numbers + "}\n");
    const Image& im = c->image;
    ASSERT_GE(RootOf(im, 0x3001), 0);
    ASSERT_GE(RootOf(im, 0x3002), 0);
    const uint32_t textCases = kvz::FirstNode(im.nodes[static_cast<size_t>(RootOf(im, 0x3001))]);
    const uint32_t numberCases = kvz::FirstNode(im.nodes[static_cast<size_t>(RootOf(im, 0x3002))]);
    auto target = [&](uint32_t caseNode) { return kvz::FirstNode(im.nodes[caseNode]); };
    for (uint32_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i) + " \"" + values[i] + "\"");
        const std::string& v = values[i];
        const uint32_t leaf = target(textCases + i);
        EXPECT_EQ(target(textCases + static_cast<uint32_t>(values.size()) + i), leaf);
        const auto first = static_cast<uint32_t>(
            std::search(im.bytePool.begin(), im.bytePool.end(), v.begin(), v.end()) -
            im.bytePool.begin());
        EXPECT_EQ(kvz::PoolOffset(im.nodes[leaf]), first);
        EXPECT_EQ(kvz::PoolOffset(im.nodes[target(numberCases + i)]), first);
    }
}

TEST(KvzcLayout, SharedAndIdenticalSubtreesAreOneSetOfNodes) {
    auto c = MustCompile(
        "database drv\n"
        "shared a4 answers 0x1001 = switch setting 9 { case 0: 1 case 1: 2 }\n"
        "key 0x1001 = switch setting 5 {\n"
        "    case 1: @a4\n"
        "    case 2: @a4\n"
        "    case 3: switch setting 9 { case 0: 1 case 1: 2 }\n"  // the same, written out
        "    case 4: group { @a4 3 }\n"
        "}\n");
    const Image& im = c->image;
    DbNode sw = im.nodes[static_cast<size_t>(RootOf(im, 0x1001))];
    uint32_t first = kvz::FirstNode(sw);
    uint32_t target1 = kvz::FirstNode(im.nodes[first]);
    EXPECT_EQ(kvz::FirstNode(im.nodes[first + 1]), target1);
    EXPECT_EQ(kvz::FirstNode(im.nodes[first + 2]), target1);
    // In a run the shared switch is a copy that names the same cases.
    DbNode group = im.nodes[kvz::FirstNode(im.nodes[first + 3])];
    DbNode copy = im.nodes[kvz::FirstNode(group)];
    EXPECT_EQ(copy.head, im.nodes[target1].head);
    EXPECT_EQ(copy.arg, im.nodes[target1].arg);
    const auto switches = std::count_if(im.nodes.begin(), im.nodes.end(), [](DbNode n) {
        return kvz::NodeKindOf(n) == kvz::NK_SWITCH_SETTING && kvz::SelectorIndex(n) == 9;
    });
    EXPECT_EQ(switches, 2);  // the target and its copy in the group, one case run
    const auto cases = std::count_if(im.nodes.begin(), im.nodes.end(),
                                     [](DbNode n) { return kvz::NodeKindOf(n) == kvz::NK_CASE; });
    EXPECT_EQ(cases, 4 + 2);
}

TEST(KvzcLayout, ComponentSetsNameTheLabelledNodes) {
    auto c = MustCompile(ReadSource("tools/kvzc/examples/tutorial.kvz"));
    const Image& im = c->image;
    ASSERT_TRUE(im.components.has_value());
    const Image::Components& t = *im.components;
    EXPECT_EQ(t.setKeys, (std::vector<uint16_t>{0x1018, 0x101B}));
    EXPECT_EQ(t.componentCounts, (std::vector<uint16_t>{3, 1}));
    EXPECT_EQ(t.componentStarts, (std::vector<uint32_t>{0, 3}));
    ASSERT_EQ(t.componentNodes.size(), 4u);
    EXPECT_EQ(kvz::NodeKindOf(im.nodes[t.componentNodes[0]]), kvz::NK_COMPUTED);
    EXPECT_EQ(kvz::ComputedId(im.nodes[t.componentNodes[0]]), 5u);
    EXPECT_EQ(kvz::NodeKindOf(im.nodes[t.componentNodes[1]]), kvz::NK_SWITCH_PRINTER_DATA);
    EXPECT_EQ(kvz::SelectorIndex(im.nodes[t.componentNodes[1]]), 2u);
    EXPECT_EQ(kvz::NodeKindOf(im.nodes[t.componentNodes[2]]), kvz::NK_SWITCH_MASKED);
    EXPECT_EQ(kvz::LeafKey(im.nodes[t.componentNodes[3]]), 0x5008u);
}

TEST(KvzcLayout, SideTablesKeepTheirRowsAndLittleEndianFields) {
    auto c = MustCompile(ReadSource("tools/kvzc/examples/tutorial.kvz"));
    const Image& im = c->image;
    ASSERT_TRUE(im.itemLists.has_value());
    EXPECT_EQ(im.itemLists->listIds, (std::vector<uint16_t>{4, 7}));
    EXPECT_EQ(im.itemLists->listStarts, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(im.itemLists->itemIds, (std::vector<uint16_t>{4, 6, 7}));
    EXPECT_EQ(im.itemLists->itemValues, (std::vector<uint32_t>{15004, 15006, 15302}));
    ASSERT_TRUE(im.printModes.has_value());
    const Image::PrintModes& pm = *im.printModes;
    ASSERT_EQ(pm.selectors.size(), 2u);
    EXPECT_EQ(pm.selectors[1].match8, 3);
    EXPECT_EQ(pm.selectors[1].indexC, 1);
    const std::vector<uint8_t>& a = pm.blocks[0][0];
    ASSERT_EQ(a.size(), 48u);
    EXPECT_EQ(a[0], 82);                   // w0
    EXPECT_EQ(a[18] | (a[19] << 8), 720);  // the first resolution value
    EXPECT_EQ(std::string(a.begin() + 28, a.begin() + 40), "PRTABLE1.TBL");
    EXPECT_TRUE(std::all_of(a.begin() + 40, a.end(), [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t>& blockC = pm.blocks[2][0];
    EXPECT_EQ(blockC[8] | (blockC[9] << 8) | (blockC[10] << 16), 21000);
    EXPECT_EQ(pm.blocks[1][0], std::vector<uint8_t>(40, 0));
}

// Each field of a print-mode block, written alone, puts its little-endian
// bytes at its offset in the block and touches no other byte.
TEST(KvzcLayout, PrintModeFieldsLandAtTheirOffsets) {
    struct Case {
        char block;
        const char* field;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {'a', "w0 258", 0, {0x02, 0x01}},
        {'a', "w2 3", 2, {3, 0}},
        {'a', "w16 -1", 16, {0xFF, 0xFF}},
        {'a', "w18 720", 18, {0xD0, 0x02}},
        {'a', "resolution 1, 2, 3, 4", 18, {1, 0, 2, 0, 3, 0, 4, 0}},
        {'a', "w24 5", 24, {5, 0}},
        {'a', "w26 65535", 26, {0xFF, 0xFF}},
        {'a', "table_file \"X.TBL\"", 28, {'X', '.', 'T', 'B', 'L'}},
        {'a', "table_file \"ABCDEFGHIJKLMNOPQRST\"", 28, {'A', 'B', 'C', 'D', 'E', 'F', 'G',
                                                          'H', 'I', 'J', 'K', 'L', 'M', 'N',
                                                          'O', 'P', 'Q', 'R', 'S', 'T'}},
        {'b', "bytes <01 02>", 0, {1, 2}},
        {'c', "w0 9", 0, {9, 0}},
        {'c', "w6 7", 6, {7, 0}},
        {'c', "d8 -2", 8, {0xFE, 0xFF, 0xFF, 0xFF}},
        {'c', "d12 4294967295", 12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {'c', "d16 305419896", 16, {0x78, 0x56, 0x34, 0x12}},
        {'d', "bytes <00 \"abc\">", 0, {0, 'a', 'b', 'c'}},
    };
    const size_t sizes[4] = {48, 40, 36, 48};
    for (const Case& c : cases) {
        const std::string text =
            std::string("print_modes { block ") + c.block + " 0 { " + c.field + " } }";
        SCOPED_TRACE(text);
        auto compiled = MustCompile(text);
        ASSERT_TRUE(compiled->image.printModes.has_value());
        const int b = c.block - 'a';
        ASSERT_EQ(compiled->image.printModes->blocks[b].size(), 1u);
        std::vector<uint8_t> expected(sizes[b], 0);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<long>(c.offset));
        EXPECT_EQ(compiled->image.printModes->blocks[b][0], expected);
    }
}

// The engine reads an image compiled in memory as the description means it.
class KvzcEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        compiled_ = MustCompile(ReadSource("tools/kvzc/examples/tutorial.kvz"));
        view_ = std::make_unique<ImageView>(compiled_->image);
    }
    // The numbers a key answers under the given settings (by index; unset
    // settings are 0), or the result code as a one-element list.
    std::vector<int32_t> Numbers(uint32_t key, std::vector<int32_t> settings,
                                 std::vector<const char*> strings = {}) {
        AccessContext ctx{};
        ctx.settings = settings.data();
        ctx.settingCount = settings.size();
        ctx.strings = strings.data();
        ctx.stringCount = strings.size();
        uint8_t buffer[256];
        uint32_t size = 0;
        int32_t rc = kvz::ReadKey(view_->get(), key, &ctx, sizeof buffer, buffer, &size);
        if (rc != DB_OK) return {1000 + rc};
        std::vector<int32_t> out(size / 4);
        std::memcpy(out.data(), buffer, out.size() * 4);
        return out;
    }
    std::string Text(uint32_t key, std::vector<const char*> strings) {
        AccessContext ctx{};
        ctx.strings = strings.data();
        ctx.stringCount = strings.size();
        uint8_t buffer[256];
        uint32_t size = 0;
        if (kvz::ReadKey(view_->get(), key, &ctx, sizeof buffer, buffer, &size) != DB_OK)
            return "?";
        std::string out;
        for (uint32_t i = 0; i + 1 < size; i += 2) out += static_cast<char>(buffer[i]);
        EXPECT_EQ(out.back(), '\0') << "text answers end with a NUL character";
        out.pop_back();
        return out;
    }
    std::unique_ptr<Compilation> compiled_;
    std::unique_ptr<ImageView> view_;
};

TEST_F(KvzcEngine, SharedTreesAnswerEachKeyFromItsOwnLeaves) {
    EXPECT_EQ(Numbers(0x100C, {}), (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(Numbers(0x5003, {}), (std::vector<int32_t>{4, 1}));
    std::vector<int32_t> s(10, 0);
    s[4] = 4;
    s[9] = 1;
    EXPECT_EQ(Numbers(0x100E, s), (std::vector<int32_t>{4, 5, 6}));
    s[4] = 5;
    EXPECT_EQ(Numbers(0x100E, s), (std::vector<int32_t>{1000 + DB_NOT_FOUND}));
    EXPECT_EQ(Numbers(0x100E, {}), (std::vector<int32_t>{1000 + DB_NO_SETTING}));
}

TEST_F(KvzcEngine, SelectorsChooseAsWritten) {
    std::vector<int32_t> s(30, 0);
    s[28] = 2;
    EXPECT_EQ(Numbers(0x1001, s), (std::vector<int32_t>{14800, 21000}));
    s[28] = 256;  // an empty guarded group: the unguarded child answers
    EXPECT_EQ(Numbers(0x1001, s), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Numbers(0x1002, {0, 0, 0x7B05}), (std::vector<int32_t>{1}));
    EXPECT_EQ(Numbers(0x1002, {0, 0, 0x0A00}), (std::vector<int32_t>{0}));
    EXPECT_EQ(Numbers(0x3002, {-5}), (std::vector<int32_t>{1}));
    EXPECT_EQ(Numbers(0x3002, {0}), (std::vector<int32_t>{0}));
    EXPECT_EQ(Numbers(0x1004, {0, 0, 0, 0, 0, 2}), (std::vector<int32_t>{21000, 29700}));
    EXPECT_EQ(Numbers(0x000F, {}), (std::vector<int32_t>{127, -1}));
    EXPECT_EQ(Numbers(0x0006, {}), (std::vector<int32_t>{-129}));
    EXPECT_EQ(Numbers(0x000D, {}), (std::vector<int32_t>{29700, 58420}));
    EXPECT_EQ(Text(0x0012, {"SFA"}), "VtqSLM_SFA");
    EXPECT_EQ(Text(0x0012, {""}), "VtqSLM_None");
    EXPECT_EQ(Text(0x0012, {"sfa"}), "VtqSLM_Other");
}

// Every node knows where it was written: a shared tree's nodes their own
// line where the tree is used, a case its label, the group of all trees no
// line; and the table the tools read says the same as text.
TEST(KvzcLayout, EveryNodeKnowsTheLineThatMadeIt) {
    const std::string text =
        "database root\n"                    // 1
        "shared name = 0x0008 = \"Name\"\n"  // 2
        "key 0x0008 = switch setting 0 {\n"  // 3
        "    case 1: @name\n"                // 4
        "    case 2: 0x0008 = \"Other\"\n"   // 5
        "}\n";
    auto c = MustCompile(text, "sources.kvz");
    const Image& im = c->image;
    ASSERT_EQ(im.nodeSources.size(), im.nodes.size());
    EXPECT_EQ(im.nodeSources[0].file, -1);  // the group of all top-level trees
    const auto entry = static_cast<size_t>(RootOf(im, 0x0008));
    EXPECT_EQ(im.nodeSources[entry].line, 3);
    const kvz::CaseRun run = kvz::CaseRunOf(im.nodes.data(), static_cast<uint32_t>(im.nodes.size()),
                                            static_cast<uint32_t>(entry));
    ASSERT_TRUE(run.valid);
    for (uint32_t i = 0; i < run.count; ++i) {
        const size_t at = run.first + i;
        EXPECT_EQ(im.nodeSources[at].line, 4 + static_cast<int>(i)) << "case " << i;
        const size_t target = kvz::FirstNode(im.nodes[at]);
        EXPECT_EQ(im.nodeSources[target].line, i == 0 ? 2 : 5) << "target of case " << i;
    }
    // The emitted table names the file relative to its root.
    const std::string table =
        EmitNodeSources(im.nodeSources, {"/work/model/sources.kvz"}, "x::Sources", "/work/model");
    EXPECT_NE(table.find("\"sources.kvz\""), std::string::npos) << table;
    EXPECT_NE(table.find("const kvzc::NodeSources* Sources()"), std::string::npos) << table;
    const NodeSource nodes[] = {{0, 0, 0}, {1, 14, 3}};
    const char* const files[] = {"sources.kvz"};
    const NodeSources sources{files, 1, nodes, 2};
    EXPECT_EQ(NodeSourceText(&sources, 1), "sources.kvz:3:14");
    EXPECT_EQ(NodeSourceText(&sources, 0), "");
    EXPECT_EQ(NodeSourceText(&sources, 2), "");
}

}  // namespace
}  // namespace kvzc::test
