// The graphics library's DDI: the three driver exports with the library's
// entry point, and the functions of the DDI table.
#pragma once

#include "graphics/device/pdev.h"
#include "records/devmode.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// Declares what the loader and GDI call in the driver. The exported functions are found by name,
// and DrvEnableDriver hands out the table through which GDI reaches the rest. A device starts with
// DrvEnablePDEV, gets its GDI handle from DrvCompletePDEV and then its surface; documents and
// pages are drawn on that surface until DrvDisableSurface, and DrvDisablePDEV ends the device.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
// Must equal the number of initialisers of gadrvfn, since this is the count GDI is told. An extra
// initialiser fails to compile, while a missing one leaves an entry with index 0 and a null
// function that GDI would still read.
constexpr ULONG DDI_TABLE_ENTRIES = 26;

// The module handle of this library, set at process attach.
extern HMODULE ghmodDrv;
// The DDI function table handed to GDI.
extern DRVFN gadrvfn[DDI_TABLE_ENTRIES];

VN_EXPORT BOOL DllEntryPoint(HMODULE module, DWORD reason, LPVOID reserved);
VN_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
VN_EXPORT BOOL DrvQueryDriverInfo(DWORD query, void* buffer, DWORD size, DWORD* needed);
// Exported and also listed in the table, so both ways reach the same function.
VN_EXPORT void DrvDisableDriver();

// Returns the record as a handle, or null after releasing a partly built one. The two sizes are in
// bytes and limit what is copied into the caller's structures.
DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount, HSURF* patternSurfaces,
                     ULONG capsSize, ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev,
                     LPWSTR deviceName, HANDLE driver);
// Must come before DrvEnableSurface, which associates the new surface with the hdev stored here.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
// Takes the old device first; an open document moves from it to the new one.
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void DrvDisablePDEV(DHPDEV dhpdev);
ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out);

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR docName, DWORD jobId);
BOOL DrvEndDoc(SURFOBJ* surface, FLONG flags);
BOOL DrvStartPage(SURFOBJ* surface);
BOOL DrvSendPage(SURFOBJ* surface);

BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect, POINTL* srcPoint);
BOOL DrvBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop);
BOOL DrvStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                   POINTL* htOrigin, RECTL* dstRect, RECTL* srcRect, POINTL* maskPoint, ULONG mode);
BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* attrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options);
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                     ULONG hatch);
BOOL DrvTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix);

IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
void* DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer,
                      ULONG size);
BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count);
ULONG DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize,
                        void* out);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* font);

// The record's GDIINFO and DEVINFO (the enable's own copies, full size).
void vFillDevCaps(const PDEV* pdev, GDIINFO* info);
// Reads the record's font counts, so they must be set first; a palette left from an earlier call
// is replaced.
BOOL FillDevInfo(PDEV* pdev, DEVINFO* info);
// Steps of the enable: the devmode, configuration, state and paper format.
BOOL FillPCLDevData(PDEV* pdev, const DEVMODEW* devmode, LPCWSTR deviceName, HANDLE printer,
                    LPCWSTR logicalAddress, LPCWSTR dataFile);
