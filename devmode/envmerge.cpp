// Merging an application's devmode over the printer's defaults.
#include <cstring>

#include "config/cfgblock.h"
#include "devmode/envdefaults.h"
#include "settings/cfgload.h"
#include "settings/sectacc.h"

namespace {

// Whether the public field at [offset, offset + size) lies inside the
// devmode's own public part.
bool InPublic(const DRIVERDEVMODE* dm, size_t offset, size_t size) { return offset + size <= dm->dm.dmSize; }
// The test covers the whole field, not just its start: a field that straddles dmSize counts as
// absent, so a short devmode from an application is never read past the public part it declares.
#define HAS(dm, field) InPublic(dm, offsetof(DEVMODEW, field), sizeof(DEVMODEW::field))

// The name is built in a zeroed buffer and copied whole, so a shorter name leaves no tail of the
// old one behind. The loop also stops at CCHFORMNAME, because a name that fills the field has no
// terminator; it is then stored without one.
void CopyFormName(DRIVERDEVMODE* target, const DRIVERDEVMODE* input) {
    WCHAR name[CCHFORMNAME] = {};
    for (int i = 0; i < CCHFORMNAME && input->dm.dmFormName[i]; ++i) name[i] = input->dm.dmFormName[i];
    std::memcpy(target->dm.dmFormName, name, sizeof name);
}

// The index of the first entry of a section (read as a T) that `match`
// accepts, or -1.
template <class T, class Match>
LONG FindEntry(DRIVERDEVMODE* dm, int section, Match match) {
    // The section is locked only long enough to read its count. The entries are then held one at a
    // time, and each hold is released before the match is tested, so no return path leaves
    // anything held. A missing section and an unreadable entry both give -1, just like no match.
    CfgSection* s = GetAndLockSection(dm, section);
    if (!s) return -1;
    const LONG count = s->count;
    ReleaseSectionLock(dm);
    for (LONG i = 0; i < count; ++i) {
        BYTE* p = GetAndHoldSectionData(dm, i, section);
        if (!p) return -1;
        T v;
        // The entry is copied out as bytes, so the data need not be aligned for T and the value
        // outlives the release on the next line. T must not be larger than an entry of the
        // section.
        std::memcpy(&v, p, sizeof v);
        ReleaseSectionData(dm, section);
        if (match(v)) return i;
    }
    return -1;
}

// The index of the WORD id in a WORD section, or -1.
LONG FindWord(DRIVERDEVMODE* dm, int section, WORD id) {
    return FindEntry<WORD>(dm, section, [id](WORD w) { return w == id; });
}

// Both axes must match exactly: 600 by 300 does not find an entry of 600 by 600. The first match
// wins, and its position is what wResIndex holds.
LONG FindResolution(DRIVERDEVMODE* dm, LONG x, LONG y) {
    return FindEntry<CfgResolution>(dm, SECT_RES_DPI, [x, y](const CfgResolution& r) { return r.x == x && r.y == y; });
}

// Takes an application's media type. One of the printer's own media types
// (numbered from DMMEDIA_USER in the order of its list) also becomes the
// media index, which the job prints by: the index alone is never merged,
// so without this no application could choose the media.
void MergeMediaType(DRIVERDEVMODE* target, DWORD mediaType) {
    target->dm.dmMediaType = mediaType;
    CfgSection* s = GetAndLockSection(target, SECT_MEDIA_NAMES);
    if (!s) return;
    const LONG count = s->count;
    ReleaseSectionLock(target);
    // The lower bound is tested first because the subtraction is unsigned and would wrap for
    // smaller types. With four names in the list, DMMEDIA_USER + 2 gives index 2, while
    // DMMEDIA_USER + 4 or a standard type leaves the index as it was.
    if (mediaType >= DMMEDIA_USER && mediaType - DMMEDIA_USER < static_cast<DWORD>(count))
        target->wMediaIndex = static_cast<WORD>(mediaType - DMMEDIA_USER);
}

// Converts tenths of a millimetre to 1/720 inch, 254 of the one being 720 of the other. The
// product is formed as a LONG, since it does not fit a SHORT, and the division rounds down: 2100
// gives 5952.
WORD CustomFrom01mm(SHORT tenthsMm) { return static_cast<WORD>(static_cast<LONG>(tenthsMm) * 720 / 254); }

}  // namespace

BOOL RoughlyEqual(LONG a, LONG b, LONG tolerance) {
    // The difference is taken in 64 bits so that two LONGs of opposite sign cannot overflow. The
    // tolerance is inclusive: with 10, values 10 apart still count as equal.
    const long long d = static_cast<long long>(a) - b;
    return (d < 0 ? -d : d) <= tolerance;
}

// Keeps the paper size in two units in step: the public width and length in tenths of a
// millimetre, and the private custom pair in 1/720 inch. The size comes first, then the length and
// width, so explicit dimensions override those derived from the custom pair.
void MergePaperSizeFields(DRIVERDEVMODE* target, const DRIVERDEVMODE* input, DWORD f) {
    if (f & DM_PAPERSIZE) {
        target->dm.dmPaperSize = input->dm.dmPaperSize;
        target->wPaperIndex = static_cast<WORD>(GetPaperIndex(target, static_cast<WORD>(input->dm.dmPaperSize)));
        target->wCustomWidth = input->wCustomWidth;
        target->wCustomLength = input->wCustomLength;
        if (IsCustomPaperID(static_cast<WORD>(target->dm.dmPaperSize))) {
            // The reverse conversion also rounds down, so a round trip can lose a unit: 2100
            // becomes 5952, which comes back as 2099.
            target->dm.dmPaperWidth = static_cast<SHORT>(static_cast<LONG>(target->wCustomWidth) * 254 / 720);
            target->dm.dmPaperLength = static_cast<SHORT>(static_cast<LONG>(target->wCustomLength) * 254 / 720);
        }
    }
    // Read only after the paper size has been merged, so it describes the resulting paper. Without
    // DM_PAPERSIZE it is the target's own size that decides.
    const bool custom = IsCustomPaperID(static_cast<WORD>(target->dm.dmPaperSize));
    if (f & DM_PAPERLENGTH) {
        target->dm.dmPaperLength = input->dm.dmPaperLength;
        if (custom) {
            const WORD l = CustomFrom01mm(input->dm.dmPaperLength);
            // The private length is finer than the public one, so it is kept when the two agree
            // within 10 units. An input of 5953 with a public 2100, which converts to 5952, stays
            // 5953; a public length the application really changed falls outside the tolerance and
            // replaces it.
            target->wCustomLength = RoughlyEqual(input->wCustomLength, l, 10) ? input->wCustomLength : l;
        }
    }
    if (f & DM_PAPERWIDTH) {
        target->dm.dmPaperWidth = input->dm.dmPaperWidth;
        if (custom) {
            const WORD w = CustomFrom01mm(input->dm.dmPaperWidth);
            target->wCustomWidth = RoughlyEqual(input->wCustomWidth, w, 10) ? input->wCustomWidth : w;
        }
    }
}

// Lays the input's settings over target, which holds the printer's defaults. Public fields are
// taken by the bits in the input's dmFields; the private ones follow only if the input carries the
// driver's signature. The input is not const: its copy count may be corrected and its custom data
// pointer is set.
void MergeEnvironment(DRIVERDEVMODE* target, DRIVERDEVMODE* input) {
    if (!target || !input) return;
    const DWORD f = input->dm.dmFields;
    // Set ahead of the section lookups below, which are all made on target rather than on input.
    target->hConfig = hCfg;

    if (f & DM_ORIENTATION) {
        // Only 1 (portrait) and 2 (landscape) are accepted for the public field; any other value
        // keeps the default. The private bOrientation is copied either way.
        if (input->dm.dmOrientation == 1 || input->dm.dmOrientation == 2)
            target->dm.dmOrientation = input->dm.dmOrientation;
        target->bOrientation = input->bOrientation;
    }
    if (f & DM_COPIES) {
        // Zero and negative counts become 1, in the input as well as in the target.
        if (input->dm.dmCopies < 1) input->dm.dmCopies = 1;
        target->dm.dmCopies = input->dm.dmCopies;  // a SHORT never exceeds 32767
    }
    if (f & (DM_PRINTQUALITY | DM_YRESOLUTION)) {
        // An application sets the public pair; the private index still
        // names the resolution its devmode started from, and taking it
        // would undo the application's choice. A pair the printer offers
        // gives its own index.
        if (input->dm.dmYResolution != 0) {
            const LONG index = FindResolution(target, input->dm.dmPrintQuality, input->dm.dmYResolution);
            // A pair that is not in the list, such as one whose dmPrintQuality is a negative
            // DMRES_ constant, falls back to the input's private index.
            target->wResIndex = index >= 0 ? static_cast<WORD>(index) : input->wResIndex;
        }
        // Runs after the index has been settled, and also when dmYResolution is 0, in which case
        // the target's index is unchanged.
        SetCurrentResolution(target);
    }
    if (f & DM_TTOPTION) target->dm.dmTTOption = input->dm.dmTTOption;
    // Duplex needs the bit on both sides: the input must set it and the target's defaults must
    // have it too. The values 1 to 3 are simplex, vertical and horizontal; others are ignored.
    // Collate and the paper source require the bit on both sides in the same way.
    if ((f & DM_DUPLEX) && (target->dm.dmFields & DM_DUPLEX) && input->dm.dmDuplex >= 1 && input->dm.dmDuplex <= 3)
        target->dm.dmDuplex = input->dm.dmDuplex;
    if ((f & DM_COLLATE) && (target->dm.dmFields & DM_COLLATE) && (input->dm.dmCollate == 0 || input->dm.dmCollate == 1))
        target->dm.dmCollate = input->dm.dmCollate;
    MergePaperSizeFields(target, input, f);
    if ((f & DM_DEFAULTSOURCE) && (target->dm.dmFields & DM_DEFAULTSOURCE)) {
        target->dm.dmDefaultSource = input->dm.dmDefaultSource;
        // The same for the tray: the index of the bin id the application
        // set, so that the layout (which selects by index) and the job
        // (which selects by id) feed from the same tray.
        const LONG index = FindWord(target, SECT_TRAY_IDS, static_cast<WORD>(input->dm.dmDefaultSource));
        // A bin id that the configuration does not list still goes into dmDefaultSource, and the
        // index then comes from the input's private part.
        target->wTrayIndex = index >= 0 ? static_cast<WORD>(index) : input->wTrayIndex;
    }
    if (f & DM_COLOR) target->dm.dmColor = input->dm.dmColor;

    // These fields are taken only from an input with exactly this specification version. With any
    // other version the target keeps its defaults, whatever bits are set in dmFields.
    if (input->dm.dmSpecVersion == DM_SPECVERSION) {
        if (f & DM_FORMNAME) CopyFormName(target, input);
        if (f & DM_LOGPIXELS) target->dm.dmLogPixels = input->dm.dmLogPixels;
        if (f & DM_BITSPERPEL) target->dm.dmBitsPerPel = input->dm.dmBitsPerPel;
        if (f & DM_PELSWIDTH) target->dm.dmPelsWidth = input->dm.dmPelsWidth;
        if (f & DM_PELSHEIGHT) target->dm.dmPelsHeight = input->dm.dmPelsHeight;
        if (f & DM_DISPLAYFLAGS) target->dm.dmDisplayFlags = input->dm.dmDisplayFlags;
        if (f & DM_DISPLAYFREQUENCY) target->dm.dmDisplayFrequency = input->dm.dmDisplayFrequency;
        if (f & DM_ICMMETHOD) target->dm.dmICMMethod = input->dm.dmICMMethod;
        if (f & DM_ICMINTENT) target->dm.dmICMIntent = input->dm.dmICMIntent;
        if (f & DM_MEDIATYPE) MergeMediaType(target, input->dm.dmMediaType);
        if (f & DM_DITHERTYPE) target->dm.dmDitherType = input->dm.dmDitherType;
        if (f & DM_NUP) target->dm.dmNup = input->dm.dmNup;
    }

    // Everything from here on is private data, which has meaning only behind the driver's own
    // signature. An input without it has contributed its public fields and is finished.
    if (input->wPrivSignature != DRIVER_DM_SIGNATURE) return;
    target->wPrivSignature = input->wPrivSignature;
    target->dwHookValue = input->dwHookValue;
    // A gray override forces the PCL 5e language and ignores the input's wPDL; without one the
    // input's choice is taken.
    if (input->bGrayOverride) {
        target->wPDL = DMPDL_PCL5E;
        target->bGrayOverride = input->bGrayOverride;
    } else {
        target->bGrayOverride = 0;
        target->wPDL = input->wPDL;
    }
    target->color = input->color;
    ENV_SetCustDataPointer(target);
    if (BYTE* dst = ENV_CustDataPointer(target)) {
        const DWORD inTotal = ENV_DevmodeTotal(&input->dm);
        // The space behind the fixed part of the target bounds the copy, because the two devmodes
        // may differ in size. With 40 bytes in the input and room for 24, 24 are copied; a shorter
        // input leaves the rest of the target's data as it was.
        const DWORD room = ENV_DevmodeTotal(&target->dm) - DRIVER_DM_SIZE;
        ENV_SetCustDataPointer(input);
        const BYTE* src = ENV_CustDataPointer(input);
        // The size test also protects the unsigned subtraction below: an input that ends at or
        // before DRIVER_DM_SIZE has no custom data to copy.
        if (src && inTotal > DRIVER_DM_SIZE) {
            const DWORD n = inTotal - DRIVER_DM_SIZE;
            std::memmove(dst, src, n < room ? n : room);
        }
    }
    target->bFontMapping = input->bFontMapping;
    target->bNup = input->bNup;
    target->dwOptions = input->dwOptions;
    target->wNupLeftMargin = input->wNupLeftMargin;
    target->wNupRightMargin = input->wNupRightMargin;
    target->wNupTopMargin = input->wNupTopMargin;
    target->wNupBottomMargin = input->wNupBottomMargin;
    target->wNupCenterMargin = input->wNupCenterMargin;
    target->bOutputPaper = input->bOutputPaper;
    target->sZoomPercent = input->sZoomPercent;
    target->wBooklet = input->wBooklet;
    target->wFrontCover = input->wFrontCover;
    target->wBackCover = input->wBackCover;
    target->bDownloadMethod = input->bDownloadMethod;
    target->bOutputFlags = input->bOutputFlags;
    target->wWatermarkIndex = input->wWatermarkIndex;
    target->bWatermarkFirstPage = input->bWatermarkFirstPage;
    target->hPlugInSession = input->hPlugInSession;
    target->sPlatform = input->sPlatform;
    target->bPaperSourceControl = input->bPaperSourceControl;
    target->dwFirstSheetSource = input->dwFirstSheetSource;
    target->wBinIndex = input->wBinIndex;
    target->sChangeCounter = input->sChangeCounter;
    // The target owns its own long-name block: free it before attaching.
    const std::u16string name = ENV_PrinterName(input);
    // The input's name is already held in a string of its own, so the free cannot take it away
    // before it is attached.
    ENV_FreeLongPrinterName(target);
    ENV_AttachLongPrinterName(target, name.c_str());
}

DRIVERDEVMODE* ENV_CreateInputDM(DRIVERDEVMODE* in, HANDLE printer, LPCWSTR printerName, DWORD reserved) {
    // Tested before the defaults are fetched, so a missing input costs no allocation.
    if (!in) return nullptr;
    // The fetched defaults are handed over here: the callee returns them or frees them.
    return ENV_CreateInputDMFrom(in, ENV_GetPrinterDefaults(printer, reserved, printerName), printerName);
}

// Takes ownership of r, which is either returned with the input's public fields over it or freed
// on failure. The input is only read and stays the caller's.
DRIVERDEVMODE* ENV_CreateInputDMFrom(DRIVERDEVMODE* in, DRIVERDEVMODE* r, LPCWSTR printerName) {
    if (!r) return nullptr;
    if (!in) {
        ENV_FreeDevmode(r);
        return nullptr;
    }
    if (!ENV_ValidDeviceName(&r->dm, ENV_DevmodeTotal(&r->dm), printerName)) {
        ENV_FreeDevmode(r);
        return nullptr;
    }
    // An input too short to hold dmFields counts as setting nothing, which leaves the defaults'
    // values behind an empty field mask.
    const DWORD f = HAS(in, dmFields) ? in->dm.dmFields : 0;
    // The result carries the input's bits, so a later merge takes just the fields the application
    // set. Where a value was refused below, the bit stays but the field holds the default.
    r->dm.dmFields = f;
    if ((f & DM_ORIENTATION) && HAS(in, dmOrientation)) r->dm.dmOrientation = in->dm.dmOrientation;
    if ((f & DM_COPIES) && HAS(in, dmCopies)) r->dm.dmCopies = in->dm.dmCopies;
    if ((f & DM_SCALE) && HAS(in, dmScale)) r->dm.dmScale = in->dm.dmScale;
    if ((f & DM_PAPERSIZE) && HAS(in, dmPaperSize)) {
        const LONG index = FindWord(r, SECT_PAPER_IDS, static_cast<WORD>(in->dm.dmPaperSize));
        // Paper id, index and feed change together or not at all; an id missing from the printer's
        // list leaves all three at their defaults.
        if (index >= 0) {
            r->dm.dmPaperSize = in->dm.dmPaperSize;
            r->wPaperIndex = static_cast<WORD>(index);
            r->sPaperFeed = static_cast<SHORT>(GetFeed(r, index));
        }
    }
    // Each field taken moves its index along (the job library selects by the
    // field, the graphics layout and the merge by the index); a field the
    // configuration does not know keeps the defaults' field and index.
    if ((f & DM_DEFAULTSOURCE) && HAS(in, dmDefaultSource)) {
        const LONG index = FindWord(r, SECT_TRAY_IDS, static_cast<WORD>(in->dm.dmDefaultSource));
        if (index >= 0) {
            r->dm.dmDefaultSource = in->dm.dmDefaultSource;
            r->wTrayIndex = static_cast<WORD>(index);
        }
    }
    // Checking dmYResolution is enough for both fields, as dmPrintQuality lies before it in the
    // structure. Negative qualities are the DMRES_ constants rather than dots per inch, so they
    // are not looked up.
    if ((f & (DM_PRINTQUALITY | DM_YRESOLUTION)) && HAS(in, dmYResolution) && in->dm.dmPrintQuality > 0) {
        const LONG index = FindResolution(r, in->dm.dmPrintQuality, in->dm.dmYResolution);
        if (index >= 0) {
            r->dm.dmPrintQuality = in->dm.dmPrintQuality;
            r->dm.dmYResolution = in->dm.dmYResolution;
            r->wResIndex = static_cast<WORD>(index);
        }
    }
    // A default of 0 stays 0 whatever the input asks. Otherwise an input of 0 is taken as 1,
    // simplex.
    if ((f & DM_DUPLEX) && HAS(in, dmDuplex) && r->dm.dmDuplex != 0)
        r->dm.dmDuplex = in->dm.dmDuplex ? in->dm.dmDuplex : 1;
    // The dimensions belong to the paper, so they are taken only if the result has the input's
    // paper size. After a refused paper id, the default paper keeps its own measurements.
    if (HAS(in, dmPaperWidth) && r->dm.dmPaperSize == in->dm.dmPaperSize) {
        r->dm.dmPaperLength = in->dm.dmPaperLength;
        r->dm.dmPaperWidth = in->dm.dmPaperWidth;
    }
    if ((f & DM_COLOR) && HAS(in, dmColor)) r->dm.dmColor = in->dm.dmColor;
    if ((f & DM_TTOPTION) && HAS(in, dmTTOption)) r->dm.dmTTOption = in->dm.dmTTOption;
    if ((f & DM_FORMNAME) && HAS(in, dmFormName)) CopyFormName(r, in);
    // dmDitherType lies behind the other fields read in this block, so this one check covers them
    // all.
    if (in->dm.dmSpecVersion == DM_SPECVERSION && HAS(in, dmDitherType)) {
        if (f & DM_COLLATE) r->dm.dmCollate = in->dm.dmCollate;
        auto both = [](DWORD& dst, DWORD src) {
            // Zero on either side keeps the default: an input cannot clear one of these settings,
            // nor turn on one that the defaults leave at 0.
            if (dst && src) dst = src;
        };
        if (f & DM_ICMMETHOD) both(r->dm.dmICMMethod, in->dm.dmICMMethod);
        if (f & DM_ICMINTENT) both(r->dm.dmICMIntent, in->dm.dmICMIntent);
        if (f & DM_MEDIATYPE) both(r->dm.dmMediaType, in->dm.dmMediaType);
        if (f & DM_DITHERTYPE) both(r->dm.dmDitherType, in->dm.dmDitherType);
    }
    if ((f & DM_NUP) && HAS(in, dmNup) && r->dm.dmNup && in->dm.dmNup) r->dm.dmNup = in->dm.dmNup;
    return r;
}

// Returns the printer's defaults with the application's devmode merged in, for the caller to free,
// or null when a step fails. Without an input the defaults come back as they are.
DRIVERDEVMODE* GetDM(HANDLE printer, const DEVMODEW* input, DWORD inputSize, LPCWSTR printerName) {
    DRIVERDEVMODE* defaults = ENV_GetPrinterDefaults(printer, 0, printerName);
    if (!defaults) return nullptr;
    ENV_SetCustDataPointer(defaults);
    if (!input) return defaults;
    DWORD blockSize = 0;
    DRIVERDEVMODE* copy = ENV_ImportDevmode(input, inputSize, &blockSize);
    if (!copy) {
        ENV_FreeDevmode(defaults);
        return nullptr;
    }
    // The extra element keeps the copy terminated even when the model name fills its whole field.
    char model[CCHMODELNAME + 1] = {};
    std::memcpy(model, defaults->szModelName, CCHMODELNAME);
    DRIVERDEVMODE* in = copy;
    // A valid devmode of this model is merged directly, private part included. Any other is
    // replaced by a second set of defaults that takes over only its public fields.
    if (ENV_ValidDevmode(&copy->dm, blockSize, model, ENV_DevmodeTotal(&defaults->dm))) {
        ENV_AttachLongPrinterName(copy, printerName);
    } else {
        in = ENV_CreateInputDM(copy, printer, printerName, 0);
        // The rebuilt devmode is a separate allocation, so the copy can go whether or not the
        // rebuild succeeded.
        ENV_FreeDevmode(copy);
        copy = nullptr;
        if (!in) {
            ENV_FreeDevmode(defaults);
            return nullptr;
        }
    }
    ENV_SetCustDataPointer(in);
    MergeEnvironment(defaults, in);
    // By now in is either the imported copy or its replacement, whose source was freed above, so
    // one free is enough. The merge copied the custom data and the name, and the result does not
    // depend on them here.
    ENV_FreeDevmode(in);
    return defaults;
}
