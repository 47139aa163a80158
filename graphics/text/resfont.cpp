// Resident fonts: loading the font-metric resources of the graphics
// library's module, checking them, and building each font's IFIMETRICS.
#include "graphics/text/resfont.h"

#include <cstring>
#include <new>

#include "graphics/text/fonttable.h"
#include "vnplat/kernel.h"
#include "vnplat/resource.h"
#include "vnplat/strings.h"

namespace {

// Turns the font-metric resources of the driver's module into NTM records with an IFIMETRICS block
// each. GetFont locates a resource, PCLBuildNtmFromPfm checks its offsets and fills the record,
// and PCLFillIfimetrics derives the metrics from it; FreeFont releases both. The record points
// into the resource and does not copy it, so it must not outlive the module. PDLFontRecord and
// NtmWidth work on records already built and rely on those checks. The small readers assemble
// little-endian values byte by byte, so alignment does not matter.
WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
SHORT S16(const BYTE* p) { return static_cast<SHORT>(U16(p)); }
DWORD U32(const BYTE* p) { return static_cast<DWORD>(U16(p)) | (static_cast<DWORD>(U16(p + 2)) << 16); }

// A NUL-terminated name at `offset` that ends inside the resource, or null.
const char* NameAt(const BYTE* data, DWORD size, DWORD offset) {
    if (offset < pfm::HEADER_SIZE || offset >= size) return nullptr;
    // The search is limited to the bytes left, so later reads up to the terminator stay inside the
    // resource.
    if (std::memchr(data + offset, 0, size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(data + offset);
}

// Widens an ANSI string; returns the characters written with the terminator.
ULONG Widen(const char* s, WCHAR* out) {
    // With a null out it only counts, so callers can size a buffer first and fill it with a second
    // call. Converting byte by byte keeps one wide character per byte, which makes both counts
    // agree.
    ULONG n = 0;
    for (; s[n] != 0; ++n) {
        WCHAR wc = 0;
        if (MultiByteToWideChar(1252, 0, s + n, 1, &wc, 1) != 1) wc = static_cast<BYTE>(s[n]);
        if (out != nullptr) out[n] = wc;
    }
    if (out != nullptr) out[n] = 0;
    return n + 1;
}

ULONG WideBytes(const char* s) { return Widen(s, nullptr) * static_cast<ULONG>(sizeof(WCHAR)); }

WCHAR AnsiChar(BYTE b) {
    const char c = static_cast<char>(b);
    WCHAR wc = 0;
    if (MultiByteToWideChar(1252, 0, &c, 1, &wc, 1) != 1) wc = b;
    return wc;
}

}  // namespace

BYTE WinwtToPanwt(USHORT weight) {
    // Only exact hundreds are known: 700 gives 8, while 450 gives 0, which PANOSE reads as "any".
    switch (weight) {
        case 100: return 4;
        case 200: return 2;
        case 300: return 3;
        case 400:
        case 500: return 6;
        case 600: return 7;
        case 700: return 8;
        case 800: return 9;
        case 900: return 10;
        default: return 0;
    }
}

// Returns the bytes of the family block and writes it when out is given. A family without a list
// gives a single name. With a list, the names follow one another and extra zeros end the block:
// "Arial" and "M Arial (WN)" take 6 + 13 characters plus 2, or 42 bytes.
ULONG cjGetFamilyAliases(WCHAR* out, const char* family) {
    if (family == nullptr) return 0;
    const FamilyAliases* list = FindFamilyAliases(family);
    if (list == nullptr) {
        const ULONG chars = Widen(family, out);
        return chars * static_cast<ULONG>(sizeof(WCHAR));
    }
    ULONG chars = 0;
    for (size_t i = 0; i < list->count; ++i) chars += Widen(list->names[i], out != nullptr ? out + chars : nullptr);
    if (out != nullptr) out[chars] = out[chars + 1] = 0;
    return (chars + 2) * static_cast<ULONG>(sizeof(WCHAR));
}

// Makes one allocation holding the fixed structure and, behind it, the names. The record's pfm,
// etm and character range must be set before the call. The caller owns the result and frees it
// with DdiFree.
IFIMETRICS* PCLFillIfimetrics(PDEV* pdev, NTM* ntm, ULONG index) {
    if (pdev == nullptr || pdev->devmode == nullptr || ntm == nullptr || index < 1 || index > RESIDENT_FONT_COUNT)
        return nullptr;
    const BYTE* d = ntm->pfm;
    const EXTTEXTMETRIC& etm = ntm->etm;
    const char* face = DeviceFaceNames[index - 1];
    const char* style = Styles[index - 1];
    const char* family = NameAt(d, ntm->pfmSize, U32(d + pfm::FACE));
    if (family == nullptr) return nullptr;

    const ULONG familyBytes = cjGetFamilyAliases(nullptr, family);
    if (familyBytes == 0) return nullptr;
    const bool aliases = FindFamilyAliases(family) != nullptr;
    const ULONG faceBytes = WideBytes(face);
    const ULONG styleBytes = WideBytes(style);
    // The face is counted twice because it also serves as the unique name. The sum is rounded up
    // to a multiple of 4, so 30 bytes would become 32.
    const ULONG size = (static_cast<ULONG>(sizeof(IFIMETRICS)) + familyBytes + 2 * faceBytes + styleBytes + 3) & ~3u;
    auto* ifi = static_cast<IFIMETRICS*>(DdiAlloc(size));
    if (ifi == nullptr) return nullptr;
    auto* base = reinterpret_cast<BYTE*>(ifi);

    // Names after the fixed part: family block, face, the face again as
    // the unique name, style.
    ifi->cjThis = size;
    // Offsets are in bytes from the start of the structure, each one following the block before
    // it; IfiString reads them the same way.
    ifi->dpwszFamilyName = static_cast<LONG>(sizeof(IFIMETRICS));
    ifi->dpwszFaceName = ifi->dpwszFamilyName + static_cast<LONG>(familyBytes);
    ifi->dpwszUniqueName = ifi->dpwszFaceName + static_cast<LONG>(faceBytes);
    ifi->dpwszStyleName = ifi->dpwszUniqueName + static_cast<LONG>(faceBytes);
    cjGetFamilyAliases(reinterpret_cast<WCHAR*>(base + ifi->dpwszFamilyName), family);
    Widen(face, reinterpret_cast<WCHAR*>(base + ifi->dpwszFaceName));
    Widen(face, reinterpret_cast<WCHAR*>(base + ifi->dpwszUniqueName));
    Widen(style, reinterpret_cast<WCHAR*>(base + ifi->dpwszStyleName));

    const BYTE pitchAndFamily = d[pfm::PITCH_AND_FAMILY];
    // In the resource a low nibble of 0 means fixed pitch. The IFIMETRICS field uses the
    // FIXED_PITCH and VARIABLE_PITCH codes, so it is translated below.
    const bool fixedPitch = (pitchAndFamily & 0x0F) == 0;
    ifi->flInfo = FM_INFO_TECH_BITMAP | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_INTEGER_WIDTH |
                  FM_INFO_NOT_CONTIGUOUS | FM_INFO_RIGHT_HANDED;
    // Tells GDI that the family name is a list, so it may be set only when the block was written
    // with the list's closing zeros.
    if (aliases) ifi->flInfo |= FM_INFO_FAMILY_EQUIV;
    if (fixedPitch) ifi->flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;

    const BYTE charset = d[pfm::CHARSET];
    ifi->jWinCharSet = charset == 200 ? 0 : charset;
    ifi->jWinPitchAndFamily = static_cast<BYTE>((pitchAndFamily & 0xF0) | (fixedPitch ? FIXED_PITCH : VARIABLE_PITCH));
    const WORD weight = U16(d + pfm::WEIGHT);
    ifi->usWinWeight = weight < 100 || weight > 900 ? 400 : weight;

    // The flags are only ORed in, so the block has to come zeroed from DdiAlloc.
    if (d[pfm::ITALIC] != 0) ifi->fsSelection |= FM_SEL_ITALIC;
    if (d[pfm::UNDERLINE] != 0) ifi->fsSelection |= FM_SEL_UNDERSCORE;
    if (d[pfm::STRIKEOUT] != 0) ifi->fsSelection |= FM_SEL_STRIKEOUT;
    if (weight == 400) ifi->fsSelection |= FM_SEL_REGULAR;
    if (weight > 400) ifi->fsSelection |= FM_SEL_BOLD;
    ifi->fsType = FM_NO_EMBEDDING;

    ifi->fwdUnitsPerEm = etm.etmMasterUnits;
    ifi->fwdLowestPPEm = etm.etmMinScale;
    ifi->fwdWinAscender = static_cast<FWORD>(S16(d + pfm::ASCENT) + S16(d + pfm::EXTERNAL_LEADING));
    ifi->fwdWinDescender = static_cast<FWORD>(-etm.etmLowerCaseDescent);
    ifi->fwdMacAscender = ifi->fwdTypoAscender = ifi->fwdWinAscender;
    // The Win descender is a distance, while the Mac and Typo ones are signed positions, hence the
    // change of sign.
    ifi->fwdMacDescender = ifi->fwdTypoDescender = static_cast<FWORD>(-ifi->fwdWinDescender);

    LONG average = S16(d + pfm::AVG_WIDTH);
    // Without a stored average, it is computed from the width table behind the header. Adding n /
    // 2 rounds to nearest: a sum of 1703 over 3 characters gives 568, not 567. The builder rejects
    // first > last, so n is at least 1.
    if (average == 0) {
        const LONG n = ntm->lastChar - ntm->firstChar + 1;
        LONG sum = 0;
        for (LONG c = 0; c < n; ++c) sum += U16(d + pfm::HEADER_SIZE + 2 * c);
        average = (sum + n / 2) / n;
    }
    ifi->fwdAveCharWidth = static_cast<FWORD>(average);
    const SHORT maxWidth = S16(d + pfm::MAX_WIDTH);
    // Keeps the maximum from falling below the average when the resource gives a smaller one or
    // none.
    ifi->fwdMaxCharInc = maxWidth < ifi->fwdAveCharWidth ? ifi->fwdAveCharWidth : maxWidth;

    ifi->fwdCapHeight = etm.etmCapHeight;
    ifi->fwdXHeight = etm.etmXHeight;
    ifi->fwdSubscriptYSize = etm.etmSubScriptSize;
    ifi->fwdSubscriptYOffset = etm.etmSubScript;
    ifi->fwdSuperscriptYSize = etm.etmSuperScriptSize;
    ifi->fwdSuperscriptYOffset = etm.etmSuperScript;
    ifi->fwdUnderscoreSize = etm.etmUnderlineWidth;
    ifi->fwdUnderscorePosition = static_cast<FWORD>(etm.etmDoubleLowerUnderlineOffset + etm.etmUnderlineWidth);
    ifi->fwdStrikeoutSize = etm.etmStrikeOutWidth;
    ifi->fwdStrikeoutPosition = etm.etmStrikeOutOffset;

    ifi->chFirstChar = ntm->firstChar;
    ifi->chLastChar = ntm->lastChar;
    ifi->chDefaultChar = 0x20;
    // The resource stores the break character relative to the first one: 0 with a first character
    // of 0x20 means the space.
    ifi->chBreakChar = static_cast<BYTE>(d[pfm::BREAK_CHAR] + ntm->firstChar);
    ifi->wcDefaultChar = AnsiChar(ifi->chDefaultChar);
    ifi->wcBreakChar = AnsiChar(ifi->chBreakChar);
    // The range covers all 256 codes of the code page, not just firstChar to lastChar, in line
    // with the glyph set the resident fonts share.
    WCHAR low = 0xFFFE, high = 0;
    for (int b = 0; b < 256; ++b) {
        const WCHAR wc = AnsiChar(static_cast<BYTE>(b));
        if (wc < low) low = wc;
        if (wc > high) high = wc;
    }
    ifi->wcFirstChar = low;
    ifi->wcLastChar = high;

    ifi->lItalicAngle = etm.etmSlant;
    // The caret is vertical for an upright font; a slanted one gets a fixed lean of 1 in 2,
    // whatever its angle.
    ifi->ptlCaret = etm.etmSlant == 0 ? POINTL{0, 1} : POINTL{1, 2};
    ifi->ptlBaseline = POINTL{1, 0};
    ifi->ptlAspect = POINTL{pdev->devmode->dm.dmPrintQuality, pdev->devmode->dm.dmYResolution};
    // The bottom is the descender as a positive number.
    ifi->rclFontBox = RECTL{0, ifi->fwdWinAscender, ifi->fwdMaxCharInc, ifi->fwdWinDescender};
    std::memcpy(ifi->achVendId, "Unkn", 4);
    ifi->cKerningPairs = etm.etmKernPairs;

    // 0x20 is the Swiss family, and 11 is PANOSE's normal sans serif. The proportion of 9 below
    // means monospaced.
    ifi->panose.bSerifStyle = (pitchAndFamily & 0xF0) == 0x20 ? 11 : 0;
    ifi->panose.bWeight = WinwtToPanwt(ifi->usWinWeight);
    ifi->panose.bProportion = (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? 9 : 0;
    return ifi;
}

NTM* PCLBuildNtmFromPfm(PDEV* pdev, const BYTE* data, DWORD size, ULONG index) {
    // Every offset the record follows must lie inside the resource.
    if (data == nullptr || size < pfm::HEADER_SIZE) return nullptr;
    const BYTE first = data[pfm::FIRST_CHAR];
    const BYTE last = data[pfm::LAST_CHAR];
    if (first > last) return nullptr;
    // The width table has one entry more than there are characters: for 32 to 255 that is 225
    // entries, or 450 bytes, and the extension follows them.
    const DWORD extension = pfm::HEADER_SIZE + 2u * (static_cast<DWORD>(last - first) + 2u);
    if (extension + pfm::EXTENSION_SIZE > size) return nullptr;
    const DWORD etmOffset = U32(data + extension + pfm::EXT_METRICS_OFFSET);
    // Comparing etmOffset with size first keeps the subtraction from wrapping around.
    if (etmOffset < pfm::HEADER_SIZE || etmOffset > size || size - etmOffset < sizeof(EXTTEXTMETRIC)) return nullptr;
    if (NameAt(data, size, U32(data + pfm::FACE)) == nullptr) return nullptr;
    const BYTE* e = data + etmOffset;
    EXTTEXTMETRIC etm;
    std::memcpy(&etm, e, sizeof(etm));  // little-endian, as the resources are
    // The master units become fwdUnitsPerEm, the divisor in width calculations, so zero or less is
    // refused.
    if (etm.etmMasterUnits <= 0) return nullptr;

    auto* ntm = static_cast<NTM*>(DdiAlloc(sizeof(NTM)));
    if (ntm == nullptr) return nullptr;
    new (ntm) NTM;
    ntm->pfm = data;
    ntm->pfmSize = size;
    ntm->extension = data + extension;
    ntm->etmData = e;
    ntm->etm = etm;
    ntm->firstChar = first;
    ntm->lastChar = last;
    // Comes last because it reads the fields set above.
    ntm->ifi = PCLFillIfimetrics(pdev, ntm, index);
    if (ntm->ifi == nullptr) {
        DdiFree(ntm);
        return nullptr;
    }
    return ntm;
}

NTM* GetFont(PDEV* pdev, ULONG index) {
    if (pdev == nullptr || index == 0 || index > pdev->residentFontCount + pdev->furtherFontCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Further fonts are valid indexes but have no resource here, so this returns null without
    // setting an error.
    if (index > pdev->residentFontCount) return nullptr;
    // The resource's number is the font index itself. A locked resource needs no release and stays
    // valid while the module is loaded.
    const HRSRC found = FindResourceW(pdev->module, MAKEINTRESOURCEW(static_cast<WORD>(index)),
                                      MAKEINTRESOURCEW(pfm::RESOURCE_TYPE));
    if (found == 0) return nullptr;
    const HGLOBAL loaded = LoadResource(pdev->module, found);
    if (loaded == 0) return nullptr;
    const auto* data = static_cast<const BYTE*>(LockResource(loaded));
    const DWORD size = SizeofResource(pdev->module, found);
    return PCLBuildNtmFromPfm(pdev, data, size, index);
}

void FreeFont(void* font) {
    auto* ntm = static_cast<NTM*>(font);
    if (ntm == nullptr) return;
    // The metrics go first, since their pointer is stored in the record.
    DdiFree(ntm->ifi);
    DdiFree(ntm);
}

// Returns the record held in the device's table, so callers must not free it. A slot with no font
// gives null and sets the error, just as a bad index does.
NTM* PDLFontRecord(PDEV* pdev, ULONG index) {
    if (pdev == nullptr || pdev->deviceFonts == nullptr || index == 0 ||
        index > pdev->residentFontCount + pdev->furtherFontCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* ntm = static_cast<NTM*>(pdev->deviceFonts[index - 1]);
    if (ntm == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return ntm;
}

bool NtmWidth(const NTM* ntm, HGLYPH glyph, LONG* width) {
    // The glyph handle is the character code, and the width table starts at firstChar. Outside the
    // range *width is left untouched.
    if (glyph < ntm->firstChar || glyph > ntm->lastChar) return false;
    *width = U16(ntm->pfm + pfm::HEADER_SIZE + 2 * (glyph - ntm->firstChar));
    return true;
}
