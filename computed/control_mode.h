// SPDX-License-Identifier: MIT
// control_mode.h - computed control-mode commands that depend on the moment
// of the call: setting the printer's clock, and silent mode by time window.
#ifndef KVZ_COMPUTED_CONTROL_MODE_H
#define KVZ_COMPUTED_CONTROL_MODE_H

#include <cstdint>

#include "engine/data_image.h"
#include "kvzmodel.h"

namespace kvz {

// Id 5 (CV_SET_TIME_COMMAND, 65 bytes): the local time as "SetTime=" and 14
// digits.  Reads the clock only on the call that receives the buffer.
int32_t ComputeSetTimeCommand(uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

// Id 7 (CV_SILENT_MODE_COMMAND, 56 bytes): "SetSilent=ON" when the local time
// of day lies in the window stored in the printer's configuration data,
// "SetSilent=OFF" otherwise (and on every failure to learn the window).  The
// window's value name is Root key 8 for value-name number 154, asked of
// image through the Root data base's access path.
int32_t ComputeSilentModeCommand(const DataImage* image, const AccessContext* context,
                                 uint32_t bufferSize, uint8_t* buffer, uint32_t* outSize);

}  // namespace kvz

#endif  // KVZ_COMPUTED_CONTROL_MODE_H
