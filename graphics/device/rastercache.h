// The raster cache of a device record: the stretcher in use and the scan
// buffers it made, kept from one raster to the next while the geometry
// repeats (graphics/raster/stretch.h).
#pragma once

#include "vnplat/types.h"

struct PDEV;
struct StretchInfo;
// A stretcher: sends the rows of one raster pass; the number of destination
// rows written, or -1.
using Stretcher = LONG (*)(PDEV* pdev, StretchInfo* si, const DWORD* palette);

struct RasterCache {
    Stretcher current = nullptr;
    // Keys of the call that built the buffers.
    WORD keySourceWidth = 0;
    WORD keyDestinationWidth = 0;
    WORD keySourceX = 0;
    WORD keyDepth = 0;
    WORD keyCompression = 0;
    WORD keySurfaceWidth = 0;
    WORD keyXSkip = 0;
    WORD valid = 0;
    LONG sourceStride = 0;
    LONG scanRowBytes = 0;
    LONG halftoneRowBytes = 0;
    DWORD* xMap = nullptr;        // one source column per destination column
    LONG* runLengths = nullptr;   // one per destination column
    BYTE* runValues = nullptr;    // one per destination column, plus one
    LONG runCount = 0;
    BYTE* halftoneRow = nullptr;  // halftoneRowBytes + 4
    BYTE* grayPalette = nullptr;  // 16 or 256 gray levels
    LONG grayCount = 0;
};
