# SPDX-License-Identifier: MIT
# Cross build for the 32-bit Windows DLL with mingw-w64 (posix threads variant,
# whose libstdc++ has std::mutex and std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
# Every supported 32-bit Windows requires SSE2, so the DLL uses it: the
# answers' copies take their vector paths (engine/answer_copy.h).  Those are
# the vector code; the compiler's own vectorising of loops stays off, since
# the loops of the walks and queries are short and ran slower with it.  How
# the DLL keeps its vector code off a caller's 4-byte aligned stack:
# api/exports.cpp, cmake/KvzFlags.cmake.
set(CMAKE_C_FLAGS_INIT "-msse2 -fno-tree-vectorize")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -fno-tree-vectorize")
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
