// The device-record image: record 1 of the record stream. The graphics
// library writes it field by field from its device record; the job library
// reads it through this definition after checking the length. Pointers never
// travel: a pointer field holds a registry id or a non-zero mark, as noted.
#pragma once

#include <cstddef>

#include "records/sink.h"
#include "vnplat/types.h"

// Fixes the byte layout in which a device's fonts, paper, cached drawing state, N-up layout and
// output buffer cross between two libraries as one flat block. The struct has no methods: one side
// fills it, the other reads it, and both must agree on each offset. Many fields have a counterpart
// in OutputSink, whose JF_, PF_ and GSV_ constants give the flag words their bits. The sink orders
// its members differently, so values must be carried over field by field; a block copy between the
// two would scramble them. The assertions at the end stop the build when a named field moves.
constexpr DWORD PDEV_SIGNATURE = 0x50434C58;
// The output buffer ends the image: 9852 + 2048 = 11900, with no tail after it. A new field has to
// be carved out of a pad, because adding bytes changes this total and shifts everything behind
// them.
constexpr LONG PDEV_IMAGE_SIZE = 11900;

#pragma pack(push, 1)
// Packing to one byte keeps the compiler from inserting gaps, so the pad members are the only
// ones. They are sized so that the DWORD and LONG fields still fall on multiples of four. No
// member has an initializer: a plain local starts with indeterminate bytes, pads included, so zero
// the whole image before filling it.
struct PdevImage {
    DWORD signature;                    // 0
    DWORD devmode;                      // 4: registry id of the devmode, or 0
    DWORD module;                       // 8
    DWORD printer;                      // 12
    BYTE pad16[4];
    // A mark can only be compared with zero. Four bytes could not hold a 64-bit pointer, and an
    // address would mean nothing to a reader in another process.
    DWORD dataFile;                     // 20: non-zero mark when set
    DWORD docName;                      // 24: non-zero mark when set
    // Embedded whole, eight LONGs: 28 + 32 = 60, where patternCount begins. Growing PaperFormat
    // would move every later field.
    PaperFormat paper;                  // 28
    DWORD patternCount;                 // 60
    DWORD hdev;                         // 64
    DWORD surface;                      // 68
    DWORD palette;                      // 72
    BYTE lineAttrs[32];                 // 76
    BYTE pad108[4];
    LONG fontId;                        // 112
    LONG nextSoftFontId;                // 116
    LONG pclSymbolSet;                  // 120
    LONG hpglSymbolSet;                 // 124
    BYTE pad128[24];
    LONG pointSize;                     // 152
    LONG fontWidth;                     // 156
    DWORD reserved160[5];               // 160
    LONG anisotropicFont;               // 180
    CHAR faceName[32];                  // 184
    // Holds the JF_ bits, which are a different set from the PF_ bits in pageFlags: 0x04 is
    // JF_PAGE_OPEN here but PF_HAS_MARKS there.
    DWORD jobFlags;                     // 216
    DWORD softFontCapacity;             // 220
    LONG pageCounter;                   // 224
    LONG subPageCounter;                // 228
    BYTE commentLevel;                  // 232
    BYTE pad233[3];
    DWORD deviceFontTable;              // 236: non-zero mark when set
    DWORD residentFontCount;            // 240
    DWORD furtherFontCount;             // 244
    DWORD softFontCount;                // 248
    DWORD softFontTable;                // 252: non-zero mark when set
    BYTE pad256[8];
    // The type can express up to 65535 while outputBuffer holds 2048 bytes, so the type alone does
    // not keep a count within the buffer.
    WORD outputCount;                   // 264
    BYTE pad266[2];
    LONG cursorX;                       // 268
    LONG cursorY;                       // 272
    BYTE reserved276[4];                // 276
    // Bridges to the next named field: 280 + 7556 = 7836. To name a field inside it, split the pad
    // so that the parts still add up to 7556.
    BYTE pad280[7556];
    // The sink keeps its transfer tables as three pointers in xfer; a four-byte slot here has no
    // room for table contents.
    DWORD xferR;                        // 7836: non-zero mark when the table exists
    DWORD xferG;                        // 7840
    DWORD xferB;                        // 7844
    BYTE reserved7848;                  // 7848
    BYTE pad7849[3];
    DWORD reserved7852;                 // 7852
    // The odd length is deliberate: 7856 + 47 = 7903, where three single-byte fields follow, and
    // two pad bytes then bring the next DWORD to 7908.
    BYTE pad7856[47];
    BYTE reserved7903;                  // 7903
    BYTE reserved7904;                  // 7904
    BYTE reserved7905;                  // 7905
    BYTE pad7906[2];
    DWORD reserved7908;                 // 7908
    DWORD reserved7912;                 // 7912
    BYTE reserved7916;                  // 7916
    BYTE pageFlags;                     // 7917
    BYTE pad7918[2];
    DWORD commandBuffer;                // 7920: non-zero mark when set
    BYTE outputMode;                    // 7924
    BYTE reserved7925;                  // 7925
    BYTE pad7926[2];
    // In the sink's cache a GSV_ bit says whether the matching cached value can be relied on, so
    // this word and the values below belong together and should be carried over together.
    DWORD validBits;                    // 7928
    LONG styleUnit;                     // 7932
    DWORD penColor[3];                  // 7936
    DWORD foreColor;                    // 7948
    LONG penWidth;                      // 7952
    SHORT pen;                          // 7956
    BYTE pad7958[2];
    LONG lineType;                      // 7960
    BYTE logicalOp;                     // 7964
    BYTE srcTransparency;               // 7965
    BYTE patTransparency;               // 7966
    // The sink starts this and both transparency fields at 255. They are unsigned bytes, so a
    // comparison with -1 would not match.
    BYTE compression;                   // 7967
    BYTE pad7968[32];
    BYTE lineCap;                       // 8000
    BYTE lineJoin;                      // 8001
    BYTE miterLimit;                    // 8002
    BYTE pad8003[5];
    LONG reserved8008;                  // 8008
    BYTE ccObjectType;                  // 8012
    BYTE pad8013[31];
    // The sink starts the last id at 0 and the next at 1000; both are 16-bit, so an id cannot
    // exceed 65535.
    WORD lastPatternId;                 // 8044
    WORD nextPatternId;                 // 8046
    BYTE fillType;                      // 8048
    BYTE fillParam;                     // 8049
    BYTE pad8050[2];
    // Its 544 bytes end at 8596. Offsets inside the record add to this base: the sort word, at 512
    // in LayoutRecord, lies at 8052 + 512 = 8564 in the image.
    LayoutRecord layout;                // 8052
    BYTE pad8596[1176];
    DWORD signature2;                   // 9772
    BYTE pad9776[12];
    DWORD jobHandle;                    // 9788: registry id of the job handle
    BYTE pad9792[60];
    // The length is written out here, apart from OUTPUT_BUFFER_SIZE in the sink; the two must be
    // changed together.
    BYTE outputBuffer[2048];            // 9852
};
#pragma pack(pop)

// The total alone would miss two equal-sized fields that changed places, so the offsets are
// checked as well. Pads have no checks of their own: a wrong length shows up at the next named
// field.
static_assert(sizeof(PdevImage) == PDEV_IMAGE_SIZE);
static_assert(offsetof(PdevImage, signature) == 0);
static_assert(offsetof(PdevImage, devmode) == 4);
static_assert(offsetof(PdevImage, module) == 8);
static_assert(offsetof(PdevImage, printer) == 12);
static_assert(offsetof(PdevImage, dataFile) == 20);
static_assert(offsetof(PdevImage, docName) == 24);
static_assert(offsetof(PdevImage, paper) == 28);
static_assert(offsetof(PdevImage, patternCount) == 60);
static_assert(offsetof(PdevImage, hdev) == 64);
static_assert(offsetof(PdevImage, surface) == 68);
static_assert(offsetof(PdevImage, palette) == 72);
static_assert(offsetof(PdevImage, lineAttrs) == 76);
static_assert(offsetof(PdevImage, fontId) == 112);
static_assert(offsetof(PdevImage, nextSoftFontId) == 116);
static_assert(offsetof(PdevImage, pclSymbolSet) == 120);
static_assert(offsetof(PdevImage, hpglSymbolSet) == 124);
static_assert(offsetof(PdevImage, pointSize) == 152);
static_assert(offsetof(PdevImage, fontWidth) == 156);
static_assert(offsetof(PdevImage, reserved160) == 160);
static_assert(offsetof(PdevImage, anisotropicFont) == 180);
static_assert(offsetof(PdevImage, faceName) == 184);
static_assert(offsetof(PdevImage, jobFlags) == 216);
static_assert(offsetof(PdevImage, softFontCapacity) == 220);
static_assert(offsetof(PdevImage, pageCounter) == 224);
static_assert(offsetof(PdevImage, subPageCounter) == 228);
static_assert(offsetof(PdevImage, commentLevel) == 232);
static_assert(offsetof(PdevImage, deviceFontTable) == 236);
static_assert(offsetof(PdevImage, residentFontCount) == 240);
static_assert(offsetof(PdevImage, furtherFontCount) == 244);
static_assert(offsetof(PdevImage, softFontCount) == 248);
static_assert(offsetof(PdevImage, softFontTable) == 252);
static_assert(offsetof(PdevImage, outputCount) == 264);
static_assert(offsetof(PdevImage, cursorX) == 268);
static_assert(offsetof(PdevImage, cursorY) == 272);
static_assert(offsetof(PdevImage, reserved276) == 276);
static_assert(offsetof(PdevImage, xferR) == 7836);
static_assert(offsetof(PdevImage, xferG) == 7840);
static_assert(offsetof(PdevImage, xferB) == 7844);
static_assert(offsetof(PdevImage, reserved7848) == 7848);
static_assert(offsetof(PdevImage, reserved7852) == 7852);
static_assert(offsetof(PdevImage, reserved7903) == 7903);
static_assert(offsetof(PdevImage, reserved7904) == 7904);
static_assert(offsetof(PdevImage, reserved7905) == 7905);
static_assert(offsetof(PdevImage, reserved7908) == 7908);
static_assert(offsetof(PdevImage, reserved7912) == 7912);
static_assert(offsetof(PdevImage, reserved7916) == 7916);
static_assert(offsetof(PdevImage, pageFlags) == 7917);
static_assert(offsetof(PdevImage, commandBuffer) == 7920);
static_assert(offsetof(PdevImage, outputMode) == 7924);
static_assert(offsetof(PdevImage, reserved7925) == 7925);
static_assert(offsetof(PdevImage, validBits) == 7928);
static_assert(offsetof(PdevImage, styleUnit) == 7932);
static_assert(offsetof(PdevImage, penColor) == 7936);
static_assert(offsetof(PdevImage, foreColor) == 7948);
static_assert(offsetof(PdevImage, penWidth) == 7952);
static_assert(offsetof(PdevImage, pen) == 7956);
static_assert(offsetof(PdevImage, lineType) == 7960);
static_assert(offsetof(PdevImage, logicalOp) == 7964);
static_assert(offsetof(PdevImage, srcTransparency) == 7965);
static_assert(offsetof(PdevImage, patTransparency) == 7966);
static_assert(offsetof(PdevImage, compression) == 7967);
static_assert(offsetof(PdevImage, lineCap) == 8000);
static_assert(offsetof(PdevImage, lineJoin) == 8001);
static_assert(offsetof(PdevImage, miterLimit) == 8002);
static_assert(offsetof(PdevImage, reserved8008) == 8008);
static_assert(offsetof(PdevImage, ccObjectType) == 8012);
static_assert(offsetof(PdevImage, lastPatternId) == 8044);
static_assert(offsetof(PdevImage, nextPatternId) == 8046);
static_assert(offsetof(PdevImage, fillType) == 8048);
static_assert(offsetof(PdevImage, fillParam) == 8049);
// Also catches a change in the pads and pattern fields before the layout, while the size of
// LayoutRecord itself is covered by the next check, since 8052 + 544 + 1176 = 9772.
static_assert(offsetof(PdevImage, layout) == 8052);
static_assert(offsetof(PdevImage, signature2) == 9772);
static_assert(offsetof(PdevImage, jobHandle) == 9788);
static_assert(offsetof(PdevImage, outputBuffer) == 9852);
