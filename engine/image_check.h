// SPDX-License-Identifier: MIT
// image_check.h - the check of a well-formed image (data_image.h's invariants).
//
// The engine itself tests each reference only when it follows it; this check
// walks the whole image once and tells whether every invariant holds:
//   - every node index that a node, the RootIndex or a component set names is
//     in the node table, and every node that a node names comes after it;
//   - case runs hold only the case kinds their switch accepts, a masked
//     switch names a mask node, a string case names a string node in the
//     StringPool; case, mask and string nodes stand only where they belong;
//   - every leaf's slice and every range pair lies inside its pool;
//   - RootIndex keys are unique and each has a leaf, every leaf's key is in
//     the RootIndex;
//   - every print-mode row names blocks that exist;
//   - an entry table finds every RootIndex key's record, and no other, and
//     each record gives what the entry gives (its answer, its leaf, its
//     position).
// The image compiler runs it on every image it lays out; tools run it on the
// built-in image.
#ifndef KVZ_ENGINE_IMAGE_CHECK_H
#define KVZ_ENGINE_IMAGE_CHECK_H

#include <cstdint>

#include "engine/data_image.h"

namespace kvz {

// The first violation found, in the order the check looks: node by node,
// then where each node stands, then the RootIndex, then the side tables.
enum class ImageFault : uint32_t {
    NONE,
    NO_IMAGE,                // no image at all
    NODES_ABSENT,            // a node count without a node table
    ROOT_INDEX_ABSENT,       // a RootIndex count without its arrays
    NAMES_BEYOND_TABLE,      // node names node `other`, which is beyond the table
    NAMES_EARLIER,           // node names node `other`, which does not come after it
    SLICE_BEYOND_POOL,       // a leaf's slice is beyond the pool `other` (a NodePool)
    CASE_RUN_HOLDS,          // node's case run holds a node of kind `other`
    LOCALE_SOURCE,           // a locale switch without the source 0x500F
    NO_MASK_NODE,            // a masked switch that does not name a mask node
    MASK_CASE_OUTSIDE,       // mask node `node` names a case outside the table or before it
    RANGE_BEYOND_POOL,       // a range case's pair is beyond the Int32Pool
    NO_STRING_NODE,          // a string case without a string node inside the StringPool
    NOT_A_KIND,              // node's kind `other` is no node kind
    CASE_OUTSIDE_RUN,        // a case node outside a case run
    MASK_MISPLACED,          // a mask node where no masked switch names it
    MASK_UNNAMED,            // a mask node that no masked switch names
    STRING_NODE_REUSED,      // a string node that is also used as another node
    ROOT_KEY_TWICE,          // RootIndex key `other` twice
    ROOT_BEYOND_TABLE,       // the entry of RootIndex key `other` is beyond the table
    LEAF_KEY_NOT_IN_ROOT,    // leaf key `other` is not in the RootIndex
    ROOT_KEY_WITHOUT_LEAF,   // RootIndex key `other` has no leaf
    COMPONENT_BEYOND_TABLE,  // component node `other` is beyond the table
    PRINT_MODE_BLOCK,        // a print-mode row names a block beyond its array
    ENTRY_TABLE_SHAPE,       // the entry table's slot count, bits or probe limit out of bounds
    ENTRY_RECORD_MISSING,    // RootIndex key `other` has no record that a read finds
    ENTRY_RECORD_DISAGREES,  // the record of RootIndex key `other` disagrees with its entry
    ENTRY_RECORD_STRAY,      // the entry table holds a record of no RootIndex key
    NO_MEMORY,               // the check's working memory could not be had
};

struct ImageCheck {
    int32_t result;    // DB_OK when the image holds, DB_ERROR otherwise
    ImageFault fault;  // NONE with DB_OK
    uint32_t node;     // the node the fault is at, where it is at one
    uint32_t other;    // the node, kind, key or pool the fault names
};

// Checks image.  Reads nothing outside the arrays' counts; needs nodeCount
// bytes and 16 KiB of working memory from the platform heap.
ImageCheck CheckDataImage(const DataImage* image);

// The fault as one line of text ("node 7: case node outside a case run"),
// NUL-terminated and cut to size bytes; returns the length of the whole
// text (as a written text, without its NUL), so that a return >= size tells
// that it was cut.  An empty text for ImageFault::NONE.
uint32_t DescribeImageFault(const ImageCheck& check, char* text, uint32_t size);

}  // namespace kvz

#endif  // KVZ_ENGINE_IMAGE_CHECK_H
