// Which font prints a string and how the printer is told: the face
// replacement of the devmode's font mapping (a resident font for a TrueType
// face, or a font stored in the printer), and the font selection with the
// device record's cache of the symbol set, font and size last sent.
#include <cstring>

#include "config/drvlib.h"
#include "graphics/pcl/ctlcodes.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/text/fonttable.h"
#include "graphics/text/textout.h"
#include "settings/prndata.h"
#include "vnplat/kernel.h"

namespace {

// Decides which printer font a string uses and sends the PCL that selects it. SubstituteIFace and
// DownloadedIFace look for a replacement and report it as a face number or in the TextFontInfo;
// PCLSelectFont then branches on that record's type to a resident font, a stored one or a
// soft-font routine. The PDEV remembers the symbol set, font, height and pitch last sent, and
// commands are skipped when they match. A command written around these functions would leave that
// memory stale, and later strings would skip selections they need.
constexpr LONG SYMSET_19U = 19 * 32 + ('U' - 64);
// Number times 32 plus the letter's place in the alphabet: 19M is 608 + 13 = 621. PCLSetSymbolSet
// splits the value again.
constexpr LONG SYMSET_19M = 19 * 32 + ('M' - 64);
constexpr LONG SYMSET_579L = 579 * 32 + ('L' - 64);

const WCHAR* IfiString(const IFIMETRICS* ifi, PTRDIFF32 offset) {
    // A zero offset counts as no name. The bound covers the start of the name only, so readers
    // stop at its terminator or at their own limit.
    if (ifi == nullptr || offset <= 0 || static_cast<ULONG>(offset) >= ifi->cjThis) return nullptr;
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset);
}

// Folds ASCII letters only, so accented characters must match exactly.
CHAR Fold(CHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<CHAR>(c - 'A' + 'a') : c; }

// The TrueType family matches the resident one: equal without case, or
// longer and beginning with it.
bool SameFamily(const char* tt, const char* resident) {
    // Without this test an empty name would match an empty resident name.
    if (tt[0] == '\0') return false;
    size_t i = 0;
    for (; resident[i] != '\0'; ++i)
        if (tt[i] == '\0' || Fold(tt[i]) != Fold(resident[i])) return false;
    // The resident name is used up, so what follows in the longer name is ignored: "Arial Narrow"
    // matches "Arial", but "Ari" does not.
    return true;
}

void ToPcl(PDEV* pdev) {
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
}

// PCLSetSymbolSet updates the remembered value, so strings in the same symbol set send the command
// once.
void SymbolSetIfNeeded(PDEV* pdev, LONG value) {
    if (pdev->pclSymbolSet != value) PCLSetSymbolSet(pdev, value);
}

// The kind has to match as well, because resident fonts keep their own identifier in the same
// fontId field.
bool SoftIdCurrent(const PDEV* pdev, LONG id) { return pdev->fontIdKind == FONTID_SOFT && pdev->fontId == id; }

// PCLSetPointSize sends a pitch as well as a height for this font.
bool SendsPitch(const IFIMETRICS* ifi) {
    // 0x30 is the "modern" family, so such a font sends a pitch even when its pitch bits say
    // variable. Null metrics mean height only.
    return ifi != nullptr &&
           ((ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 || (ifi->jWinPitchAndFamily & 0xF0) == 0x30);
}

// Style bits of a face: bit 0 italic, bit 1 bold.
ULONG StyleBits(USHORT fsSelection, FLONG simulations) {
    // A style counts whether the face has it by design or GDI simulates it: a regular face with
    // simulated bold gives 2, and an italic one with simulated bold gives 3.
    ULONG s = 0;
    if ((fsSelection & FM_SEL_ITALIC) != 0 || (simulations & FO_SIM_ITALIC) != 0) s |= 1;
    if ((fsSelection & FM_SEL_BOLD) != 0 || (simulations & FO_SIM_BOLD) != 0) s |= 2;
    return s;
}

// Finds or creates the soft-font table entry that ties a PCL font ID to a font stored in the
// printer. A new entry sends the whole sequence of symbol set, ID, name, size and selection; a
// known one sends only what differs from the state in the PDEV.
BOOL SelectStoredFont(PDEV* pdev, FONTOBJ* font, TextFontInfo* info) {
    const BYTE mode = pdev->devmode->bDownloadMethod;
    const ULONG style = (info->style << DLF_STORED_STYLE_SHIFT) & DLF_STORED_STYLE_MASK;
    DLFontEntry* entry = nullptr;
    for (DWORD i = 0; i < pdev->softFontCount && entry == nullptr; ++i) {
        DLFontEntry* e = DLFontAt(pdev, i);
        if (e == nullptr || e->mode != mode) continue;
        // The first test finds the same realization again. The second lets another realization of
        // the same file and style, such as a different size, share the ID; a style of 0 is
        // excluded, since it would also match entries that carry no stored style.
        if (e->unique == font->iUniq || (e->fileId == info->unique && style != 0 &&
                                         (e->flags & DLF_STORED_STYLE_MASK) == style))
            entry = e;
    }
    if (entry == nullptr) {
        if (!PCLCheckFontMemory(pdev)) return FALSE;
        // After PCLCheckFontMemory succeeds, the last table entry is taken as the new one and
        // cleared before use.
        entry = DLFontAt(pdev, pdev->softFontCount - 1);
        if (entry == nullptr) return FALSE;
        std::memset(entry, 0, sizeof(*entry));
        entry->unique = font->iUniq;
        entry->fileId = info->unique;
        entry->fontId = pdev->nextSoftFontId++;
        entry->size = info->size;
        entry->flags |= DLF_OUTLINE_OR_STORED | style;
        entry->mode = mode;
        // info->name holds at most 31 characters and its terminator.
        std::memcpy(entry->name, info->name, sizeof(info->name));
        std::memcpy(pdev->faceName, info->name, sizeof(pdev->faceName));
        ToPcl(pdev);
        SymbolSetIfNeeded(pdev, SYMSET_19U);
        // The ID must be set before the name is sent, because PCL applies the name to the font ID
        // currently designated.
        PCLSetFontID(pdev, entry->fontId);
        const LONG length = static_cast<LONG>(std::strlen(entry->name));
        WriteAlphaNumericIDFont(pdev, length + 1, entry->name);
        PCLSetPointSize(pdev, info->size, info->ifi);
        PCLSelectFontID(pdev, entry->fontId);
        return TRUE;
    }
    // Taken before further commands go out. PCLSetFontID leaves the remembered selection alone, so
    // the final test below still needs this answer.
    const bool current = SoftIdCurrent(pdev, entry->fontId);
    if (!current) {
        ToPcl(pdev);
        SymbolSetIfNeeded(pdev, SYMSET_19U);
        PCLSetFontID(pdev, entry->fontId);
    }
    bool sizeSent = false;
    if (!PCLSizeIsCurrent(pdev, info->size, info->ifi)) {
        PCLSetPointSize(pdev, info->size, info->ifi);
        sizeSent = true;
    }
    // Entries can be shared between sizes, so the size follows the latest use even when nothing
    // had to be sent.
    entry->size = info->size;
    // Height and pitch are characteristics by which PCL itself picks a font, so the ID is selected
    // again after they change.
    if (sizeSent || !current) PCLSelectFontID(pdev, entry->fontId);
    return TRUE;
}

}  // namespace

const WCHAR* IfiFamilyName(const IFIMETRICS* ifi) { return ifi ? IfiString(ifi, ifi->dpwszFamilyName) : nullptr; }
const WCHAR* IfiFaceName(const IFIMETRICS* ifi) { return ifi ? IfiString(ifi, ifi->dpwszFaceName) : nullptr; }

void NarrowName(const WCHAR* name, CHAR out[32]) {
    // Clearing all 32 bytes supplies the terminator after at most 31 characters and lets callers
    // copy the whole array without stale bytes.
    std::memset(out, 0, 32);
    if (name == nullptr) return;
    size_t n = 0;
    // Codes up to 0xFF keep their value as a byte; a character such as U+20AC becomes '?'.
    for (; n < 31 && name[n] != 0; ++n) out[n] = name[n] < 0x100 ? static_cast<CHAR>(name[n]) : '?';
    // The name goes into soft-font headers and stored-font commands: a
    // control code of a font file's or the printer data's name would be
    // read as a command there.
    FilterControlBytes(out, n);
}

// Scores how badly a resident font fits a TrueType face; 0 means no difference was found. Each
// mismatch sets its own bit, and a heavier bit outweighs the lighter ones together: a wrong pitch
// and italic angle give 0x2400, which still beats a wrong family name at 0x4000.
USHORT PCLCompDeviceToTT(const NTM* resident, const IFIMETRICS* tt, const char* ttFamily, ULONG threshold) {
    const IFIMETRICS* r = resident->ifi;
    ULONG score = 0;
    if (tt->jWinCharSet != r->jWinCharSet) score |= 0x8000;
    // Bits are only added, so a score already above the threshold cannot win. The partial score
    // returned is rejected by the caller just as the full one would be.
    if (score > threshold) return static_cast<USHORT>(score);
    const bool ttVariable = (tt->jWinPitchAndFamily & 3) == VARIABLE_PITCH;
    const bool rVariable = (r->jWinPitchAndFamily & 3) == VARIABLE_PITCH;
    if (ttVariable != rVariable) score |= 0x2000;
    if (score > threshold) return static_cast<USHORT>(score);
    const BYTE ttFamilyBits = tt->jWinPitchAndFamily & 0xF0;
    const BYTE rFamilyBits = r->jWinPitchAndFamily & 0xF0;
    // A family of 0 means "don't care" and is not held against either font.
    if (ttFamilyBits != 0 && rFamilyBits != 0 && ttFamilyBits != rFamilyBits) score |= 0x1000;
    if (score > threshold) return static_cast<USHORT>(score);
    CHAR family[32];
    NarrowName(IfiFamilyName(r), family);
    if (!SameFamily(ttFamily, family)) score |= 0x4000;
    // Zero stands for an unknown value: weights 400 and 700 differ, 0 and 700 do not.
    auto differs = [](LONG a, LONG b) { return a != 0 && b != 0 && a != b; };
    if (differs(tt->usWinWeight, r->usWinWeight)) score |= 0x0800;
    if (differs(tt->lItalicAngle, r->lItalicAngle)) score |= 0x0400;
    if (differs(tt->fwdAveCharWidth, r->fwdAveCharWidth)) score |= 0x0100;
    if (differs(tt->fwdMaxCharInc, r->fwdMaxCharInc)) score |= 0x0080;
    if (differs(tt->fwdCapHeight, r->fwdCapHeight)) score |= 0x0040;
    if (differs(tt->fwdXHeight, r->fwdXHeight)) score |= 0x0020;
    // With every bit set the score is 0xFDE0, so the cast loses nothing.
    return static_cast<USHORT>(score);
}

// Returns the index of the resident font to print with, or 0 to keep the font as it is. The
// mapping chooses between the closest resident font by score and the user's substitution table.
// The family name is left in info->name in either case.
ULONG SubstituteIFace(PDEV* pdev, FONTOBJ* font, BYTE mapping, TextFontInfo* info) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    // Runs before the null test so that the name is empty, not stale, when there are no metrics.
    NarrowName(IfiFamilyName(ifi), info->name);
    if (ifi == nullptr) return 0;
    const ULONG count = pdev->residentFontCount;
    if (mapping == FONTMAP_FORCE_ROM) {
        if ((font->flFontType & FO_TYPE_DEVICE) != 0) return 0;
        ULONG best = 9;  // Courier
        // Above the largest possible score, so the first usable record replaces the default. The
        // strict comparison below then keeps the lowest index on a tie.
        ULONG threshold = 0xFFFFFFFF;
        for (ULONG i = 1; i <= count; ++i) {
            const NTM* ntm = PDLFontRecord(pdev, i);
            if (ntm == nullptr || ntm->ifi == nullptr) continue;
            const ULONG score = PCLCompDeviceToTT(ntm, ifi, info->name, threshold);
            if (score < threshold) {
                threshold = score;
                best = i;
            }
        }
        return best;
    }
    if (mapping != FONTMAP_USER_SUB) return 0;
    DWORD size = 0;
    LPBYTE table = CurrentTrueTypeSubstTable(pdev->printer, &size);
    if (table == nullptr) return 0;
    ULONG result = 0;
    // One element more than is copied, so a family name cut at kSubstFaceChars is still
    // terminated.
    WCHAR wanted[kSubstFaceChars + 1] = {};
    if (const WCHAR* family = IfiFamilyName(ifi))
        for (DWORD i = 0; i < kSubstFaceChars && family[i] != 0; ++i) wanted[i] = family[i];
    LPCWSTR device = FindTrueTypeSubst(reinterpret_cast<LPCWSTR>(table), size, wanted);
    if (device != nullptr) {
        CHAR deviceFace[32];
        NarrowName(device, deviceFace);
        const ULONG want = StyleBits(ifi->fsSelection, font->flFontType);
        // Relies on the faces of a family having consecutive indexes: the scan stops at the first
        // other family after a hit. An exact style match wins, otherwise the family's first face
        // is used. If bold italic is wanted from a family with regular, italic and bold at 17 to
        // 19, the result is 17.
        ULONG firstCandidate = 0;
        for (ULONG i = 1; i <= count; ++i) {
            const NTM* ntm = PDLFontRecord(pdev, i);
            CHAR family[32];
            NarrowName(ntm != nullptr ? IfiFamilyName(ntm->ifi) : nullptr, family);
            if (ntm == nullptr || std::strcmp(family, deviceFace) != 0) {
                if (firstCandidate != 0) break;
                continue;
            }
            if (StyleBits(ntm->ifi->fsSelection, 0) == want) {
                firstCandidate = i;
                result = i;
                break;
            }
            if (firstCandidate == 0) firstCandidate = i;
            result = firstCandidate;
        }
    }
    // The name found may lie in the table, so the buffer is released only after the search is
    // over. Later exits must pass through here.
    DRVLIB_FreeBuffer(table);
    return result;
}

// Looks the face up in the table of fonts stored in the printer. On a hit it turns info into a
// device font that PCLSelectFont passes to SelectStoredFont; otherwise only info->name has
// changed.
void DownloadedIFace(PDEV* pdev, FONTOBJ* font, LPWSTR table, TextFontInfo* info, DWORD size) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    NarrowName(IfiFamilyName(ifi), info->name);
    if (ifi == nullptr || table == nullptr) return;
    const bool device = (font->flFontType & FO_TYPE_DEVICE) != 0;
    // For a device font the simulation bits are left out and the style comes from the metrics
    // alone.
    const ULONG bits = StyleBits(ifi->fsSelection, device ? 0 : font->flFontType);
    const ULONG mask = bits == 3 ? DLSTYLE_BOLD_ITALIC : bits == 2 ? DLSTYLE_BOLD : bits == 1 ? DLSTYLE_ITALIC
                                                                                              : DLSTYLE_REGULAR;
    WCHAR family[kDLFontFaceChars] = {};
    if (const WCHAR* f = IfiFamilyName(ifi))
        for (DWORD i = 0; i + 1 < kDLFontFaceChars && f[i] != 0; ++i) family[i] = f[i];
    auto* found = static_cast<WCHAR*>(FindDLFont(table, 3, family, static_cast<int>(mask), size));
    if (found == nullptr) return;
    info->type = TFT_DEVICE;
    info->substituted = 1;
    // Must lie beyond the resident and further fonts, or PCLSelectFont would treat it as one of
    // them. With 45 resident fonts it is 47, which works while furtherFontCount is at most 1.
    info->face = pdev->residentFontCount + 2;
    info->style = mask;
    // SelectStoredFont keeps this as the file identity for sharing entries; the face number serves
    // when GDI gives no TrueType identifier.
    info->unique = font->iTTUniq != 0 ? static_cast<ULONG>(font->iTTUniq) : font->iFace;
    found[kDLFontFaceChars - 1] = 0;
    // Overwrites the TrueType family name with the stored font's name, which is what the printer
    // is sent.
    NarrowName(found, info->name);
    DRVLIB_FreeBuffer(found);
}

LONG PCLGetSymbolSet(ULONG face) {
    // These are 1-based positions in DeviceFaceNames, so reordering that table means changing them
    // too. Stored fonts also get the default.
    if (face == 40) return SYMSET_19M;   // Symbol
    if (face == 45) return SYMSET_579L;  // Wingdings
    return SYMSET_19U;
}

BOOL PCLSetSymbolSet(PDEV* pdev, LONG value) {
    ToPcl(pdev);
    // The remainder gives the letter and the quotient the number: 629 is 19 * 32 + 21, sent as 19
    // and 'U'.
    const char letters[2] = {static_cast<char>(value % 32 + 64), '\0'};
    pdev->pclSymbolSet = value;
    return WriteSymbolSetChar(pdev, value / 32, letters);
}

LONG WinwtToPCLWt(USHORT weight) {
    static const LONG pcl[10] = {0, -5, -4, -3, 0, 1, 2, 3, 4, 5};
    // Rounds up to the next hundred: 400 gives 0, 401 counts as 500 and gives 1, 700 gives 3.
    // Weights above 900 fall outside the table and give 0.
    const ULONG hundreds = (static_cast<ULONG>(weight) + 99) / 100;
    return hundreds <= 9 ? pcl[hundreds] : 0;
}

// Characters per inch in hundredths, from the average width; 0 when it cannot be computed. At size
// 1200 with a width of 600 in an em of 1000, a character takes about 0.0996 inch, which gives
// 1004, or 10.04 per inch.
LONG PCLPitchOf(LONG size, const IFIMETRICS* ifi) {
    if (ifi == nullptr || ifi->fwdUnitsPerEm == 0 || size <= 0 || ifi->fwdAveCharWidth <= 0) return 0;
    const float width = static_cast<float>(ifi->fwdAveCharWidth) / static_cast<float>(ifi->fwdUnitsPerEm);
    const float perChar = static_cast<float>(size) * (width * 0.01383f) / 100.0f;
    const float pitch = 100.0f / perChar;
    // Converting a float beyond the range of LONG is undefined, so huge pitches from tiny sizes
    // are capped.
    return pitch < 2147483647.0f ? static_cast<LONG>(pitch) : 0x7FFFFFFF;
}

bool PCLSizeIsCurrent(const PDEV* pdev, LONG size, const IFIMETRICS* ifi) {
    // Zero means the height is unknown and forces a send; the pitch below follows the same rule.
    if (pdev->pointSize == 0 || pdev->pointSize != size) return false;
    return !SendsPitch(ifi) || (pdev->pclPitch != 0 && pdev->pclPitch == PCLPitchOf(size, ifi));
}

BOOL PCLSetPointSize(PDEV* pdev, LONG size, const IFIMETRICS* ifi) {
    const bool withPitch = SendsPitch(ifi);
    const LONG pitch = withPitch ? PCLPitchOf(size, ifi) : 0;
    BOOL ok = TRUE;
    if (pdev->gs.outputMode == OUTMODE_HPGL) {
        // The label font's own definition: the PCL font's height and pitch
        // stay as they were, and so does what is known of them.
        if (withPitch) ok = WriteStarndardFontDefPitch(pdev, pitch / 100, pitch % 100);
        // The write stands before "&& ok" so that the height goes out even if the pitch failed.
        ok = WriteStandardFontDefHeight(pdev, size / 100, size % 100) && ok;
        return ok;
    }
    // PCL commands after the application's own bytes re-enter PCL first.
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
    if (withPitch) ok = WritePitch(pdev, pitch / 100, pitch % 100);
    ok = WriteHeight(pdev, size / 100, size % 100) && ok;
    pdev->pointSize = size;
    // A font that sends no pitch leaves the remembered one valid, since the printer still has it.
    if (withPitch) pdev->pclPitch = pitch;
    return ok;
}

BOOL PCLSetDeviceFont(PDEV* pdev, const NTM* ntm, TextFontInfo* info) {
    if (ntm == nullptr || ntm->ifi == nullptr || info->face == 0 || info->face > RESIDENT_FONT_COUNT) return FALSE;
    const IFIMETRICS* ifi = ntm->ifi;
    CHAR family[32];
    NarrowName(IfiFamilyName(ifi), family);
    // The range check on the face above protects this lookup, which has entries for the 45
    // resident fonts only.
    const LONG typeface = DevTypeFace[info->face - 1];
    LONG weight = WinwtToPCLWt(ifi->usWinWeight);
    // PCL adds up the style: 1 is italic, 4 is condensed, so condensed italic is 5.
    LONG style = (ifi->fsSelection & FM_SEL_ITALIC) != 0 ? 1 : 0;
    if (std::strcmp(family, "Univers Condensed") == 0 || std::strcmp(family, "Clarendon Condensed") == 0) style += 4;
    if (std::strcmp(family, "Albertus Medium") == 0 || std::strcmp(family, "Albertus Extra Bold") == 0) weight += 1;
    ToPcl(pdev);
    BOOL ok;
    // A fixed-pitch selection sends no height and a proportional one no
    // pitch: what was not sent is not known, so that a soft font selected
    // by ID later sends its own rather than printing at an older size.
    if ((ifi->jWinPitchAndFamily & FIXED_PITCH) != 0) {
        const LONG pitch = PCLPitchOf(info->size, ifi);
        ok = WriteFixedSpaceCharAttrs(pdev, pitch / 100, pitch % 100, style, weight, typeface);
        pdev->pclPitch = pitch;
        pdev->pointSize = 0;
    } else {
        ok = WritePropSpaceCharAttrs(pdev, info->size / 100, info->size % 100, style, weight, typeface);
        pdev->pointSize = info->size;
        pdev->pclPitch = 0;
    }
    // PCLSelectFont compares this with the font's iUniq, so info->unique must carry that value for
    // the next string to be recognized.
    pdev->fontId = static_cast<LONG>(info->unique);
    pdev->fontIdKind = FONTID_RESIDENT;
    return ok;
}

// Designates an ID for the font commands that follow. It does not select the font, so the
// remembered selection stays.
BOOL PCLSetFontID(PDEV* pdev, LONG id) {
    ToPcl(pdev);
    return WriteFontID(pdev, id);
}

BOOL PCLSelectFontID(PDEV* pdev, LONG id) {
    ToPcl(pdev);
    pdev->fontId = id;
    pdev->fontIdKind = FONTID_SOFT;
    return WriteFontSelectionByID(pdev, id);
}

// Makes the string's font current in the printer, or returns FALSE when it cannot. Device fonts
// are split by face number into resident and stored ones; TrueType and raster fonts go to the
// soft-font routines.
BOOL PCLSelectFont(PDEV* pdev, FONTOBJ* font, STROBJ*, TextFontInfo* info, TrueTypeTables* tables) {
    if (pdev == nullptr || font == nullptr || info == nullptr || pdev->devmode == nullptr) return FALSE;
    const BYTE method = pdev->devmode->bDownloadMethod;
    if (info->type == TFT_DEVICE) {
        if (pdev->anisotropicFont != 0) info->flags |= TFI_STRETCHED;
        const ULONG fonts = pdev->residentFontCount + pdev->furtherFontCount;
        if (info->face >= 1 && info->face <= fonts) {
            SymbolSetIfNeeded(pdev, PCLGetSymbolSet(info->face));
            const bool current = pdev->fontIdKind == FONTID_RESIDENT && pdev->fontId == static_cast<LONG>(font->iUniq);
            if (!current) {
                if (!PCLSetDeviceFont(pdev, PDLFontRecord(pdev, info->face), info)) return FALSE;
            } else {
                // The resident font scales by its pitch when fixed, else by
                // its height.
                const NTM* ntm = PDLFontRecord(pdev, info->face);
                const IFIMETRICS* ifi = ntm != nullptr ? ntm->ifi : nullptr;
                const bool fixedPitch = ifi != nullptr && (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0;
                // Not the same test as PCLSizeIsCurrent: PCLSetDeviceFont sends a fixed font's
                // pitch only and zeroes its height, so asking for both would resend the size for
                // an unchanged font.
                const bool held = fixedPitch ? pdev->pclPitch != 0 && pdev->pclPitch == PCLPitchOf(info->size, ifi)
                                             : pdev->pointSize == info->size;
                if (!held) PCLSetPointSize(pdev, info->size, ifi);
            }
            return TRUE;
        }
        return SelectStoredFont(pdev, font, info);
    }
    if (info->type == TFT_TRUETYPE) {
        // For TrueType the style holds GDI's simulation flags, whereas DownloadedIFace stores
        // DLSTYLE values in the same field.
        const bool simulated = (info->style & (FO_SIM_BOLD | FO_SIM_ITALIC)) != 0;
        // Simulated styles go out as outlines only when the method has DMDL_DOCUMENT_MARK;
        // vertical text and method 0 use bitmaps regardless.
        if ((simulated && (method & DMDL_DOCUMENT_MARK) == 0) || (info->flags & TFI_VERTICAL) != 0 || method == 0)
            return PCLBitmapFont(pdev, font, FALSE, info);
        return PCLTrueTypeFont(pdev, font, FALSE, tables, info);
    }
    if (info->type == TFT_RASTER) return PCLBitmapFont(pdev, font, FALSE, info);
    return FALSE;
}
