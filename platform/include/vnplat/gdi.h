// The engine side of the graphics device interface, as the driver sees it:
// the DDI types and the Eng* services that the host's GDI stand-in provides.
// Sizes are those of this 64-bit build; none of these types is stored or sent.
#pragma once

#include <vector>

#include "vnplat/types.h"

// POINTL, RECTL and SIZEL are in vnplat/types.h.

// A brush as GDI hands it to a drawing call. iSolidColor is the colour of a
// solid brush, or 0xFFFFFFFF when the brush must be realized.
struct BRUSHOBJ {
    ULONG iSolidColor;
    void* pvRbrush;      // the realized brush, once realized
    ULONG flColorType;
};

// Returns the realized brush, asking the driver to realize it when needed
// (through the realizer the GDI stand-in has installed); null when it cannot.
extern "C" VNPLAT_API void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);

namespace vn {
// The GDI stand-in's hook that realizes a brush for BRUSHOBJ_pvGetRbrush.
using BrushRealizer = void* (*)(BRUSHOBJ* brush);
VNPLAT_API void SetBrushRealizer(BrushRealizer realizer);
}  // namespace vn

// ---------------------------------------------------------------------------
// DDI types of the driver interface.

typedef ULONG FLONG;
typedef ULONG MIX;
typedef ULONG ROP4;
typedef ULONG HGLYPH;
typedef LONG LDECI4;

// GDI objects handed out by the engine are handle numbers; the driver's own
// objects (its device record, its surface data) are the driver's pointers.
typedef HANDLE HSURF;
typedef HANDLE HDEV;
typedef HANDLE HPALETTE;
typedef struct DHPDEV__* DHPDEV;
typedef struct DHSURF__* DHSURF;

// Engine objects whose contents later parts of the stand-in define.
struct XLATEOBJ;
struct PATHOBJ;
struct XFORMOBJ;
struct STROBJ;
struct FONTOBJ;
struct COLORADJUSTMENT;
struct IFIMETRICS;
struct GLYPHDATA;

// One entry of the driver's function table: a DDI index and the function.
typedef void (*PFN)();
struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

// DDI indexes of the functions a printer driver offers.
enum : ULONG {
    INDEX_DrvEnablePDEV = 0,
    INDEX_DrvCompletePDEV = 1,
    INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3,
    INDEX_DrvDisableSurface = 4,
    INDEX_DrvResetPDEV = 7,
    INDEX_DrvDisableDriver = 8,
    INDEX_DrvRealizeBrush = 12,
    INDEX_DrvStrokePath = 14,
    INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16,
    INDEX_DrvBitBlt = 18,
    INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20,
    INDEX_DrvTextOut = 23,
    INDEX_DrvEscape = 24,
    INDEX_DrvQueryFont = 26,
    INDEX_DrvQueryFontTree = 27,
    INDEX_DrvQueryFontData = 28,
    INDEX_DrvSendPage = 32,
    INDEX_DrvStartPage = 33,
    INDEX_DrvEndDoc = 34,
    INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
    INDEX_DrvFontManagement = 47,
    INDEX_DrvQueryAdvanceWidths = 53,
};

constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x20000;
constexpr ULONG DRVQUERY_USERMODE = 1;

// Escapes.
constexpr ULONG QUERYESCSUPPORT = 8;
constexpr ULONG SETCOPYCOUNT = 17;
constexpr ULONG PASSTHROUGH = 19;

// Surface hooks.
constexpr FLONG HOOK_BITBLT = 0x0001;
constexpr FLONG HOOK_STRETCHBLT = 0x0002;
constexpr FLONG HOOK_PLGBLT = 0x0004;
constexpr FLONG HOOK_TEXTOUT = 0x0008;
constexpr FLONG HOOK_PAINT = 0x0010;
constexpr FLONG HOOK_STROKEPATH = 0x0020;
constexpr FLONG HOOK_FILLPATH = 0x0040;
constexpr FLONG HOOK_STROKEANDFILLPATH = 0x0080;
constexpr FLONG HOOK_LINETO = 0x0100;
constexpr FLONG HOOK_COPYBITS = 0x0400;

// Bitmap formats.
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;

// Surface types.
constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;

// Palette modes.
constexpr ULONG PAL_INDEXED = 0x1;
constexpr ULONG PAL_BITFIELDS = 0x2;
constexpr ULONG PAL_RGB = 0x4;
constexpr ULONG PAL_BGR = 0x8;

constexpr ULONG DT_RASPRINTER = 2;
constexpr ULONG HT_FORMAT_24BPP = 6;
constexpr ULONG PRIMARY_ORDER_ABC = 0;
constexpr ULONG FO_HGLYPHS = 0;
constexpr ULONG FO_GLYPHBITS = 1;
constexpr ULONG FO_PATHOBJ = 2;
constexpr LONG FD_ERROR = -1;
constexpr ULONG QFT_LIGATURES = 1;
constexpr ULONG QFT_KERNPAIRS = 2;
constexpr ULONG QFT_GLYPHSET = 3;

union FLOAT_LONG {
    FLOATL e;
    LONG l;
};

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};

struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
};

struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == 300);

struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    void* pvBits;
    void* pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

// A clip region as GDI hands it to a drawing call. iDComplexity says what
// the driver must do: DC_TRIVIAL (draw unclipped), DC_RECT (clip to
// rclBounds) or DC_COMPLEX (enumerate the rectangles).
struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;
constexpr BYTE FC_RECT = 1;
constexpr BYTE FC_RECT4 = 2;
constexpr BYTE FC_COMPLEX = 3;
constexpr BYTE TC_RECTANGLES = 0;
constexpr ULONG CT_RECTANGLES = 0;
constexpr ULONG CD_RIGHTDOWN = 0;
constexpr ULONG CD_LEFTDOWN = 1;
constexpr ULONG CD_RIGHTUP = 2;
constexpr ULONG CD_LEFTUP = 3;
constexpr ULONG CD_ANY = 4;

// One batch of a rectangle enumeration: a count and as many rectangles as
// the caller's buffer holds (a buffer of 20 bytes holds one).
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};
static_assert(sizeof(ENUMRECTS) == 20);

extern "C" {
// Starts (or restarts) the enumeration of a clip's rectangles: with `all`
// every rectangle, else only those that meet rclBounds (which GDI cuts to
// what the drawing can touch; the others cannot change what it marks).
// Returns the count enumerated, or 0xFFFFFFFF when cLimit is not 0 and the
// count exceeds it. Only CT_RECTANGLES is known; the direction does not
// change the order here.
VNPLAT_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
// Fills the caller's ENUMRECTS of `bytes` bytes with the next rectangles and
// returns TRUE while more follow. A clip the stand-in did not make, or a
// buffer too small for the count, gives an empty batch and FALSE.
VNPLAT_API BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG bytes, ULONG* buffer);
}

namespace vn {
// A clip object of the GDI stand-in, made by the host (or a test) for a
// drawing call; the driver sees Get(). GDI may end an enumeration in either
// of two ways, and drivers must take both: its last rectangles come with
// FALSE, or the rectangles all come with TRUE and an empty batch ends it.
class VNPLAT_API GdiClip {
public:
    enum class End { LastWithFalse, EmptyBatch };

    // DC_TRIVIAL, with the given bounds (the drawing's extent).
    explicit GdiClip(const RECTL& bounds = RECTL{0, 0, 0, 0});
    // DC_RECT for one rectangle, DC_COMPLEX for several (bounds: their
    // union). An empty list is DC_COMPLEX with nothing to enumerate.
    explicit GdiClip(std::vector<RECTL> rects, End end = End::LastWithFalse);
    // As GDI sets a complex clip's bounds for one drawing: the union cut by
    // `drawing` (what the drawing can mark, its corners in either order), so
    // that an enumeration without `all` skips the rectangles it cannot
    // touch. A DC_RECT or DC_TRIVIAL clip keeps its bounds.
    void CutBounds(const RECTL& drawing);
    ~GdiClip();
    GdiClip(const GdiClip&) = delete;
    GdiClip& operator=(const GdiClip&) = delete;

    CLIPOBJ* Get() { return &co_; }
    const std::vector<RECTL>& Rects() const { return rects_; }
    // The number of CLIPOBJ_cEnumStart calls seen, for tests.
    int EnumStarts() const { return starts_; }
    // Makes CLIPOBJ_ppoGetPath give no path for this clip, for tests.
    void SetNoPath(bool noPath) { noPath_ = noPath; }
    bool NoPath() const { return noPath_; }

private:
    friend ULONG(::CLIPOBJ_cEnumStart)(CLIPOBJ*, BOOL, ULONG, ULONG, ULONG);
    friend BOOL(::CLIPOBJ_bEnum)(CLIPOBJ*, ULONG, ULONG*);

    CLIPOBJ co_{};
    std::vector<RECTL> rects_;
    End end_;
    // The next rectangle to hand out, and whether this enumeration hands
    // out only those meeting the bounds.
    size_t next_ = 0;
    bool meetingOnly_ = false;
    int starts_ = 0;
    bool noPath_ = false;
};

// The region GDI keeps for a set of rectangles that may overlap: their
// union within `within`, as disjoint rectangles in bands from top to bottom
// (each band's rectangles left to right; bands with the same spans one
// above the other are joined). Empty rectangles add nothing.
VNPLAT_API std::vector<RECTL> GdiRegionRects(const std::vector<RECTL>& rects, const RECTL& within);
}  // namespace vn

// The glyph set of a font: runs of consecutive UTF-16 code points, each with
// its glyph handles.
struct WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH* phg;
};
struct FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    WCRUN awcrun[1];
};

extern "C" {
// A device surface of the given size that the driver draws itself; 0 for an
// empty size.
VNPLAT_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG formatCompat);
// Ties the surface to a device the host has made (vn::GdiCreateDevice) and
// records the drawing calls the driver hooks. FALSE for an unknown surface
// or device.
VNPLAT_API BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks);
VNPLAT_API BOOL EngDeleteSurface(HSURF surface);
// PAL_INDEXED needs its colours; the other modes take the masks. 0 on a bad
// request.
VNPLAT_API HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue);
VNPLAT_API BOOL EngDeletePalette(HPALETTE palette);
// The glyph set of `count` codes from `first` in a code page (0: the ANSI
// code page), glyph handle = code; free it with EngFreeMem. NULL on a bad
// range or an unknown code page.
VNPLAT_API FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count);
VNPLAT_API void* EngAllocMem(ULONG flags, ULONG bytes, ULONG tag);
VNPLAT_API void EngFreeMem(void* p);
}

namespace vn {
// The host's side of the stand-in: the devices it makes for a driver's
// device record, and what it learns about surfaces.
VNPLAT_API HDEV GdiCreateDevice(DHPDEV pdev);
VNPLAT_API BOOL GdiDeleteDevice(HDEV hdev);
// The surface object of a live surface (owned by the stand-in), or null.
VNPLAT_API SURFOBJ* GdiSurfaceObject(HSURF surface);
// The hooks recorded by EngAssociateSurface, 0 when none.
VNPLAT_API FLONG GdiSurfaceHooks(HSURF surface);
// Live object counts, for leak tests.
VNPLAT_API size_t GdiLiveSurfaces();
VNPLAT_API size_t GdiLivePalettes();
VNPLAT_API size_t GdiLiveAllocations();  // EngAllocMem blocks and glyph sets
VNPLAT_API size_t GdiLiveClips();
}  // namespace vn

// The font types and objects.
#include "vnplat/gdifont.h"
// Strings of glyphs.
#include "vnplat/gdi_text.h"
// Paths, transforms and line attributes.
#include "vnplat/gdi_path.h"
// Bitmaps, colour translations, brushes and the engine blits.
#include "vnplat/gdi_raster.h"
