// What each decoded symbol says about itself, kept with the result list.
//
// The readers note the details of the symbol decoded last on their thread
// (codewords/decoded_symbol.h); the decode entry attaches them to the entry
// it fills. The details live in a block allocated together with the list's
// entries (after the 500 entries), so NxDecodeResult keeps its layout;
// NxPDF417DecodeFree releases them with the list.
#pragma once

#include <cstdint>

#include "NxPDF417Decode.h"
#include "codewords/decoded_symbol.h"

// The list's entries array with room for NXPDF417_MAX_RESULTS entries and
// their details; the entries are not set (a list's first count are, as they
// are made), the details read as absent until attached. Null when the memory
// is not there. Released by WorkFree after ReleaseSymbolDetails.
NxBarcodeInfo *AllocateResultItems();
// Attaches the last decoded symbol's details to entry index of items (an
// array from AllocateResultItems), with the orientation and module width
// from the entry's corners. False when the memory for its texts is not there
// (the entry then has layout details only).
bool AttachSymbolDetails(NxBarcodeInfo *items, uint32_t index);
// Moves the details of entry from of one list to entry to of another (an
// array from AllocateResultItems); an entry without details leaves none.
void MoveSymbolDetails(NxBarcodeInfo *fromItems, uint32_t from, NxBarcodeInfo *toItems, uint32_t to);
// Releases the texts of every entry's details; items may be any array of
// entries (one without details is left alone).
void ReleaseSymbolDetails(NxBarcodeInfo *items);
