// Font types of the driver interface: the IFIMETRICS a device font is
// described by (this stand-in's own 184-byte layout, with 32-bit offsets to
// its strings), the device metrics and glyph data the font queries fill,
// the extended text metrics of a font-metric resource, and the engine's
// font and transform objects with their callbacks.
#pragma once

#include "vnplat/gdi.h"
#include "vnplat/types.h"

typedef SHORT FWORD;
typedef LONG FIX;       // 28.4 fixed point
typedef LONG PTRDIFF32;  // offset from the start of the block

struct POINTFIX {
    FIX x;
    FIX y;
};
struct POINTE {
    FLOATL x;
    FLOATL y;
};
struct LARGE_INTEGER_QF {
    DWORD LowPart;
    LONG HighPart;
};
struct POINTQF {
    LARGE_INTEGER_QF x;
    LARGE_INTEGER_QF y;
};

struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

struct IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF32 dpwszFamilyName;
    PTRDIFF32 dpwszStyleName;
    PTRDIFF32 dpwszFaceName;
    PTRDIFF32 dpwszUniqueName;
    PTRDIFF32 dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF32 dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
};
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(offsetof(IFIMETRICS, dpwszFamilyName) == 8 && offsetof(IFIMETRICS, dpCharSets) == 40);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44 && offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56 && offsetof(IFIMETRICS, fwdStrikeoutPosition) == 106);
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108 && offsetof(IFIMETRICS, wcFirstChar) == 112);
static_assert(offsetof(IFIMETRICS, ptlBaseline) == 120 && offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, achVendId) == 160 && offsetof(IFIMETRICS, panose) == 172);

// IFIMETRICS.flInfo bits.
constexpr FLONG FM_INFO_TECH_BITMAP = 0x00000002;
constexpr FLONG FM_INFO_ARB_XFORMS = 0x00000010;
constexpr FLONG FM_INFO_1BPP = 0x00000020;
constexpr FLONG FM_INFO_INTEGER_WIDTH = 0x00000800;
constexpr FLONG FM_INFO_CONSTANT_WIDTH = 0x00001000;
constexpr FLONG FM_INFO_NOT_CONTIGUOUS = 0x00002000;
constexpr FLONG FM_INFO_RIGHT_HANDED = 0x00080000;
constexpr FLONG FM_INFO_OPTICALLY_FIXED_PITCH = 0x00400000;
constexpr FLONG FM_INFO_FAMILY_EQUIV = 0x08000000;
// IFIMETRICS.fsSelection bits.
constexpr USHORT FM_SEL_ITALIC = 0x0001;
constexpr USHORT FM_SEL_UNDERSCORE = 0x0002;
constexpr USHORT FM_SEL_STRIKEOUT = 0x0010;
constexpr USHORT FM_SEL_BOLD = 0x0020;
constexpr USHORT FM_SEL_REGULAR = 0x0040;
constexpr USHORT FM_NO_EMBEDDING = 0x0002;
// The pitch of a LOGFONT's pitch-and-family byte.
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;

// The device metrics of a realized font (QFD_MAXEXTENTS).
struct FD_XFORM {
    FLOATL eXX;
    FLOATL eXY;
    FLOATL eYX;
    FLOATL eYY;
};
struct FD_DEVICEMETRICS {
    FLONG flRealizedType;
    POINTE pteBase;
    POINTE pteSide;
    LONG lD;
    FIX fxMaxAscender;
    FIX fxMaxDescender;
    POINTL ptlUnderline1;
    POINTL ptlStrikeOut;
    POINTL ptlULThickness;
    POINTL ptlSOThickness;
    ULONG cxMax;
    ULONG cyMax;
    ULONG cjGlyphMax;
    FD_XFORM fdxQuantized;
    LONG lNonLinearExtLeading;
    LONG lNonLinearIntLeading;
    LONG lNonLinearMaxCharWidth;
    LONG lNonLinearAvgCharWidth;
    LONG lMinA;
    LONG lMinC;
    LONG lMinD;
    LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
static_assert(offsetof(FD_DEVICEMETRICS, lD) == 20 && offsetof(FD_DEVICEMETRICS, cxMax) == 64);
static_assert(offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92);

// The extended text metrics of a font-metric resource: 24 signed fields,
// then the kerning pair and track counts.
struct EXTTEXTMETRIC {
    SHORT etmSize;
    SHORT etmPointSize;
    SHORT etmOrientation;
    SHORT etmMasterHeight;
    SHORT etmMinScale;
    SHORT etmMaxScale;
    SHORT etmMasterUnits;
    SHORT etmCapHeight;
    SHORT etmXHeight;
    SHORT etmLowerCaseAscent;
    SHORT etmLowerCaseDescent;
    SHORT etmSlant;
    SHORT etmSuperScript;
    SHORT etmSubScript;
    SHORT etmSuperScriptSize;
    SHORT etmSubScriptSize;
    SHORT etmUnderlineOffset;
    SHORT etmUnderlineWidth;
    SHORT etmDoubleUpperUnderlineOffset;
    SHORT etmDoubleLowerUnderlineOffset;
    SHORT etmDoubleUpperUnderlineWidth;
    SHORT etmDoubleLowerUnderlineWidth;
    SHORT etmStrikeOutOffset;
    SHORT etmStrikeOutWidth;
    WORD etmKernPairs;
    WORD etmKernTracks;
};
static_assert(sizeof(EXTTEXTMETRIC) == 52);
static_assert(offsetof(EXTTEXTMETRIC, etmSlant) == 22 && offsetof(EXTTEXTMETRIC, etmKernPairs) == 48);

// One glyph's metrics (QFD_GLYPHANDBITMAP).
struct GLYPHBITS;
union GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
};
struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
};

// Font query modes and escapes.
constexpr ULONG QFD_GLYPHANDBITMAP = 1;
constexpr ULONG QFD_GLYPHANDOUTLINE = 2;
constexpr ULONG QFD_MAXEXTENTS = 3;
constexpr ULONG QAW_GETWIDTHS = 0;
constexpr ULONG QAW_GETEASYWIDTHS = 1;
constexpr ULONG GETEXTENDEDTEXTMETRICS = 256;
// FONTOBJ.flFontType: the technology in the low three bits, then the
// simulations GDI applies to the realization.
constexpr FLONG FO_TYPE_RASTER = 0x1;
constexpr FLONG FO_TYPE_DEVICE = 0x2;
constexpr FLONG FO_TYPE_TRUETYPE = 0x4;
constexpr FLONG FO_SIM_BOLD = 0x2000;
constexpr FLONG FO_SIM_ITALIC = 0x4000;

// A transform: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct XFORM {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
};
// The engine's transform object: here it is the transform itself.
struct XFORMOBJ {
    XFORM xform;
};
// Kinds of transform that XFORMOBJ_iGetXform reports.
constexpr ULONG GX_IDENTITY = 0;  // no change
constexpr ULONG GX_OFFSET = 1;    // a translation only
constexpr ULONG GX_SCALE = 2;     // scaling (and translation), no rotation or shear
constexpr ULONG GX_GENERAL = 3;
constexpr ULONG GX_ERROR = 0xFFFFFFFF;
extern "C" {
// Copies the transform into `out` (when not null) and returns its kind;
// GX_ERROR for a null transform.
VNPLAT_API ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORM* out);
}
// XFORMOBJ_bApplyXform modes.
constexpr ULONG XF_LTOL = 0;    // POINTL to POINTL, rounded
constexpr ULONG XF_INV_LTOL = 1;
constexpr ULONG XF_LTOFX = 2;   // POINTL to POINTFIX (28.4), rounded
constexpr ULONG XF_INV_FXTOL = 3;

// A realized font as GDI hands it to the driver.
struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;  // the driver's font index, for a device font
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZEL sizLogResPpi;
    ULONG ulStyleSize;
    void* pvConsumer;
    void* pvProducer;
};

extern "C" {
// The font's IFIMETRICS and its notional-to-device transform (null for an
// object the stand-in did not make).
VNPLAT_API IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
VNPLAT_API XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
// Transforms `count` points from `in` to `out` in one of the modes above
// (the forward modes only). FALSE for a bad mode or a result outside 32
// bits.
VNPLAT_API BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, void* in, void* out);
}

namespace vn {
// The host's side: a font object of the device font `face` with its
// IFIMETRICS (the driver's, not copied) and transform; free it with
// GdiDeleteFont. iUniq numbers the realizations: objects of one device face
// (1 or more) with the same matrix get the same number for the process,
// as GDI's font cache gives; face 0 (a font its maker numbers itself)
// gets a new number each time.
VNPLAT_API FONTOBJ* GdiCreateFont(ULONG face, IFIMETRICS* ifi, const XFORM& xform);
VNPLAT_API void GdiDeleteFont(FONTOBJ* font);
VNPLAT_API size_t GdiLiveFonts();
}  // namespace vn
