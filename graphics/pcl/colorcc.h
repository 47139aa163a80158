// Colour correction and palettes. Every drawing call names the kind of object
// it draws (its object type). On a colour device each type has a PCL palette
// of its own, configured on its first selection from the devmode's
// colour-correction record and saved under the palette id equal to the type,
// so that switching types costs one palette-select command. On a monochrome
// device the same selection makes the halftone screen named by the record
// current. Here too: the palette download of 4- and 8-bit rasters with its
// cache, and whether a whole job prints in grayscale.
//
// Both libraries compile this code; everything works on the output sink.
#pragma once

#include "vnplat/types.h"

class OutputSink;
struct CCRECORD;

// Object types (also their palette ids).
constexpr LONG CC_TEXT = 0;
constexpr LONG CC_RASTER24 = 2;
constexpr LONG CC_RASTER1 = 3;
constexpr LONG CC_RASTER4 = 4;
constexpr LONG CC_RASTER8 = 5;
constexpr LONG CC_VECTOR = 9;
constexpr LONG CC_TYPE_COUNT = 10;

// Render algorithms by rendering selection 0-4, and PCL colour maps by
// colour-correction type 0-7, for configurations without colour maps.
extern const BYTE ColorDithers[5];
extern const BYTE MonoDithers[5];
extern const BYTE PCLColorMaps[8];

// Makes `type` current: TRUE at once when it already is; otherwise the
// colour correction of the type, which on success makes it current. FALSE
// for a null sink, a type outside 0-9, or a failed selection (the current
// type then stays).
BOOL DRVCC_SetObjectType(OutputSink* sink, LONG type);
// Monochrome: selects the halftone screen of the type's record. Colour:
// selects the type's palette, configuring it first when the printer does
// not hold it yet.
BOOL DRVCC_SetColorCorrect(OutputSink* sink, LONG type);
// Saves the active palette under the palette ids 0 to 9 (the document
// header reserves them); FALSE for a null sink.
BOOL DRVCC_Initialize(OutputSink* sink);
// Whether every object type prints in grayscale: always for a devmode
// whose dmColor asks for monochrome; else by the colour maps, FALSE without
// configuration.
BOOL DRVCC_AllObjectsGrayscale(OutputSink* sink);

// The colour-correction record of a type: with mode 1 the record of the
// type's object class (`colour` chooses the colour devices' column, where
// types 6 and 8 have none), else the record at devmode offset 432. Null
// when there is none.
const CCRECORD* CC_RecordOf(const OutputSink* sink, LONG type, bool colour);

// The steps of configuring a palette.
void PDL_InitPalette(OutputSink* sink, const CCRECORD* record, LONG type);
// The configure-image-data command of the type, with its colour-space byte
// taken from the configuration's colour spaces when it lists any. Writes
// nothing without configuration.
BOOL WriteCID(OutputSink* sink, LONG type, LONG flag);
// FALSE when the record's colour map is past the configuration's list (or
// the type writes none).
BOOL SetColorMap(OutputSink* sink, const CCRECORD* record, LONG type);
// FALSE when no render algorithm follows from the record: a printer dither
// asked for with none configured or past the list, or a rendering
// selection past the built-in tables. A printer dither of -1 writes nothing
// and is TRUE.
BOOL SetRendAlg(OutputSink* sink, const CCRECORD* record, LONG type);
void PCLSetDither(OutputSink* sink, LONG algorithm);
// The number of the colour-space value at `index`; 0 without it.
LONG GetKeywordSelection(OutputSink* sink, LONG index);
void PDL_PrepPaletteSelect(OutputSink* sink);
BOOL PDL_PalInitialized(const OutputSink* sink, LONG id);
void PDL_SelectPalette(OutputSink* sink, LONG id);
// Forgets every palette the printer holds: the download cache and the
// palette-initialised flags.
void PDL_ResetPaletteArray(OutputSink* sink);

// Object type and palette download of a raster of `depth` bits a pixel
// whose palette (0x00BBGGRR entries) has `count` entries.
void SetRasterPalette(OutputSink* sink, LONG depth, const DWORD* palette, LONG count);
// Downloads the entries of a 4- or 8-bit palette that the printer does not
// hold yet (all of them when the cache is not valid); no entries for 24 and
// 32 bits or without a palette.
void DownloadPaletteColors(OutputSink* sink, LONG depth, const DWORD* palette, LONG count);
