// A symbol found by a second candidate of the same page: reported once.
#pragma once

#include <cstdint>

#include "NxPDF417Decode.h"

// True when one of the list's entries holds the same bytes as text and
// stands where corners stand (the middle of either region lies inside the
// other): the same symbol found again. That entry then takes corners as its
// own when they enclose much less (its own region reached beyond the
// symbol). False when the symbol is new.
bool FoundBefore(NxDecodeResult *list, const uint8_t *text, int32_t length, const int32_t corners[8]);
