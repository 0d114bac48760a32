// SPDX-License-Identifier: MIT
/* The public header from C: the record's shape and a call through the
   shared library. */
#include <stdio.h>
#include <string.h>

#include "kvzmodel.h"

// Uses the public header from plain C: checks that the context record is seven pointers wide, then
// calls the root function through a pointer, first for the size and then for the value "1.62" in
// UTF-16. The exit code is 1 at the first mismatch.
int main(void) {
    AccessContext context;
    uint8_t buffer[16];
    uint32_t size = 0;
    int32_t result;
    KvzAccessFunction root = KVZ_AccessRootDataBase;

    memset(&context, 0, sizeof context);
    if (sizeof(AccessContext) != 7 * sizeof(void*)) return 1;
    result = root(0x0002, &context, 0, NULL, &size);
    if (result != DB_MORE_DATA || size != 10) {
        fprintf(stderr, "size query: %d, %u\n", (int)result, (unsigned)size);
        return 1;
    }
    result = root(0x0002, &context, sizeof buffer, buffer, &size);
    // The expected literal is split before 6 and 2 because \06 and \02 would each be read as one
    // octal escape.
    if (result != DB_OK || size != 10 ||
        memcmp(buffer,
               "1\0.\0"
               "6\0"
               "2\0\0\0",
               10) != 0) {
        fprintf(stderr, "read: %d, %u\n", (int)result, (unsigned)size);
        return 1;
    }
    if (KVZ_AccessRootDataBase(0x0002, NULL, 0, NULL, &size) != DB_BAD_CONTEXT) return 1;
    return 0;
}
