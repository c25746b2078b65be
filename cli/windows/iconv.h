// iconv for the Windows build of pdf417decode: the conversions to UTF-8 that
// the ECI text needs, served by Windows' code pages (MultiByteToWideChar) and
// by small decoders of its own for ISO 8859-1, US-ASCII, UTF-8, UTF-16 and
// UTF-32. Only "UTF-8" can be the target. Stateless: a reset does nothing.
#pragma once

#include <cstddef>

typedef void *iconv_t;

iconv_t iconv_open(const char *toCode, const char *fromCode);
size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft);
int iconv_close(iconv_t cd);
