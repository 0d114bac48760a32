// SPDX-License-Identifier: MIT
// relocation_fixture.cpp - small DLLs for the relocation check
// (tests/check_relocations.cmake): a switch that the compiler makes into a
// jump table, which the check must accept, and, by KVZ_FIXTURE_TABLE, the
// same DLL with a table that the check must refuse: one of functions'
// addresses (1) or of data addresses (2).
#include <cstdint>

namespace {

__attribute__((noinline)) int32_t Twice(int32_t v) { return 2 * v; }
__attribute__((noinline)) int32_t Square(int32_t v) { return v * v; }
__attribute__((noinline)) int32_t Negate(int32_t v) { return -v; }
__attribute__((noinline)) int32_t Half(int32_t v) { return v / 2; }

}  // namespace

extern "C" __declspec(dllexport) int32_t FixtureSwitch(int32_t which, int32_t v) {
    switch (which) {
        case 0:
            return Twice(v) + 1;
        case 1:
            return Square(v) + 3;
        case 2:
            return Negate(v) - 7;
        case 3:
            return Half(v) * 5;
        case 4:
            return Twice(v) ^ 0x55;
        case 5:
            return Square(v) - v;
        case 6:
            return Negate(v) | 9;
        case 7:
            return Half(v) + 11;
        default:
            return -1;
    }
}

#if KVZ_FIXTURE_TABLE == 1
using Step = int32_t (*)(int32_t);
const Step kSteps[] = {Twice, Square, Negate, Half};
extern "C" __declspec(dllexport) int32_t FixtureStep(uint32_t which, int32_t v) {
    return kSteps[which & 3u](v);
}
#elif KVZ_FIXTURE_TABLE == 2
const char* const kNames[] = {"one", "two", "three", "four"};
extern "C" __declspec(dllexport) const char* FixtureName(uint32_t which) {
    return kNames[which & 3u];
}
#endif
