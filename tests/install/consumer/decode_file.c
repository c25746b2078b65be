/* A small program built against the installed package: counts the pages of
 * an image file with the page reader, decodes the file, and prints each
 * symbol's bytes on a line of its own. Exit status 0 when a symbol was
 * decoded. Written in C to show that the headers serve C callers. */
#include <stdio.h>

#include <NxImageRW.h>
#include <NxPDF417Decode.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decode_file FILE\n");
        return 2;
    }
    printf("pages: %d\n", (int)NxImageRWGetPageCount(argv[1]));

    NxDecodeParam param = {0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    int32_t status = NxPDF417DecodeFromFile(argv[1], &param, &list);
    printf("status: %d, symbols: %u\n", (int)status, (unsigned)list.count);
    for (uint32_t i = 0; status == NXPDF417_STATUS_OK && i < list.count; ++i) {
        fwrite(list.items[i].data, 1, (size_t)list.items[i].length, stdout);
        putchar('\n');
    }
    int found = status == NXPDF417_STATUS_OK && list.count > 0;
    NxPDF417DecodeFree(&list);
    return found ? 0 : 1;
}
