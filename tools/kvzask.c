/*
 * kvzask - asks the printer model library one question through its exports.
 *
 *   kvzask DB KEY [-s INDEX=NUMBER]... [-t INDEX=TEXT]...
 *
 * DB is root, drv, lm, mnt, pa or sm; KEY is decimal or 0x-prefixed hex.
 * -s sets a numeric setting, -t a string setting (unnamed ones are 0 / "").
 * It makes the callers' two calls (size, then answer) and prints the result
 * code, the size, the bytes in hex, and the answer read as 32-bit numbers
 * and as UTF-16 text.  Exit status: 0 for DB_OK, 1 for any other result, 2
 * for a usage error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvzmodel.h"

/* Turns the command line into an AccessContext backed by two static arrays and puts it to the
   chosen export. The first call passes no buffer and learns the size; DB_MORE_DATA leads to a
   second call with a buffer of that size, while another result is printed at once and ends the
   run. A successful answer is printed as hex, then as numbers and text where its length and ending
   allow. This bound sizes both arrays, and ParseIndex refuses indexes at or above it, so main can
   use an index unchecked. */
#define MAX_INDEX 256

static const char* ResultName(int32_t r) {
    switch (r) {
        case DB_OK:
            return "DB_OK";
        case DB_NOT_FOUND:
            return "DB_NOT_FOUND";
        case DB_MORE_DATA:
            return "DB_MORE_DATA";
        case DB_UNDEFINED_KEY:
            return "DB_UNDEFINED_KEY";
        case DB_ERROR:
            return "DB_ERROR";
        case DB_NO_STRING_SETTING:
            return "DB_NO_STRING_SETTING";
        case DB_NO_SETTING:
            return "DB_NO_SETTING";
        case DB_BAD_CONTEXT:
            return "DB_BAD_CONTEXT";
        default:
            return "unknown result";
    }
}

/* Returns the exit status for a usage error, so that main can leave with a single return
   statement. */
static int Usage(const char* why) {
    fprintf(stderr,
            "kvzask: %s\nusage: kvzask DB KEY [-s INDEX=NUMBER]... [-t INDEX=TEXT]...\n"
            "  DB: root, drv, lm, mnt, pa, sm; KEY: decimal or 0x-prefixed hex\n",
            why);
    return 2;
}

/* Parses INDEX=VALUE; returns the index or -1. */
static long ParseIndex(const char* arg, const char** value) {
    char* end = NULL;
    long index = strtol(arg, &end, 10);
    /* For "12=0x10" the index is 12 and the value starts at "0x10". "=5" fails because no digit
       was read, and a number too large for long is clamped by strtol and then fails the upper
       bound. */
    if (end == arg || *end != '=' || index < 0 || index >= MAX_INDEX) return -1;
    *value = end + 1;
    return index;
}

int main(int argc, char** argv) {
    static const struct {
        const char* name;
        KvzAccessFunction fn;
    } kBases[] = {
        {"root", KVZ_AccessRootDataBase}, {"drv", KVZ_AccessDrvDataBase},
        {"lm", KVZ_AccessLMDataBase},     {"mnt", KVZ_AccessMntDataBase},
        {"pa", KVZ_AccessPADataBase},     {"sm", KVZ_AccessSMDataBase},
    };
    /* Static storage starts out zeroed: a setting that was not named is already 0, and a null
       string marks one that was not named. */
    static int32_t settings[MAX_INDEX];
    static const char* strings[MAX_INDEX];
    long settingCount = 0, stringCount = 0;
    KvzAccessFunction fn = NULL;
    AccessContext context;
    unsigned long key;
    char* end = NULL;
    uint32_t size = 0, got = 0, i;
    uint8_t* buffer;
    int32_t result;
    int a;

    if (argc < 3) return Usage("a data base and a key are needed");
    for (i = 0; i < sizeof kBases / sizeof kBases[0]; ++i) {
        if (strcmp(argv[1], kBases[i].name) == 0) fn = kBases[i].fn;
    }
    if (fn == NULL) return Usage("unknown data base");
    key = strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || key > 0xFFFFFFFFul)
        return Usage("the key is not a number");
    for (a = 3; a < argc; a += 2) {
        const char* value = NULL;
        long index;
        /* Options come in pairs, so this must precede the read of argv[a + 1]. */
        if (a + 1 >= argc) return Usage("an option lacks its INDEX=VALUE");
        index = ParseIndex(argv[a + 1], &value);
        if (index < 0) return Usage("malformed INDEX=VALUE");
        if (strcmp(argv[a], "-s") == 0) {
            long number = strtol(value, &end, 0);
            if (end == value || *end != '\0') return Usage("a setting is not a number");
            settings[index] = (int32_t)number;
            /* The count is the highest index plus one: "-s 5=1" alone gives six settings, the
               first five of them 0. */
            if (index + 1 > settingCount) settingCount = index + 1;
        } else if (strcmp(argv[a], "-t") == 0) {
            strings[index] = value;
            if (index + 1 > stringCount) stringCount = index + 1;
        } else {
            return Usage("unknown option");
        }
    }
    /* Fills the gaps below the highest named string; entries past stringCount stay null and lie
       outside the count passed on. */
    for (i = 0; i < (uint32_t)stringCount; ++i) {
        if (strings[i] == NULL) strings[i] = "";
    }

    memset(&context, 0, sizeof context);
    context.settingCount = (uintptr_t)settingCount;
    context.settings = settingCount ? settings : NULL;
    context.stringCount = (uintptr_t)stringCount;
    context.strings = stringCount ? strings : NULL;

    result = fn((uint32_t)key, &context, 0, NULL, &size);
    if (result != DB_MORE_DATA) {
        printf("%s (%d)\n", ResultName(result), (int)result);
        return result == DB_OK ? 0 : 1;
    }
    /* malloc(0) may return null, so at least one byte is requested and null then means failure. */
    buffer = (uint8_t*)malloc(size ? size : 1);
    if (buffer == NULL) return 1;
    result = fn((uint32_t)key, &context, size, buffer, &got);
    printf("%s (%d), %u bytes\n", ResultName(result), (int)result, (unsigned)got);
    if (result == DB_OK) {
        printf("bytes:  ");
        for (i = 0; i < got; ++i) printf("%02X%s", buffer[i], i + 1 < got ? " " : "\n");
        if (got % 4 == 0 && got > 0) {
            printf("int32:  ");
            for (i = 0; i < got; i += 4) {
                /* Assembles the number low byte first whatever the host's byte order: 00 01 00 00
                   prints as 256. The unsigned casts keep a high byte of 0x80 or more from
                   overflowing a signed shift. */
                int32_t n =
                    (int32_t)((uint32_t)buffer[i] | (uint32_t)buffer[i + 1] << 8 |
                              (uint32_t)buffer[i + 2] << 16 | (uint32_t)buffer[i + 3] << 24);
                printf("%ld%s", (long)n, i + 4 < got ? ", " : "\n");
            }
        }
        if (got % 2 == 0 && got > 0 && buffer[got - 2] == 0 && buffer[got - 1] == 0) {
            printf("text:   \"");
            for (i = 0; i + 2 < got; i += 2) {
                unsigned unit = buffer[i] | buffer[i + 1] << 8;
                if (unit >= 0x20 && unit < 0x7F)
                    putchar((int)unit);
                else
                    printf("\\u%04X", unit);
            }
            printf("\"\n");
        }
    }
    free(buffer);
    return result == DB_OK ? 0 : 1;
}
