/* Binds NxPDF417Decode.dll's exports by number, as a caller of the 32-bit
 * library does, and calls ordinals 1-4: 1 NxPDF417DecodeInit, 2 NxPDF417Decode,
 * 3 NxPDF417DecodeFromFile, 4 NxPDF417DecodeFree. Each ordinal must be the
 * function of that name; the later exports (5, 6) too. The file given is
 * decoded and its symbols' texts printed, one line each. Exit status 0 when
 * every check holds. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "NxPDF417Decode.h"

/* Loads the library at run time, looks up its exports and then calls the first four through typed
   pointers. Failed checks are counted and reported together at the end, except that a failed load
   or a wrong export stops the run before anything is called. One result list serves all calls, set
   up by init before each new use and released after it. */
typedef NxDecodeResult *(*InitCall)(NxDecodeResult *);
typedef int32_t (*DecodeCall)(const NxImage *, NxDecodeParam *, NxDecodeResult *);
typedef int32_t (*FromFileCall)(const char *, NxDecodeParam *, NxDecodeResult *);
typedef void (*FreeCall)(NxDecodeResult *);

/* Raised by Check and read by main, which derives both the early stop and the exit status from it. */
static int failures = 0;

static void Check(int ok, const char *what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(int argc, char **argv) {
    /* The order matters: the name at index i is compared with ordinal i + 1. */
    static const char *const names[] = {"NxPDF417DecodeInit", "NxPDF417Decode", "NxPDF417DecodeFromFile",
                                        "NxPDF417DecodeFree", "NxPDF417SetMessageHandler",
                                        "NxPDF417GetSymbolDetails"};
    FARPROC byNumber[6];
    HMODULE library;
    int i;
    _setmode(_fileno(stdout), _O_BINARY); /* lines end in LF */
    if (argc != 2) {
        fprintf(stderr, "usage: ordinal_calls FILE\n");
        return 2;
    }
    library = LoadLibraryA("NxPDF417Decode.dll");
    if (!library) {
        printf("FAILED: NxPDF417Decode.dll does not load (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    for (i = 0; i < 6; ++i) {
        char what[96];
        /* MAKEINTRESOURCEA packs the number into the pointer argument, which makes GetProcAddress
           look up an ordinal instead of a name. */
        byNumber[i] = GetProcAddress(library, MAKEINTRESOURCEA(i + 1));
        snprintf(what, sizeof what, "ordinal %d is %s", i + 1, names[i]);
        /* The null test is needed because two failed lookups would both give NULL and compare
           equal. */
        Check(byNumber[i] != NULL && byNumber[i] == GetProcAddress(library, names[i]), what);
    }
    /* Without this stop, the calls below could go through a null pointer or into a function with
       another signature. */
    if (failures) return 1;
    {
        InitCall init = (InitCall)(void *)byNumber[0];
        DecodeCall decode = (DecodeCall)(void *)byNumber[1];
        FromFileCall fromFile = (FromFileCall)(void *)byNumber[2];
        FreeCall release = (FreeCall)(void *)byNumber[3];
        NxDecodeResult list;
        NxDecodeParam param = {0, 0, 0, 0, 0};
        /* A white 8 x 8 picture, 8 bits with a grey ramp: no symbol. */
        unsigned char pixels[64], palette[1024];
        /* Refers to the two local arrays, which must be filled before the picture is decoded. */
        NxImage image = {8, 8, pixels, palette, 8, 0};
        int32_t status;
        /* Each pixel is index 255, which the ramp below makes white. */
        memset(pixels, 255, sizeof pixels);
        for (i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = (unsigned char)i;

        Check(init(NULL) == NULL, "ordinal 1 with null gives null");
        Check(init(&list) == &list && list.items == NULL && list.count == 0, "ordinal 1 sets the list empty");
        Check(decode(NULL, &param, &list) == NXPDF417_STATUS_NULL_ARGUMENT, "ordinal 2: null image is 770");
        status = decode(&image, &param, &list);
        /* A picture without symbols still gets a non-null items pointer, unlike the missing file
           further down, where it must be NULL. */
        Check(status == NXPDF417_STATUS_OK && list.items != NULL && list.count == 0,
              "ordinal 2: a blank picture decodes to no symbol");
        /* The rectangle went in as zeros; 7 is the last column and row of the 8 x 8 picture, so
           the bounds are inclusive. */
        Check(param.right == 7 && param.bottom == 7, "ordinal 2 writes the fitted rectangle back");
        release(&list);
        Check(list.items == NULL && list.count == 0, "ordinal 4 sets the list empty");
        /* Releasing an emptied list again and releasing null must both simply return; the check is
           that the program keeps running. */
        release(&list);
        release(NULL);

        init(&list);
        status = fromFile(argv[1], &param, &list);
        Check(status == NXPDF417_STATUS_OK && list.count > 0, "ordinal 3 decodes the file");
        for (i = 0; i < (int)list.count; ++i) {
            /* Written by length, so zero bytes inside a text do not cut it short. */
            fwrite(list.items[i].data, 1, (size_t)list.items[i].length, stdout);
            putchar('\n');
        }
        release(&list);
        init(&list);
        Check(fromFile("no such file.png", &param, &list) == 0 && list.items == NULL,
              "ordinal 3: a missing file gives 0 and an empty list");
        release(&list);
    }
    /* The function pointers are invalid from here on, so this comes after the last release. */
    FreeLibrary(library);
    /* The success text has no conversion, so the extra argument is ignored. */
    printf(failures ? "%d checks failed\n" : "all ordinal calls as expected\n", failures);
    return failures ? 1 : 0;
}
