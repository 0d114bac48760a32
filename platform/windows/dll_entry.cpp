// SPDX-License-Identifier: MIT
// dll_entry.cpp - the DLL's entry point, which the loader calls when a
// process loads or frees the DLL and when a thread of the process starts or
// ends.
//
// The DLL is linked without the C runtime's start-up code (CMakeLists.txt):
// the library has nothing to set up or tear down, since its data is all
// constant, it keeps no thread storage, registers nothing to run at exit,
// throws nothing and imports no data.  So the entry point accepts every
// reason and does nothing; returning TRUE for the process's attach is what
// lets LoadLibrary succeed (the loader ignores the value for the others).
// It takes the platform's calling convention, the standard one on 32-bit
// Windows (the callee pops the three arguments), and keeps nothing on the
// stack, so the 16-byte stack alignment that the library's code is compiled
// for (cmake/KvzFlags.cmake) does not concern it.
#include <windows.h>

extern "C" BOOL WINAPI KvzDllEntry(HINSTANCE /*dll*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
