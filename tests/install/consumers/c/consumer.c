/* SPDX-License-Identifier: MIT */
/* A C caller of the installed library, built with the flags that
   pkg-config gives for kvzmodel: asks Root for the version text the way a
   driver component does, once for the size and once for the answer. */
#include <kvzmodel.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    AccessContext context;
    uint8_t answer[16];
    uint32_t size = 0;
    int32_t result;

    memset(&context, 0, sizeof context);
    result = KVZ_AccessRootDataBase(0x0002, &context, 0, NULL, &size);
    if (result != DB_MORE_DATA || size != 10) {
        fprintf(stderr, "size query: %d, size %u\n", (int)result, (unsigned)size);
        return 1;
    }
    result = KVZ_AccessRootDataBase(0x0002, &context, sizeof answer, answer, &size);
    /* "1.62" in UTF-16 with its terminating NUL. */
    if (result != DB_OK || size != 10 ||
        memcmp(answer,
               "1\0.\0"
               "6\0"
               "2\0\0\0",
               10) != 0) {
        fprintf(stderr, "read: %d, size %u\n", (int)result, (unsigned)size);
        return 1;
    }
    printf("DB_OK, size %u\n", (unsigned)size);
    return 0;
}
