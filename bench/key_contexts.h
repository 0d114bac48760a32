// SPDX-License-Identifier: MIT
// key_contexts.h - a context for every key of an image under which the key
// answers, found from the image itself.
//
// The model's content grows while the benchmarks are written, so nothing
// here names the model's keys: the keys are the image's RootIndex, and the
// settings and strings to try are those the image's selectors distinguish
// (case values, guard values, case strings), restricted per key to what the
// image compiler's needs analysis says the key's evaluation can read.
#ifndef KVZ_BENCH_KEY_CONTEXTS_H
#define KVZ_BENCH_KEY_CONTEXTS_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/data_image.h"
#include "kvzmodel.h"

namespace kvzbench {

// Data base of a key by its range: 0 Root .. 5 SM in export order, -1 for the
// internal keys 0x5000 to 0x5FFF (no export accepts them; the plain read of
// the engine answers them).
int32_t DataBaseOfKey(uint32_t key);
const char* DataBaseName(int32_t dataBase);

// Drv keys that the Drv export answers through a query rather than by the
// plain read.
bool IsDrvQueryKey(uint32_t key);

// Reads key with the export of dataBase from the built-in image, or, for an
// internal key (dataBase -1), with the engine's plain read on image.
int32_t ReadAnswer(const kvz::DataImage* image, int32_t dataBase, uint32_t key,
                   const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                   uint32_t* outSize);

// One key with a context that makes it answer.
struct KeyCase {
    uint32_t key = 0;
    int32_t dataBase = 0;
    bool query = false;       // answered by a Drv query
    bool leafRooted = false;  // the entry node is a leaf
    bool paper = false;       // the entry node is a filter on setting 28
    uint32_t entryKind = 0;   // NodeKind of the entry node
    uint32_t answerSize = 0;  // bytes of the answer
    uint32_t walkSteps = 0;   // events of the traced walk (plain reads only)
    uint32_t selectors = 0;   // selector decisions before the leaf
    uint32_t depth = 0;       // deepest nesting on the walk
    int32_t paperSize = -1;   // setting 28 for paper cases, else -1
    std::vector<int32_t> settings;
    std::vector<std::string> strings;
    std::vector<const char*> stringPointers;
    void* printer = nullptr;

    // A context over this case's settings and strings (valid while the case
    // lives and is not changed).
    AccessContext Context() const;
    std::string Label() const;  // "drv 0x1001" or "drv 0x1001 size 9"
};

struct KeyContexts {
    std::deque<KeyCase> cases;              // every key that answers, RootIndex order
    std::vector<uint32_t> unanswered;       // keys for which no context was found
    std::deque<KeyCase> paperCases;         // keys 0x1001 and 0x1002 per paper size
    std::vector<std::string> paperMissing;  // "0x1001 size 66", ...
};

// The 24 paper sizes of the model, in the order of its paper-size filter.
extern const int32_t kPaperSizes[24];

// Searches contexts for every RootIndex key of image.  `builtin` says that
// image is the library's built-in one, so the exports can answer it; for
// other images only the engine's plain read is used.  Creates a host printer
// whose configuration values serve the printer-data selectors.
KeyContexts FindContexts(const kvz::DataImage* image, bool builtin);

// A context with the values this model's option trees know (media 1, print
// mode settings 4 = 4, 9 = 0, 8 = 2, 6 = 1, paper size A4): the start of
// every search, and the context of the aggregate-query benchmarks.
KeyCase BaseCase();

}  // namespace kvzbench

#endif  // KVZ_BENCH_KEY_CONTEXTS_H
