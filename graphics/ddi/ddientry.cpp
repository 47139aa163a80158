// The driver exports, the DDI table and the drawing and font wrappers.
#include "graphics/ddi/ddientry.h"

#include <cstring>

#include "graphics/ddi/engines.h"
#include "graphics/res/restable.h"
#include "graphics/text/fonts.h"
#include "settings/cfgload.h"
#include "settings/sectacc.h"
#include "vnplat/kernel.h"

// Connects GDI to the driver. Process attach stores the module handle and registers the resources
// and the device-info loader; DrvEnableDriver then hands GDI the function table and builds the
// glyph set, which DrvDisableDriver frees. The drawing wrappers find the device record from the
// target surface and pass the call to a slot in that record's output function table. The font
// queries find the record from the device handle, or from the surface in font management, and hand
// it to the PDL font functions.
HMODULE ghmodDrv = 0;

// The cast to PFN drops each function's signature, so the compiler no longer checks it. A function
// listed here must keep the parameters and return type GDI expects for its index.
#define VN_DDI(index, fn) {index, reinterpret_cast<PFN>(fn)}
DRVFN gadrvfn[DDI_TABLE_ENTRIES] = {
    VN_DDI(INDEX_DrvEnablePDEV, DrvEnablePDEV),
    VN_DDI(INDEX_DrvResetPDEV, DrvResetPDEV),
    VN_DDI(INDEX_DrvCompletePDEV, DrvCompletePDEV),
    VN_DDI(INDEX_DrvDisablePDEV, DrvDisablePDEV),
    VN_DDI(INDEX_DrvEnableSurface, DrvEnableSurface),
    VN_DDI(INDEX_DrvDisableSurface, DrvDisableSurface),
    VN_DDI(INDEX_DrvDisableDriver, DrvDisableDriver),
    VN_DDI(INDEX_DrvStartDoc, DrvStartDoc),
    VN_DDI(INDEX_DrvEndDoc, DrvEndDoc),
    VN_DDI(INDEX_DrvStartPage, DrvStartPage),
    VN_DDI(INDEX_DrvSendPage, DrvSendPage),
    VN_DDI(INDEX_DrvBitBlt, DrvBitBlt),
    VN_DDI(INDEX_DrvStretchBlt, DrvStretchBlt),
    VN_DDI(INDEX_DrvCopyBits, DrvCopyBits),
    VN_DDI(INDEX_DrvTextOut, DrvTextOut),
    VN_DDI(INDEX_DrvQueryAdvanceWidths, DrvQueryAdvanceWidths),
    VN_DDI(INDEX_DrvGetGlyphMode, DrvGetGlyphMode),
    VN_DDI(INDEX_DrvQueryFont, DrvQueryFont),
    VN_DDI(INDEX_DrvQueryFontTree, DrvQueryFontTree),
    VN_DDI(INDEX_DrvQueryFontData, DrvQueryFontData),
    VN_DDI(INDEX_DrvFontManagement, DrvFontManagement),
    VN_DDI(INDEX_DrvStrokePath, DrvStrokePath),
    VN_DDI(INDEX_DrvFillPath, DrvFillPath),
    VN_DDI(INDEX_DrvStrokeAndFillPath, DrvStrokeAndFillPath),
    VN_DDI(INDEX_DrvRealizeBrush, DrvRealizeBrush),
    VN_DDI(INDEX_DrvEscape, DrvEscape),
};
#undef VN_DDI

// Attach sets up what later calls depend on, detach takes down the cached block and the loader
// hook, and other reasons, such as thread notices, succeed without doing anything.
BOOL DllEntryPoint(HMODULE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ghmodDrv = module;
        // The font-metric resources are the library's own: they are found
        // through its module handle.
        RES_RegisterResources(module);
        // The section accessors load a devmode's block through this
        // library's own loader (the cache, never the PDD).
        SECTACC_SetRetrieveProc(vn::graph::RetrieveDeviceInfo);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The cached block goes before the hook is cleared. The hook points into this module's
        // code, so it must not stay registered once the module is gone.
        DiscardDeviceInfo(nullptr);
        SECTACC_SetRetrieveProc(nullptr);
    }
    return TRUE;
}

// Refuses an engine older than NT5, a short structure or a null one before writing anything. The
// version reported back is NT5 even to a newer engine. The result is that of building the glyph
// set, so a failure there fails the enable after the structure has been filled.
BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
    // The whole structure must fit: this build's DRVENABLEDATA holds a
    // 64-bit pointer, so it is 16 bytes.
    if (engineVersion < DDI_DRIVER_VERSION_NT5 || size < sizeof(DRVENABLEDATA) || data == nullptr) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    data->c = DDI_TABLE_ENTRIES;
    data->pdrvfn = gadrvfn;
    // A block left from an earlier enable is discarded, not dropped: its
    // memory and its model name would otherwise outlive it.
    if (hCfg != 0) DiscardDeviceInfo(nullptr);
    return ComputePCLGlyphSet();
}

// The needed size is written before the buffer is checked, so a caller may ask first with a null
// buffer: it gets 4 in needed, ERROR_INSUFFICIENT_BUFFER and FALSE, then calls again with 4 bytes
// and reads TRUE. Other queries fail and leave needed untouched.
BOOL DrvQueryDriverInfo(DWORD query, void* buffer, DWORD size, DWORD* needed) {
    if (query != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (needed != nullptr) *needed = sizeof(DWORD);
    if (buffer == nullptr || size < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD yes = TRUE;
    std::memcpy(buffer, &yes, sizeof(yes));
    return TRUE;
}

void DrvDisableDriver() { FreePCLGlyphSet(); }

// ---------------------------------------------------------------------------
// Drawing wrappers: the record of the target surface, then its slot.

namespace {

const OutputFunctions* Slots(const PDEV* pdev) { return pdev->outputFunctions; }

// Calls the output function in `slot` of the record of `surface` with the
// arguments and the record; FALSE without a record, a table or that slot.
template <class Fn, class... Args>
BOOL CallSlot(SURFOBJ* surface, Fn OutputFunctions::*slot, Args... args) {
    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return FALSE;
    const OutputFunctions* t = Slots(pdev);
    if (t == nullptr || t->*slot == nullptr) return FALSE;
    // The record is appended last, so an output function takes the arguments in the order given
    // plus a PDEV pointer. For DrvCopyBits that is six arguments and then the record.
    return (t->*slot)(args..., pdev);
}

}  // namespace

BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect, POINTL* srcPoint) {
    return CallSlot(dst, &OutputFunctions::CopyBits, dst, src, clip, xlate, dstRect, srcPoint);
}

BOOL DrvBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop) {
    return CallSlot(dst, &OutputFunctions::BitBlt,
                    dst, src, mask, clip, xlate, dstRect, srcPoint, maskPoint, brush, brushOrigin, rop);
}

BOOL DrvStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                   POINTL* htOrigin, RECTL* dstRect, RECTL* srcRect, POINTL* maskPoint, ULONG mode) {
    return CallSlot(dst, &OutputFunctions::StretchBlt,
                    dst, src, mask, clip, xlate, ca, htOrigin, dstRect, srcRect, maskPoint, mode);
}

BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* attrs, MIX mix) {
    return CallSlot(surface, &OutputFunctions::StrokePath, surface, path, clip, xform, brush, brushOrigin, attrs, mix);
}

BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options) {
    return CallSlot(surface, &OutputFunctions::FillPath, surface, path, clip, brush, brushOrigin, mix, options);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options) {
    return CallSlot(surface, &OutputFunctions::StrokeAndFillPath,
                    surface, path, clip, xform, stroke, attrs, fill, brushOrigin, mix, options);
}

BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                     ULONG hatch) {
    // The record comes from the target surface, not from the brush, although the brush is the
    // first argument passed on.
    return CallSlot(target, &OutputFunctions::RealizeBrush, brush, target, pattern, mask, xlate, hatch);
}

BOOL DrvTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) {
    // Text checks its string and font as well, and sets the last error, before the record is
    // looked up; the other drawing wrappers pass their arguments through as they come.
    if (surface == nullptr || str == nullptr || font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CallSlot(surface, &OutputFunctions::TextOut,
                    surface, str, font, clip, extra, opaque, fore, opaqueBrush, origin, mix);
}

// ---------------------------------------------------------------------------
// Font wrappers. Object-stream mode (PDL word bit 0x4000) has no device
// fonts.

namespace {
// The record must not be null. One without a devmode counts as not being in object-stream mode.
bool ObjectStream(const PDEV* pdev) {
    return pdev->devmode != nullptr && (pdev->devmode->wPDL & DMPDL_OBJECTSTREAM) != 0;
}
}  // namespace

IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr || ObjectStream(pdev)) return nullptr;
    return PDLQueryFont(dhpdev, file, face, id, pdev);
}

void* DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr || ObjectStream(pdev)) return nullptr;
    return PDLQueryFontTree(dhpdev, file, face, mode, id, pdev);
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer,
                      ULONG size) {
    // The two early results differ: a missing record is reported as an error, while object-stream
    // mode gives 0, meaning no data.
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return FD_ERROR;
    if (ObjectStream(pdev)) return 0;
    return PDLQueryFontData(dhpdev, font, mode, glyph, data, buffer, size, pdev);
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return FALSE;
    return PDLQueryAdvanceWidths(dhpdev, font, mode, glyphs, widths, count, pdev);
}

ULONG DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize,
                        void* out) {
    // A call without a surface is let through with a null record, so PDLFontManagement must cope
    // with one. With a surface, a missing record or object-stream mode answers 0.
    PDEV* pdev = nullptr;
    if (surface != nullptr) {
        pdev = PDEV_FromSurface(surface);
        if (pdev == nullptr || ObjectStream(pdev)) return 0;
    }
    return PDLFontManagement(surface, font, mode, inSize, in, outSize, out, pdev);
}

// Tells GDI to cache glyphs as bitmaps, whatever the device or font; neither argument is looked
// at.
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }
