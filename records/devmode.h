// The driver devmode: the one settings record of the driver.
//
// A devmode is a 220-byte public DEVMODEW, a 264-byte private part and,
// behind offset 484, the plug-in's custom data. The same bytes are stored as
// the printer's default devmode, passed between the three libraries and the
// plug-in, and sent as record type 2 of the record stream, so every offset
// here is part of a contract. All integers are little-endian; strings are
// UTF-16 except the ANSI model name.
//
// Run-time fields hold values that mean something only in the process that
// set them. Each is a 32-bit slot: a platform handle number, a
// pointer-registry id (VnPtrRegister), or a mark (see the custom-data
// pointer). They are cleared whenever a devmode is taken in from outside
// (ENV_ImportDevmode, ClearReferences).
#pragma once

#include <cstddef>
#include <string>

#include "vnplat/types.h"

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;
constexpr int CCHMODELNAME = 32;
// The copies a job may ask for: what the capability query and the queued-job
// check answer.
constexpr SHORT DRIVER_MAX_COPIES = 999;

// dmFields bits.
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_NUP = 0x00000040;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_LOGPIXELS = 0x00020000;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
constexpr DWORD DM_ICMMETHOD = 0x00800000;
constexpr DWORD DM_ICMINTENT = 0x01000000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;
constexpr DWORD DM_DITHERTYPE = 0x04000000;

// Versions and sizes of the driver's own devmode.
constexpr WORD DM_SPECVERSION = 0x401;
constexpr WORD DRIVER_DM_VERSION = 0x50D;   // dmDriverVersion
constexpr WORD DRIVER_DM_PUBLIC_SIZE = 220;  // dmSize
constexpr WORD DRIVER_DM_PRIVATE_SIZE = 264; // dmDriverExtra without custom data
constexpr WORD DRIVER_DM_SIZE = 484;         // size word; offset of the custom data
constexpr WORD DRIVER_DM_SIGNATURE = 0x1010; // private signature
constexpr BYTE DRIVER_VERSION_MAJOR = 7;
constexpr BYTE DRIVER_VERSION_MINOR = 0;
constexpr WORD DRIVER_VERSION_BUILD = 60;

// PDL word (offset 316): low byte the output language, high bits below.
constexpr WORD DMPDL_PCL5 = 1;
constexpr WORD DMPDL_PCL5E = 2;
constexpr WORD DMPDL_PCL6 = 4;
constexpr WORD DMPDL_GDI = 8;
constexpr WORD DMPDL_POSTSCRIPT = 16;
constexpr WORD DMPDL_LANGUAGE_MASK = 0x00FF;
constexpr WORD DMPDL_OBJECTSTREAM = 0x4000;
constexpr WORD DMPDL_COLOR = 0x8000;

// Option flags (offset 416).
constexpr DWORD DMOPT_APPLY_IN_APPS = 0x1;
constexpr DWORD DMOPT_APPLY_IN_FOLDER = 0x2;
constexpr DWORD DMOPT_HIDE_ROM_FONTS = 0x4;
constexpr DWORD DMOPT_SUBPAGE_ADVANCE = 0x8;
constexpr DWORD DMOPT_SUBPAGE_CORNER_MASK = 0x30;  // start corner 0-3 in bits 4-5
constexpr int DMOPT_SUBPAGE_CORNER_SHIFT = 4;
constexpr DWORD DMOPT_DESTPAPER_MASK = 0xC0;       // 0x80 mode 1, 0x40 mode 2, 0xC0 mode 3
constexpr DWORD DMOPT_INSERTED_PAGES = 0x100;
constexpr DWORD DMOPT_PRINTER_HALFTONE = 0x200;
constexpr DWORD DMOPT_LOCK_BOOKLET = 0x400;
constexpr DWORD DMOPT_LOCK_ZOOM = 0x800;
constexpr DWORD DMOPT_LOCK_FIT = 0x1000;
constexpr DWORD DMOPT_LOCK_BINDING = 0x2000;
constexpr DWORD DMOPT_LOCK_NUP = 0x4000;
constexpr DWORD DMOPT_DEVICE_SCALING = 0x8000;
constexpr DWORD DMOPT_TRANSLATION = 0x10000;
constexpr DWORD DMOPT_ZOOM = 0x20000;
constexpr DWORD DMOPT_POSTER = 0x40000;
constexpr DWORD DMOPT_FILL_TRAPS = 0x80000;
constexpr DWORD DMOPT_STROKE_TRAPS = 0x100000;
constexpr DWORD DMOPT_RASTER_ROTATION = 0x200000;
constexpr DWORD DMOPT_LOAD_BALANCE = 0x400000;

// dmColor values.
constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;
// dmMediaType: media types a driver defines itself are numbered from this
// value on, in the order of the printer's media list.
constexpr DWORD DMMEDIA_USER = 256;

// N-up byte (offset 341).
constexpr BYTE DMNUP_PAGES_MASK = 0x3F;
constexpr BYTE DMNUP_BORDER = 0x80;
// Orientation byte (offset 334).
constexpr BYTE DMORIENT_ROTATED = 0x1;
constexpr BYTE DMORIENT_LANDSCAPE = 0x2;
// Download method byte (offset 333): the document-time mark the graphics
// library ORs in.
constexpr BYTE DMDL_DOCUMENT_MARK = 0x10;
// Output flags byte (offset 369).
constexpr BYTE DMOUT_PATHS_TO_GDI = 0x1;
constexpr BYTE DMOUT_TEXT_TO_GDI = 0x2;
constexpr BYTE DMOUT_TEXT_CLIPPING = 0x4;
constexpr BYTE DMOUT_LANDSCAPE_REVERSAL = 0x8;
// Front and back cover words (offsets 356, 358).
constexpr WORD DMCOVER_TRAY_MASK = 0x00FF;
constexpr WORD DMCOVER_METHOD_MASK = 0x0300;
constexpr int DMCOVER_METHOD_SHIFT = 8;
constexpr WORD DMCOVER_ON = 0x1000;
// Dialog result (offset 420).
constexpr DWORD DMDLG_ACCEPTED = 0x1;
constexpr DWORD DMDLG_STORED = 0x2;
constexpr DWORD DMDLG_USER_DEFAULTS = 0x8000;

// Low four bits of a colour-correction record's kind word: how the
// rendering selection was chosen.
constexpr WORD CCKIND_MASK = 0x000F;
constexpr WORD CCKIND_DRIVER_DITHER = 5;
constexpr WORD CCKIND_PRINTER_DITHER = 6;
constexpr WORD CCKIND_ALGORITHM = 10;

#pragma pack(push, 1)

// The public part (220 bytes, dmSpecVersion 0x401).
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];  // first 32 characters of the printer name
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;  // 0.1 mm
    SHORT dmPaperWidth;   // 0.1 mm
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};

// Colour-correction record of one object class.
struct CCRECORD {
    BYTE bColorMap;    // colour-map index, or a colour-correction type 0-7 without colour maps
    BYTE bRendering;   // rendering selection
    BYTE bLightness;   // lightness + 100 (0-200)
    BYTE bSaturation;  // saturation + 100 (0-200)
    WORD wKind;        // low four bits: CCKIND_*; the other bits are kept
    BYTE bColorSpace;  // colour-space index, the same in all four records
    BYTE bReserved;
};

// Colour block (offsets 424-463). The records are stored in the order of
// object classes 3, 0, 1, 2; use ENV_CCRecord to address one by class.
struct COLORBLOCK {
    DWORD dwPreset;
    SHORT sGamma;   // thousandths, 0-4000, 0 = none
    SHORT sCCMode;  // 0 or 1
    CCRECORD ccRecords[4];
};

// The driver devmode without custom data (484 bytes).
struct DRIVERDEVMODE {
    DEVMODEW dm;
    WORD wPrivSize;             // always 484: the devmode is the driver's own
    WORD wReserved222;
    DWORD hPrinter;             // run time, not cleared: spooler printer handle
    DWORD dwCustDataSize;       // bytes of custom data behind offset 484
    LONG lHTPatSize;            // halftone pattern-size code 0-18
    DWORD dwOwner;              // run time: registry id of the device record or job record
    CHAR szModelName[CCHMODELNAME];  // ANSI; no terminator when 32 characters long
    BYTE bFontSubSession;       // run time: 1 while a font-substitution session is open
    BYTE bReserved273;
    SHORT sFontSubDevCount;     // run time: session device family count
    SHORT sFontSubHostCount;    // run time: session host family count
    WORD wReserved278;
    DWORD hFontSubDevNames;     // run time: session device family names
    DWORD hFontSubHostNames;    // run time: session host family names
    DWORD hFontSubMap;          // run time: session substitution array
    WORD wReserved292;
    WORD wTrayIndex;
    WORD wPaperIndex;
    WORD wResIndex;
    WORD wBinIndex;
    WORD wMediaIndex;
    SHORT sPaperFeed;           // 1 long edge, 0 short edge, -1 neither
    SHORT sBookletPaperID;
    WORD wReserved308;
    WORD wPrivSignature;        // 0x1010
    DWORD dwHookValue;          // passed unchanged to the plug-in's header hooks
    WORD wPDL;                  // DMPDL_*
    WORD wReserved318;
    DWORD dwCustDataPtr;        // run time: 484 (a mark: this devmode's own offset 484) or 0
    DWORD dwReserved324;
    DWORD hFontSubTable;        // run time: the process's font-substitution table
    BYTE bFontMapping;
    BYTE bDownloadMethod;
    BYTE bOrientation;          // DMORIENT_*
    BYTE bCfgCacheState;        // written by the configuration loader
    DWORD hJobName;             // run time: memory handle of the job name
    BYTE bGrayOverride;         // run time: non-zero forces monochrome output
    BYTE bNup;                  // DMNUP_*
    WORD wNupLeftMargin;        // 1/720 inch
    WORD wNupRightMargin;
    WORD wNupTopMargin;
    WORD wNupBottomMargin;
    WORD wNupCenterMargin;
    BYTE bOutputPaper;
    BYTE bReserved353;
    SHORT sZoomPercent;
    WORD wFrontCover;           // DMCOVER_*
    WORD wBackCover;
    WORD wBooklet;              // low byte booklet mode 0-4
    WORD wReserved362;
    DWORD hConfig;              // run time: memory handle of the configuration block
    BYTE bJobStatus;
    BYTE bOutputFlags;          // DMOUT_*
    WORD wCustomWidth;          // 1/720 inch
    WORD wCustomLength;
    SHORT sPlatform;            // Windows version code of the last maker or merger
    BYTE bVersionMajor;         // 7
    BYTE bVersionMinor;         // 0
    WORD wVersionBuild;         // 60
    WORD wWatermarkIndex;
    BYTE bWatermarkFirstPage;
    BYTE bReserved383;
    DWORD hPlugInSession;       // run time: the plug-in's session handle
    DWORD dwOEMTable;           // run time: registry id of the bound plug-in function table
    DWORD hSavedSession;        // run time: saved outer session handle
    BYTE bDefaultFontSize;
    BYTE bReserved397[3];
    DWORD dwFontCacheSize;
    BYTE bPaperSourceControl;
    BYTE bReserved405[3];
    DWORD dwFirstSheetSource;
    DWORD hLongPrinterName;     // run time: memory handle of the whole printer name, or 0
    DWORD dwOptions;            // DMOPT_*
    DWORD dwDialogResult;       // DMDLG_*
    COLORBLOCK color;
    BYTE bReserved464[12];
    DWORD dwSavedDevmode;       // run time: registry id of the saved devmode copy
    SHORT sChangeCounter;
    WORD wReserved482;
};

#pragma pack(pop)

static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmDeviceName) == 0);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmDriverVersion) == 66);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80);
static_assert(offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmScale) == 84);
static_assert(offsetof(DEVMODEW, dmCopies) == 86);
static_assert(offsetof(DEVMODEW, dmDefaultSource) == 88);
static_assert(offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmDuplex) == 94);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(offsetof(DEVMODEW, dmTTOption) == 98);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmPelsWidth) == 172);
static_assert(offsetof(DEVMODEW, dmPelsHeight) == 176);
static_assert(offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmDisplayFlags) == 180);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188);
static_assert(offsetof(DEVMODEW, dmICMIntent) == 192);
static_assert(offsetof(DEVMODEW, dmMediaType) == 196);
static_assert(offsetof(DEVMODEW, dmDitherType) == 200);
static_assert(offsetof(DEVMODEW, dmReserved1) == 204);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

static_assert(sizeof(CCRECORD) == 8);
static_assert(offsetof(CCRECORD, bLightness) == 2);
static_assert(offsetof(CCRECORD, wKind) == 4);
static_assert(offsetof(CCRECORD, bColorSpace) == 6);
static_assert(sizeof(COLORBLOCK) == 40);

static_assert(sizeof(DRIVERDEVMODE) == 484);
static_assert(offsetof(DRIVERDEVMODE, wPrivSize) == 220);
static_assert(offsetof(DRIVERDEVMODE, hPrinter) == 224);
static_assert(offsetof(DRIVERDEVMODE, dwCustDataSize) == 228);
static_assert(offsetof(DRIVERDEVMODE, lHTPatSize) == 232);
static_assert(offsetof(DRIVERDEVMODE, dwOwner) == 236);
static_assert(offsetof(DRIVERDEVMODE, szModelName) == 240);
static_assert(offsetof(DRIVERDEVMODE, bFontSubSession) == 272);
static_assert(offsetof(DRIVERDEVMODE, sFontSubDevCount) == 274);
static_assert(offsetof(DRIVERDEVMODE, sFontSubHostCount) == 276);
static_assert(offsetof(DRIVERDEVMODE, hFontSubDevNames) == 280);
static_assert(offsetof(DRIVERDEVMODE, hFontSubHostNames) == 284);
static_assert(offsetof(DRIVERDEVMODE, hFontSubMap) == 288);
static_assert(offsetof(DRIVERDEVMODE, wTrayIndex) == 294);
static_assert(offsetof(DRIVERDEVMODE, wPaperIndex) == 296);
static_assert(offsetof(DRIVERDEVMODE, wResIndex) == 298);
static_assert(offsetof(DRIVERDEVMODE, wBinIndex) == 300);
static_assert(offsetof(DRIVERDEVMODE, wMediaIndex) == 302);
static_assert(offsetof(DRIVERDEVMODE, sPaperFeed) == 304);
static_assert(offsetof(DRIVERDEVMODE, sBookletPaperID) == 306);
static_assert(offsetof(DRIVERDEVMODE, wPrivSignature) == 310);
static_assert(offsetof(DRIVERDEVMODE, dwHookValue) == 312);
static_assert(offsetof(DRIVERDEVMODE, wPDL) == 316);
static_assert(offsetof(DRIVERDEVMODE, dwCustDataPtr) == 320);
static_assert(offsetof(DRIVERDEVMODE, hFontSubTable) == 328);
static_assert(offsetof(DRIVERDEVMODE, bFontMapping) == 332);
static_assert(offsetof(DRIVERDEVMODE, bDownloadMethod) == 333);
static_assert(offsetof(DRIVERDEVMODE, bOrientation) == 334);
static_assert(offsetof(DRIVERDEVMODE, bCfgCacheState) == 335);
static_assert(offsetof(DRIVERDEVMODE, hJobName) == 336);
static_assert(offsetof(DRIVERDEVMODE, bGrayOverride) == 340);
static_assert(offsetof(DRIVERDEVMODE, bNup) == 341);
static_assert(offsetof(DRIVERDEVMODE, wNupLeftMargin) == 342);
static_assert(offsetof(DRIVERDEVMODE, wNupRightMargin) == 344);
static_assert(offsetof(DRIVERDEVMODE, wNupTopMargin) == 346);
static_assert(offsetof(DRIVERDEVMODE, wNupBottomMargin) == 348);
static_assert(offsetof(DRIVERDEVMODE, wNupCenterMargin) == 350);
static_assert(offsetof(DRIVERDEVMODE, bOutputPaper) == 352);
static_assert(offsetof(DRIVERDEVMODE, sZoomPercent) == 354);
static_assert(offsetof(DRIVERDEVMODE, wFrontCover) == 356);
static_assert(offsetof(DRIVERDEVMODE, wBackCover) == 358);
static_assert(offsetof(DRIVERDEVMODE, wBooklet) == 360);
static_assert(offsetof(DRIVERDEVMODE, hConfig) == 364);
static_assert(offsetof(DRIVERDEVMODE, bJobStatus) == 368);
static_assert(offsetof(DRIVERDEVMODE, bOutputFlags) == 369);
static_assert(offsetof(DRIVERDEVMODE, wCustomWidth) == 370);
static_assert(offsetof(DRIVERDEVMODE, wCustomLength) == 372);
static_assert(offsetof(DRIVERDEVMODE, sPlatform) == 374);
static_assert(offsetof(DRIVERDEVMODE, bVersionMajor) == 376);
static_assert(offsetof(DRIVERDEVMODE, bVersionMinor) == 377);
static_assert(offsetof(DRIVERDEVMODE, wVersionBuild) == 378);
static_assert(offsetof(DRIVERDEVMODE, wWatermarkIndex) == 380);
static_assert(offsetof(DRIVERDEVMODE, bWatermarkFirstPage) == 382);
static_assert(offsetof(DRIVERDEVMODE, hPlugInSession) == 384);
static_assert(offsetof(DRIVERDEVMODE, dwOEMTable) == 388);
static_assert(offsetof(DRIVERDEVMODE, hSavedSession) == 392);
static_assert(offsetof(DRIVERDEVMODE, bDefaultFontSize) == 396);
static_assert(offsetof(DRIVERDEVMODE, dwFontCacheSize) == 400);
static_assert(offsetof(DRIVERDEVMODE, bPaperSourceControl) == 404);
static_assert(offsetof(DRIVERDEVMODE, dwFirstSheetSource) == 408);
static_assert(offsetof(DRIVERDEVMODE, hLongPrinterName) == 412);
static_assert(offsetof(DRIVERDEVMODE, dwOptions) == 416);
static_assert(offsetof(DRIVERDEVMODE, dwDialogResult) == 420);
static_assert(offsetof(DRIVERDEVMODE, color) == 424);
static_assert(offsetof(DRIVERDEVMODE, color.dwPreset) == 424);
static_assert(offsetof(DRIVERDEVMODE, color.sGamma) == 428);
static_assert(offsetof(DRIVERDEVMODE, color.sCCMode) == 430);
static_assert(offsetof(DRIVERDEVMODE, color.ccRecords[0]) == 432);  // class 3
static_assert(offsetof(DRIVERDEVMODE, color.ccRecords[1]) == 440);  // class 0
static_assert(offsetof(DRIVERDEVMODE, color.ccRecords[1].bLightness) == 442);
static_assert(offsetof(DRIVERDEVMODE, color.ccRecords[2]) == 448);  // class 1
static_assert(offsetof(DRIVERDEVMODE, color.ccRecords[3]) == 456);  // class 2
static_assert(offsetof(DRIVERDEVMODE, bReserved464) == 464);
static_assert(offsetof(DRIVERDEVMODE, dwSavedDevmode) == 476);
static_assert(offsetof(DRIVERDEVMODE, sChangeCounter) == 480);
static_assert(offsetof(DRIVERDEVMODE, wReserved482) == 482);

// ---------------------------------------------------------------------------
// Sizes and parts.

// 484: the size of a driver devmode without custom data, and the offset of
// the custom data.
DWORD ENV_DevmodeSize();
// dmSize + dmDriverExtra; 0 for NULL.
DWORD ENV_DevmodeTotal(const DEVMODEW* dm);
// The colour-correction record of object class 0-3 (NULL for another class).
CCRECORD* ENV_CCRecord(DRIVERDEVMODE* dm, int objectClass);
const CCRECORD* ENV_CCRecord(const DRIVERDEVMODE* dm, int objectClass);
// The address of offset 484 of this devmode.
BYTE* ENV_CustDataOffset(DRIVERDEVMODE* dm);
// Sets the custom-data pointer field: a mark meaning "this devmode's own
// offset 484" when dmSize + dmDriverExtra exceeds 484, else 0.
void ENV_SetCustDataPointer(DRIVERDEVMODE* dm);
// The custom data's address when the field is set and the devmode carries
// custom data, else NULL.
BYTE* ENV_CustDataPointer(DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Validation. Every test takes bufSize, the number of bytes that can really
// be read at dm; nothing is read at or past it, whatever dmSize and
// dmDriverExtra claim. A NULL devmode fails every test.

// TRUE when dmSize is 220, the private size word reads 484, dmDriverExtra
// is at least 264, total equals 220 + dmDriverExtra, and the devmode fits
// in its buffer.
BOOL ENV_ValidSize(const DEVMODEW* dm, DWORD bufSize, DWORD total);
// TRUE when dmSpecVersion is 0x401, dmDriverVersion 0x50D and the version
// bytes read 7, 0, 60 (and the private part lies inside the buffer and the
// devmode's own stated size).
BOOL ENV_ValidVersion(const DEVMODEW* dm, DWORD bufSize);
// TRUE when the ANSI model name and the devmode's model name (at most 32
// characters) have the same length and compare equal ignoring case.
BOOL ENV_ValidModelName(const DEVMODEW* dm, DWORD bufSize, LPCSTR model);
// The three tests above, in that order.
BOOL ENV_ValidDevmode(const DEVMODEW* dm, DWORD bufSize, LPCSTR model, DWORD total);
// TRUE when name equals the devmode's printer name (the long name when one
// is attached, else dmDeviceName) ignoring case, or else when it has the
// length of the devmode's model name and equals it character by character.
BOOL ENV_ValidDeviceName(const DEVMODEW* dm, DWORD bufSize, LPCWSTR name);
// TRUE when the buffer holds a private part whose size word reads 484, the
// one test by which every reader takes a devmode as the driver's own.
BOOL ENV_HasDriverPart(const DEVMODEW* dm, DWORD bufSize);

// ---------------------------------------------------------------------------
// Devmodes from outside: the stored default devmode read back, an
// application's devmode, a devmode received as record type 2.

// Clears every run-time field of a devmode in place: owner, custom-data
// pointer, job name, gray-output override, configuration handle,
// font-substitution table, session flag, counts and handles, long printer
// name, plug-in session handle, OEM function table, saved session handle,
// saved devmode and dialog result. The printer handle stays. Nothing is freed: the values
// belong to another process or to another devmode. Writes only when the
// buffer holds the driver's private part (ENV_HasDriverPart); FALSE when it
// does not, TRUE when the fields were cleared.
BOOL ClearReferences(DEVMODEW* dm, DWORD bufSize);

// The one way a devmode from outside comes in. Copies the devmode's
// dmSize + dmDriverExtra bytes from src (srcSize readable bytes) into a new
// zero-filled, locked moveable block of at least 484 bytes, so that any
// field of the public and private part can be read whatever the devmode
// claimed, and clears its run-time fields. NULL when srcSize cannot hold
// the size fields, dmSize is smaller than the size fields themselves,
// dmSize + dmDriverExtra runs past srcSize, or the allocation fails.
// Whether the copy is the driver's own is ENV_ValidDevmode's to say.
// blockSize, when given, receives the block's size. Free with
// ENV_FreeDevmode.
DRIVERDEVMODE* ENV_ImportDevmode(const void* src, DWORD srcSize, DWORD* blockSize = nullptr);
// Frees the long printer name, then unlocks and frees the devmode's block.
// FALSE for NULL or an address that is not a locked block.
BOOL ENV_FreeDevmode(DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Long printer name: a printer name of 32 or more characters, kept whole in
// a moveable block whose handle sits at offset 412 and that the devmode owns.

// Clears the long-name field, then for a name of 32 or more characters
// allocates a zero-filled block of 2 x length + 2 bytes holding the name and
// its NUL and stores its handle. The field is cleared, not freed, because it
// may hold another devmode's value after a byte copy; a devmode that owns a
// block frees it with ENV_FreeLongPrinterName first. FALSE for a NULL
// devmode, one whose size word is not 484 (it has no such field), or when
// the allocation fails.
BOOL ENV_AttachLongPrinterName(DRIVERDEVMODE* dm, LPCWSTR name);
// Frees the long-name block if any and clears the field; FALSE for NULL.
// A devmode whose size word is not 484 has no such field and is left alone.
BOOL ENV_FreeLongPrinterName(DRIVERDEVMODE* dm);
// The whole printer name held in the long-name block, or "" when no block
// is attached or it cannot be read.
std::u16string ENV_LongPrinterName(const DRIVERDEVMODE* dm);
// The devmode's printer name: the long name when one is attached, else
// dmDeviceName (at most 32 characters).
std::u16string ENV_PrinterName(const DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// PDD "Environment" entries (configuration sections 41 names, 42 values).

// One text section of the configuration: count entries of entrySize bytes
// in dataSize bytes of data, UTF-16 text, NUL-terminated within the entry.
struct ENVSECTION {
    const BYTE* data;
    LONG count;
    DWORD entrySize;
    SIZE_T dataSize;
};

// Looks key up among the names (case-sensitive, each name converted to
// ANSI) and returns a new zero-filled, locked moveable buffer of the values'
// entry size holding the value at the same index in ANSI, or NULL.
LPSTR ENV_FindEnvironmentEntry(const ENVSECTION& names, const ENVSECTION& values, LPCSTR key);
// The same over the devmode's loaded configuration (offset 364); NULL
// without one or when either section is empty. Free the result with
// FreeEnvironmentEntry.
LPSTR GetEnvironmentEntry(DRIVERDEVMODE* dm, LPCSTR key);
BOOL FreeEnvironmentEntry(DRIVERDEVMODE* dm, LPSTR buffer);
