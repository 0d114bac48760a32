// SPDX-License-Identifier: MIT
// hot_inline.h - the mark of the functions of the inline read.  The
// exports' inline read must call nothing, so every step of it is inlined
// into the export whatever the compiler's own size limits say.
#ifndef KVZ_ENGINE_HOT_INLINE_H
#define KVZ_ENGINE_HOT_INLINE_H

#if defined(__GNUC__)
#define KVZ_HOT_INLINE inline __attribute__((always_inline))
#else
#define KVZ_HOT_INLINE inline
#endif

#endif  // KVZ_ENGINE_HOT_INLINE_H
