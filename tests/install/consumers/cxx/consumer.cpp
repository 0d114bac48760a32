// SPDX-License-Identifier: MIT
// A C++ caller of the installed library: asks Drv for the printable area of
// an A4 sheet (setting 28 = 9) the way a driver does, once for the size and
// once for the answer.
#include <kvzmodel.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    std::vector<int32_t> settings(106, 0);
    settings[28] = 9;
    AccessContext context{};
    context.settings = settings.data();
    context.settingCount = settings.size();
    uint32_t size = 0;
    int32_t result = KVZ_AccessDrvDataBase(0x1001, &context, 0, nullptr, &size);
    if (result != DB_MORE_DATA || size != 8) {
        std::fprintf(stderr, "size query: %d, size %u\n", result, size);
        return 1;
    }
    std::array<uint8_t, 8> bytes{};
    result = KVZ_AccessDrvDataBase(0x1001, &context, static_cast<uint32_t>(bytes.size()),
                                   bytes.data(), &size);
    std::array<int32_t, 2> answer{};
    std::memcpy(answer.data(), bytes.data(), bytes.size());
    // The printable width and length of A4 in hundredths of a millimetre.
    if (result != DB_OK || size != 8 || answer[0] != 20320 || answer[1] != 28900) {
        std::fprintf(stderr, "read: %d, size %u: %d, %d\n", result, size, answer[0], answer[1]);
        return 1;
    }
    std::printf("DB_OK, size %u: %d, %d\n", size, answer[0], answer[1]);
    return 0;
}
