// Text output: the TextOut entry of the PCL variants and the printing of a
// string's glyphs, as PCL characters at PCL cursor positions or as one
// HP-GL/2 label per glyph.
#include "graphics/text/textout.h"

#include <cstring>

#include "config/drvlib.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/ctlcodes.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/text/fontquery.h"
#include "graphics/text/fonttable.h"
#include "graphics/text/labelcmds.h"
#include "graphics/text/textclip.h"
#include "settings/prndata.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

TextClipCalls gTextClip = {bDoHPGLClipObj, HPGLGetClipRect, HPGLDrawRect};

const WCHAR MyCodeTable[32] = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

namespace {

constexpr LONG TEMP_HPGL_FONT_ID = 32767;

bool NupOn(const PDEV* pdev) { return pdev->layout.pagesPerSheet != -1; }

void ToMode(PDEV* pdev, BYTE mode) {
    if (pdev->gs.outputMode != mode) SetOutputMode(pdev, mode);
}

bool UsesPclText(const PDEV* pdev, const TextFontInfo* info, LONG mode) {
    return (mode == 1 || info->bitmap != 0) && (info->flags & TFI_CLIPPED) == 0 &&
           (info->bitmap != 0 || pdev->anisotropicFont == 0);
}

// Restores the devmode's download method byte on every way out.
class DownloadMethodKeeper {
public:
    explicit DownloadMethodKeeper(DRIVERDEVMODE* dm) : dm_(dm), saved_(dm->bDownloadMethod) {}
    ~DownloadMethodKeeper() { dm_->bDownloadMethod = saved_; }
    DownloadMethodKeeper(const DownloadMethodKeeper&) = delete;
    DownloadMethodKeeper& operator=(const DownloadMethodKeeper&) = delete;

private:
    DRIVERDEVMODE* dm_;
    BYTE saved_;
};

// The opaque rectangle: filled at once, or under a complex clip defined as
// a polygon and filled once per clip rectangle.
void FillOpaqueRect(PDEV* pdev, CLIPOBJ* clip, const RECTL& rect, BRUSHOBJ* brush, BOOL multi) {
    DRVCC_SetObjectType(pdev, 9);
    PrepHPGLFill(pdev, 0xFCFC, 0, brush, FALSE);
    POINTL topLeft{rect.left, rect.top};
    POINTL bottomRight{rect.right, rect.bottom};
    GDICoord2HPGL(pdev, &topLeft);
    GDICoord2HPGL(pdev, &bottomRight);
    HPGLPlotAbs(pdev, topLeft.x, topLeft.y, TRUE);
    gTextClip.drawRect(pdev, topLeft, bottomRight, multi);
    if (!multi) return;
    // The rectangle is only defined as a polygon under a complex clip; left
    // so, the opaque background would never be painted.
    ENUMRECTS buffer{};
    USHORT status = 0;
    do {
        status = gTextClip.next(pdev, clip, &buffer, FALSE);
        if ((status & HPGL_CLIP_NOTHING) == 0) WriteFillPolygonNonZero(pdev);
    } while ((status & HPGL_CLIP_MORE) != 0);
}

// Only U+F000-U+F0FF are a symbol font's codes (their low byte); every
// other character is a character, whatever its value.
bool IsSymbolCode(WCHAR ch) { return ch >= 0xF000 && ch <= 0xF0FF; }

// The ANSI byte of a character, '?' when it has none (`foreign` then set).
BYTE AnsiByte(WCHAR ch, bool* foreign) {
    *foreign = false;
    if (IsSymbolCode(ch)) return static_cast<BYTE>(ch & 0xFF);
    CHAR b = '?';
    BOOL missing = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, &ch, 1, &b, 1, nullptr, &missing) != 1) {
        b = '?';
        missing = TRUE;
    }
    *foreign = missing != FALSE;
    return static_cast<BYTE>(b);
}

// A TrueType soft font printed as PCL characters: the printer advances its
// cursor by the font's own widths, not by GDI's.
bool OutlineSoftFont(const TextFontInfo* info) { return info->type == TFT_TRUETYPE && info->bitmap == 0; }

DLFontEntry* CurrentSoftFont(PDEV* pdev, FONTOBJ* font) {
    if (pdev->fontIdKind != FONTID_SOFT) return nullptr;
    for (DWORD i = 0; i < pdev->softFontCount; ++i) {
        DLFontEntry* e = DLFontAt(pdev, i);
        if (e != nullptr && e->fontId == pdev->fontId && e->fileId == static_cast<ULONG>(font->iTTUniq)) return e;
    }
    return nullptr;
}

}  // namespace

BYTE ValidateDeviceChar(STROBJ* str, WCHAR code, BYTE converted) {
    if (STROBJ_dwGetCodePage(str) != 0) return converted;
    if (code >= 0x100 || (code >= 0x80 && code <= 0x9F)) {
        for (int i = 0; i < 32; ++i)
            if (MyCodeTable[i] == code) return static_cast<BYTE>(0x80 + i);
        return converted;
    }
    return static_cast<BYTE>(code & 0xFF);
}

LONG GetGlyphAdvanceWidth(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, const TextFontInfo* info) {
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_HGLYPHS, 1, &glyph, &data) != 1 || data == nullptr) return 0;
    const LONG advance = static_cast<GLYPHDATA*>(data)->fxD >> 4;
    if (!NupOn(pdev)) return advance;
    const LONG v = static_cast<LONG>(static_cast<double>(info->scale) * advance / 10.0);
    return v / 100 + (v % 100 >= 50 ? 1 : 0);
}

LONG GetDeviceFontAdvanceWidth(PDEV* pdev, ULONG face, LONG size, BYTE byte) {
    const NTM* ntm = face >= 1 && face <= pdev->residentFontCount ? PDLFontRecord(pdev, face) : nullptr;
    LONG width = 0;
    if (ntm == nullptr || ntm->ifi == nullptr || !NtmWidth(ntm, byte, &width) || width < 0 || size < 0) return 0;
    const LONGLONG dpi = pdev->devmode->dm.dmPrintQuality;
    const LONGLONG em = ntm->ifi->fwdUnitsPerEm;
    if (dpi <= 0 || em <= 0) return 0;
    const LONGLONG w = width;
    const LONGLONG s = static_cast<LONGLONG>(size) * 100;
    const LONGLONG u = 7200 / dpi;
    const WORD typeface = DevTypeFace[face - 1];
    const bool pixelEm = typeface == 16602 || typeface == 16686 || typeface == 16901 || typeface == 31402;
    LONGLONG a;
    if (u == 0) {
        // Above 7200 dpi the 1/7200-inch unit is below one dot: the same
        // rounding, in dots.
        if (pixelEm) {
            const LONGLONG ppem = (s * dpi / (7200 * 50) + 1) / 2;
            a = (w * ppem * 2 / em + 1) >> 1;
        } else {
            a = (w * (s / 50) * dpi / (em * 7200) + 1) >> 1;
        }
        return static_cast<LONG>(a);
    }
    if (pixelEm) {
        const LONGLONG ppem = (s / (u * 50) + 1) / 2;
        a = (w * ppem * 2 / em + 1) >> 1;
    } else {
        a = (w * (s / 50) / (em * u) + 1) >> 1;
    }
    return static_cast<LONG>(static_cast<ULONGLONG>(a) * static_cast<ULONGLONG>(u) * static_cast<ULONGLONG>(dpi) /
                             7200u);
}

LONG OutlineSoftFontAdvance(const TrueTypeTables* t, WORD glyph, LONG size, LONG dpi) {
    if (t == nullptr || !t->head || !t->hhea || !t->hmtx || size <= 0 || dpi <= 0) return -1;
    if (t->head->length < 54 || t->hhea->length < 36) return -1;
    const LONGLONG em = vn::ttf::Be16(t->font.TableData(t->head) + 18);
    const WORD metrics = vn::ttf::Be16(t->font.TableData(t->hhea) + 34);
    if (em == 0 || metrics == 0 || t->hmtx->length / 4 < metrics) return -1;
    // Glyphs past the last full metric share its width.
    const WORD index = glyph < metrics ? glyph : static_cast<WORD>(metrics - 1);
    const LONGLONG width = vn::ttf::Be16(t->font.TableData(t->hmtx) + 4 * index);
    // The scaler works at a whole number of pixels per em, and the cursor
    // moves by whole dots.
    const LONGLONG ppem = (static_cast<LONGLONG>(size) * dpi + 3600) / 7200;
    return static_cast<LONG>((width * ppem * 2 / em + 1) / 2);
}

void DrawHPGLText(PDEV* pdev, POINTL position, BYTE byte, const TextFontInfo*, BOOL explicitPlacement, BOOL first) {
    if (IsControlByte(byte)) return;
    if (explicitPlacement && !first) {
        GDICoord2HPGL(pdev, &position);
        HPGLPlotAbs(pdev, position.x, position.y, TRUE);
    }
    WriteLabelByte(pdev, byte);
}

void DrawPCLText(PDEV* pdev, POINTL position, LONG advance, BYTE byte, BOOL explicitPlacement, LONG mode,
                 const TextFontInfo* info) {
    if (IsControlByte(byte)) return;
    if (explicitPlacement) {
        if ((info->bitmap != 0 && mode != 1 && mode != 2) || (NupOn(pdev) && NupRotated(pdev))) {
            xymoveto(pdev, position.x, position.y);
        } else {
            POINTL scaled = position;
            if (NupMappingActive(pdev)) {
                scaled.x = ScaleNupPosX(pdev, position.x, pdev->layout.turned);
                scaled.y = ScaleNupPosY(pdev, position.y, pdev->layout.turned);
            }
            GraphicsState& gs = pdev->gs;
            const bool xKnown = (gs.validBits & GSV_CURSOR_X) != 0;
            const bool yKnown = (gs.validBits & GSV_CURSOR_Y) != 0;
            // The printer's own advance of an outline character may land a
            // dot from GDI's position: close enough, and no move is sent
            // (except after a character that failed to download, when the
            // cursor is not known for sure).
            const LONG slack = OutlineSoftFont(info) && info->downloadFailed == 0 ? 1 : 0;
            const LONG off = scaled.x - gs.cursorX;
            const bool dx = !xKnown || off > slack || off < -slack;
            const bool dy = !yKnown || scaled.y != gs.cursorY;
            if (info->downloadFailed != 0 || !xKnown || !yKnown) {
                // Absolute moves where the cursor is not known to be.
                if (dx && dy) xymoveto(pdev, position.x, position.y);
                else if (dx) xmoveto(pdev, position.x);
                else if (dy) ymoveto(pdev, position.y);
            } else if (dx && dy) {
                RelXYMove(pdev, scaled.x - gs.cursorX, scaled.y - gs.cursorY);
            } else if (dx) {
                RelXMove(pdev, scaled.x - gs.cursorX);
            } else if (dy) {
                RelYMove(pdev, scaled.y - gs.cursorY);
            }
            gs.cursorX += advance;
        }
    }
    SetNupPrintDirection(pdev, pdev->layout.angle, FALSE);
    pdev->Write(&byte, 1);
    SetNupPrintDirection(pdev, 0, FALSE);
}

LONG PositionTextStart(PDEV* pdev, POINTL direction, const POINTL& first, TextFontInfo* info) {
    LONG mode = 0;
    if (direction.x > 0 && direction.y == 0) mode = 1;
    else if (direction.x < 0 && direction.y == 0) mode = 2;
    else if (direction.x == 0 && direction.y > 0) mode = 3;
    else if (direction.x == 0 && direction.y < 0) mode = 4;

    LONG hpglId = pdev->fontId;
    if (info->type == TFT_DEVICE &&
        ((info->flags & (TFI_CLIPPED | TFI_SI_WRITTEN | TFI_STRETCHED)) != 0 || mode != 1)) {
        // A resident font is made a temporary soft font so that HP-GL/2
        // labels can select it.
        ToMode(pdev, OUTMODE_PCL);
        WriteAssignTempFont(pdev, TEMP_HPGL_FONT_ID);
        hpglId = TEMP_HPGL_FONT_ID;
    }
    if (UsesPclText(pdev, info, mode)) {
        ToMode(pdev, OUTMODE_PCL);
        xymoveto(pdev, first.x, first.y);
        return mode;
    }
    ToMode(pdev, OUTMODE_HPGL);
    SetHPGLFillType(pdev, 1, 0);
    SetHPGLPenColor(pdev, 0, info->colour);
    POINTL p = first;
    GDICoord2HPGL(pdev, &p);
    HPGLPlotAbs(pdev, p.x, p.y, TRUE);
    if (info->bitmap == 0) {
        WriteScalableOrBitmapFonts(pdev);
        if (mode != 1 || (NupOn(pdev) && NupRotated(pdev))) {
            info->flags |= TFI_DI_WRITTEN;
            POINTL d = direction;
            SetNupTextDirection(pdev, mode, &d);
            WriteLabelDirection(pdev, d.x, d.y);
        }
        const NTM* ntm = info->face >= 1 && info->face <= pdev->residentFontCount ? PDLFontRecord(pdev, info->face)
                                                                                   : nullptr;
        PCLSetPointSize(pdev, info->size, ntm != nullptr ? ntm->ifi : info->ifi);
        if ((info->flags & TFI_STRETCHED) != 0) info->flags |= TFI_SI_WRITTEN;
    }
    if (pdev->hpglSymbolSet != pdev->pclSymbolSet) {
        pdev->hpglSymbolSet = pdev->pclSymbolSet;
        WriteHPGLSymbolSet(pdev, pdev->hpglSymbolSet);
    }
    if ((info->flags & TFI_SI_WRITTEN) != 0) {
        const LONG width = static_cast<LONG>(static_cast<float>(pdev->fontWidth) / 72.0f * 2.54f * 0.5f);
        const LONG height = static_cast<LONG>(static_cast<float>(info->size) / 72.0f * 2.54f * 0.7f);
        WriteCharacterSize(pdev, width, height);
    }
    WriteHPGLFontID(pdev, hpglId);
    pdev->gs.validBits &= ~(GSV_CURSOR_X | GSV_CURSOR_Y);
    return mode;
}

BOOL DrawGlyphs(PDEV* pdev, ULONG count, GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* str, CLIPOBJ* clip,
                TextFontInfo* info, const WCHAR* text, TrueTypeTables* tables) {
    if (count == 0) return TRUE;
    if (glyphs == nullptr || text == nullptr) return FALSE;
    pdev->pageFlags |= PF_HAS_MARKS;
    BOOL explicitPlacement = (str->flAccel & SO_FLAG_DEFAULT_PLACEMENT) == 0 ? TRUE : FALSE;
    const bool fixed = str->ulCharInc != 0;
    LONG increment = static_cast<LONG>(str->ulCharInc);
    if (NupOn(pdev)) {
        explicitPlacement = TRUE;
        increment = static_cast<LONG>(static_cast<LONGLONG>(str->ulCharInc) * info->scale / 1000);
    }
    const bool soft = info->type == TFT_RASTER || info->type == TFT_TRUETYPE;
    const bool outline = OutlineSoftFont(info);
    DLFontEntry* entry = soft ? CurrentSoftFont(pdev, font) : nullptr;
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (xo == nullptr) return FALSE;
    POINTL unit{1000, 0}, direction{0, 0};
    if (!XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &unit, &direction)) return FALSE;
    direction.y = -direction.y;

    const bool complex = (info->flags & TFI_COMPLEX_CLIP) != 0;
    // Each batch walks the clip rectangles from the first: the enumeration
    // the call started is spent after the first batch (or after the opaque
    // rectangle's passes), and every later batch would draw nothing.
    if (complex && clip != nullptr) CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    ENUMRECTS buffer{};
    USHORT status = 0;
    do {
        if (complex) {
            status = gTextClip.next(pdev, clip, &buffer, FALSE);
            if ((status & HPGL_CLIP_NOTHING) != 0) continue;
        }
        pdev->gs.validBits &= ~(GSV_CURSOR_X | GSV_CURSOR_Y);
        const LONG mode = PositionTextStart(pdev, direction, glyphs[0].ptl, info);
        const bool pcl = UsesPclText(pdev, info, mode);
        BOOL placed = explicitPlacement;
        POINTL position = glyphs[0].ptl;
        for (ULONG i = 0; i < count; ++i) {
            const WCHAR ch = text[i];
            info->ch = ch;
            bool foreign = false;
            BYTE byte = AnsiByte(ch, &foreign);
            if (!soft && !IsSymbolCode(ch)) byte = ValidateDeviceChar(str, ch, byte);
            // A soft font gives a character without an ANSI code a code of
            // its own.
            info->foreign = soft && foreign ? 1 : 0;
            // A control code is left out: neither downloaded nor printed
            // (the next glyph is placed at its own position all the same).
            const bool control = IsControlByte(byte);
            LONG result = 1;
            if (soft && !control) result = PCLDownloadChar(pdev, font, &glyphs[i], entry, tables, info, &byte);
            if (!soft && info->substituted != 0) placed = FALSE;
            // An outline character moves the printer's cursor by the
            // glyph's own width at the height sent (the glyph held under its
            // code), whatever GDI's advance.
            const LONG printed = pcl && placed && outline && entry != nullptr && !control && entry->glyphMap[byte] != 0
                                     ? OutlineSoftFontAdvance(tables, static_cast<WORD>(entry->glyphMap[byte] - 1),
                                                              info->size, pdev->devmode->dm.dmPrintQuality)
                                     : -1;
            LONG advance = 0;
            if (printed >= 0) advance = printed;
            else if (fixed) advance = increment;
            else if (placed)
                advance = soft ? GetGlyphAdvanceWidth(pdev, font, glyphs[i].hg, info)
                               : GetDeviceFontAdvanceWidth(pdev, info->face, info->size, byte);
            if (fixed && i != 0) position.x += static_cast<LONG>(str->ulCharInc);
            else position = glyphs[i].ptl;
            if (control) continue;
            if (pcl) {
                DrawPCLText(pdev, position, advance, byte, placed, mode, info);
            } else {
                ToMode(pdev, OUTMODE_HPGL);
                DrawHPGLText(pdev, position, byte, info, placed, i == 0 ? TRUE : FALSE);
            }
            info->downloadFailed = soft && result != 1 ? 1 : 0;
        }
        // The clip flag stays: a later pass or batch under the same clip
        // must print labels inside the window again.
        if ((info->flags & TFI_SI_WRITTEN) != 0) {
            WriteDefaultCharacterSize(pdev);
            info->flags &= static_cast<USHORT>(~TFI_SI_WRITTEN);
        }
        if ((info->flags & TFI_DI_WRITTEN) != 0) {
            WriteDefaultLabelDirection(pdev);
            info->flags &= static_cast<USHORT>(~TFI_DI_WRITTEN);
        }
    } while (complex && (status & HPGL_CLIP_MORE) != 0);
    return TRUE;
}

BOOL PDLTextOut(SURFOBJ*, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL* opaque, BRUSHOBJ* foreground,
                BRUSHOBJ* opaqueBrush, POINTL*, MIX, PDEV* pdev) {
    if (pdev == nullptr || pdev->devmode == nullptr || str == nullptr || font == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "PDLTextOut");
    const ULONG fonts = pdev->residentFontCount + pdev->furtherFontCount;
    if ((font->flFontType & FO_TYPE_DEVICE) != 0 && (font->iFace == 0 || font->iFace > fonts)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TextFontInfo info{};
    info.accel = str->flAccel;
    info.style = font->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC);
    info.face = font->iFace;
    info.unique = font->iUniq;
    info.type = font->flFontType & 7;
    info.scale = 1000;

    const BYTE mapping = pdev->devmode->bFontMapping;
    if (mapping != 0) {
        const ULONG face = SubstituteIFace(pdev, font, mapping, &info);
        if (face != 0) {
            info.substituted = 1;
            info.face = face;
            info.type = TFT_DEVICE;
        }
    } else {
        DWORD size = 0;
        if (LPBYTE table = CurrentDLFontTable(pdev->printer, &size)) {
            DownloadedIFace(pdev, font, reinterpret_cast<LPWSTR>(table), &info, size);
            DRVLIB_FreeBuffer(table);
        }
    }

    DownloadMethodKeeper keeper(pdev->devmode);
    LONG height = 0;
    const LONG size = GetPointSize(pdev, font, &height);
    // A size that rounds to 0 would divide the pitch by zero.
    if (size <= 0 || height == 0) return FALSE;
    info.size = size;
    info.height = height;
    if (NupOn(pdev)) info.scale = static_cast<LONG>(static_cast<LONGLONG>(size) * 1000 / height);

    const ULONG solid = foreground != nullptr ? foreground->iSolidColor : 0;
    info.colour = solid == 0xFFFFFFFF ? 0 : solid;
    info.flags &= static_cast<USHORT>(~(TFI_CLIPPED | TFI_COMPLEX_CLIP));
    BOOL multi = FALSE;
    if (gTextClip.setUp(pdev, clip, nullptr, FALSE, &multi)) info.flags |= TFI_CLIPPED;
    if (multi) info.flags |= TFI_COMPLEX_CLIP;

    if (opaque != nullptr) FillOpaqueRect(pdev, clip, *opaque, opaqueBrush, multi);

    info.ifi = FONTOBJ_pifi(font);
    if (info.ifi == nullptr) return FALSE;
    const WCHAR* faceName = IfiFaceName(info.ifi);
    NarrowName(faceName, pdev->faceName);
    if (faceName != nullptr && faceName[0] == u'@') {
        info.flags |= TFI_VERTICAL;
        if (NupOn(pdev)) pdev->devmode->bDownloadMethod &= static_cast<BYTE>(~DMDL_DOCUMENT_MARK);
    }

    TrueTypeTables tables;
    if (!PCLSelectFont(pdev, font, str, &info, &tables)) return FALSE;

    const BYTE method = pdev->devmode->bDownloadMethod;
    const bool simulated = (info.style & (FO_SIM_BOLD | FO_SIM_ITALIC)) != 0 && info.substituted == 0;
    if ((info.type & TFT_TRUETYPE) != 0 &&
        ((simulated && (method & DMDL_DOCUMENT_MARK) == 0) || (info.flags & TFI_VERTICAL) != 0 || method == 0))
        info.bitmap = 1;
    else if ((info.type & 5) == TFT_RASTER)
        info.bitmap = 1;

    DRVCC_SetObjectType(pdev, 0);
    SetLogicalOperator(pdev, OUTMODE_PCL, 252, FALSE);
    SetPDLTransparency(pdev, 0, 1);
    SetPDLForeColor(pdev, info.colour);

    const WCHAR* text = str->pwszOrg;
    if (str->pgp != nullptr) return DrawGlyphs(pdev, str->cGlyphs, str->pgp, font, str, clip, &info, text, &tables);
    STROBJ_vEnumStart(str);
    BOOL more;
    do {
        ULONG count = 0;
        GLYPHPOS* glyphs = nullptr;
        more = STROBJ_bEnum(str, &count, &glyphs);
        if (count == 0) break;
        if (!DrawGlyphs(pdev, count, glyphs, font, str, clip, &info, text, &tables)) return FALSE;
        text += count;
    } while (more);
    return TRUE;
}
