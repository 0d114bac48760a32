// compute_value.cpp - the computed-value dispatcher.
//
// Each id has one producer in the table below.  An id without a producer has
// no value: DB_NOT_FOUND, nothing stored.  The producers of the page
// geometry, flags, set-time and silent-mode values join this table as they
// are built; until then those ids answer as ids without a value.
#include "computed/compute_value.h"

#include "engine/node_format.h"

namespace kvz {

namespace {

using Producer = int32_t (*)(const DataImage* image, const AccessContext* context,
                             uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

struct ProducerEntry {
    uint32_t id;
    Producer produce;
};

constexpr ProducerEntry kProducers[] = {
    {0, nullptr},  // id 0 is never a computed value
};

}  // namespace

int32_t ComputeValue(const DataImage* image, uint32_t id, const AccessContext* context,
                     uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize) {
    const uint32_t wanted = ArgLow(id);
    for (const ProducerEntry& entry : kProducers) {
        if (entry.id == wanted && entry.produce != nullptr) {
            return entry.produce(image, context, bufferSize, buffer, outSize);
        }
    }
    return DB_NOT_FOUND;
}

}  // namespace kvz
