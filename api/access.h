// access.h - the common body of the six exports, over any data image.
//
// The exports (exports.cpp) answer from the library's built-in image;
// everything else that needs the export's behaviour on another image (tests
// on fixture images, tools) calls AccessDataBase directly.
#ifndef KVZ_API_ACCESS_H
#define KVZ_API_ACCESS_H

#include <cstdint>

#include "engine/data_image.h"
#include "engine/trace.h"
#include "kvzmodel.h"

namespace kvz {

// The six data bases, numbered in export order (and like ContextShape).
enum DataBaseId : int32_t {
    DB_ID_ROOT = 0,
    DB_ID_DRV = 1,
    DB_ID_LM = 2,
    DB_ID_MNT = 3,
    DB_ID_PA = 4,
    DB_ID_SM = 5,
};

struct KeyRange {
    uint32_t first;
    uint32_t last;
};

// The keys that a data base's export accepts; false for an unknown id.
bool KeyRangeOf(int32_t dataBase, KeyRange* range);

// One export call against image:
//   1. null context: DB_BAD_CONTEXT;
//   2. low 16 bits of key outside the data base's range: DB_NOT_FOUND;
//   3. a local copy of the seven context words;
//   4. printer 0 and a name: open the printer for the call (a failure leaves
//      the handle 0 and is not reported);
//   5. the plain read, or the Drv router for the Drv data base;
//   6. close a handle that step 4 opened;
//   7. the result of step 5.
int32_t AccessDataBase(const DataImage* image, int32_t dataBase, uint32_t key,
                       const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                       uint32_t* outSize);

// The same, noting the path of every evaluation the call runs in trace (may
// be null).  Tools use it to explain an answer; the exports never trace.
int32_t AccessDataBaseTraced(const DataImage* image, int32_t dataBase, uint32_t key,
                             const AccessContext* context, uint32_t bufferSize, uint8_t* buffer,
                             uint32_t* outSize, EvaluationTrace* trace);

}  // namespace kvz

#endif  // KVZ_API_ACCESS_H
