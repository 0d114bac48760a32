// SPDX-License-Identifier: MIT
// The walk over a damaged image ends: a cycle through groups of several
// children, which the depth limit alone would let run for 2^64 steps, is
// cut off by the bound on the nodes one evaluation visits.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/data_image.h"
#include "engine/engine.h"
#include "engine/node_format.h"

namespace kvz::reliability {
namespace {

TEST(WalkBound, CycleThroughWideGroupsEndsWithError) {
    // Node 0 is a group whose children are node 0 itself, three times over
    // (through node 1, a group that names node 0 again).
    const DbNode nodes[] = {MakeNode(NK_GROUP, 0, 0, 2), MakeNode(NK_GROUP, 0, 0, 3)};
    const uint16_t keys[] = {0x0002};
    const uint32_t entries[] = {0};
    DataImage image{};
    image.nodes = nodes;
    image.nodeCount = 2;
    image.rootKeys = keys;
    image.rootNodes = entries;
    image.rootCount = 1;
    const AccessContext context{};
    ValueRef ref{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LookupKey(&image, 0x0002, &context, &ref), DB_ERROR);
    EXPECT_EQ(EvaluateNode(&image, 0x0002, &context, nodes[1], &ref), DB_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ref.head, 0u);
}

}  // namespace
}  // namespace kvz::reliability
