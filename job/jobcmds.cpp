// The job library's PJL and PCL 5 job, document, page and sub-page commands.
#include "job/jobcmds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/pcl/ctlcodes.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "job/jobsteps.h"
#include "job/umpd.h"
#include "records/devmode.h"
#include "settings/callerid.h"
#include "settings/sectacc.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// The platform name and release text the job header announces.
constexpr char kPlatformName[] = "WinXP";
constexpr char kReleaseText[] = "020702";
// Longest printer name placed in the driver-name line: the whole of a
// printer name; a longer one (a damaged block) is cut so that the line
// keeps its end.
constexpr size_t kMaxPrinterNameChars = 260;
// The application's name is asked for with room for this many characters
// with the terminator; a longer one is announced as "<Unknown App>".
constexpr DWORD kMaxCallerNameChars = 40;

LONG Clamp(long long v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<LONG>(v);
}

// value x numerator / denominator, truncated; 0 for a non-positive
// denominator.
LONG Scale(LONG value, LONG numerator, LONG denominator) {
    if (denominator <= 0) return 0;
    return Clamp(static_cast<long long>(value) * numerator / denominator);
}

// Control units of a UTF-16 name (those the driver's text rule names, and
// C1) become '?'.
void MakeWideSafe(std::u16string& s) {
    for (char16_t& c : s)
        if (IsControlUnit(c) || (c >= 0x80 && c <= 0x9F)) c = static_cast<char16_t>(PJL_CONTROL_REPLACEMENT);
}

// The printable area the page commands describe: the paper's, or with a
// layout the physical sheet's (as the HP-GL/2 scale setter chooses).
const PaperFormat& FrameFormat(const _UMPDDATA* job) {
    return job->layout.pagesPerSheet > 0 ? job->layout.sheet : job->paper;
}

bool Recording(const _UMPDDATA* job) {
    return job->SortWord() != 0 && job->sort && (job->sort->state & SORTSTATE_RECORDING) != 0;
}

// While a sorted job records, the sub-page position is stored in the data
// file; its offset registration is written at playback.
void PCL5_WriteOffsetOrigin(_UMPDDATA* job, LONG x, LONG y) {
    vn::job::SORTWriteTags(job, SORTTAG_ORIGIN);
    vn::job::SORTStoreOriginData(job, x, y);
    vn::job::SORTWriteTags(job, SORTTAG_END);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text helpers

void PJL_MakeLineSafe(char* text, size_t length) { FilterControlBytes(text, length, PJL_CONTROL_REPLACEMENT); }

BOOL DevWriteTSTR2STR(_UMPDDATA* job, LPCWSTR text, LONG count) {
    if (!job || !text || count <= 0) return FALSE;
    // The code page decides how many bytes the units become.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return FALSE;
    char local[2048];
    HGLOBAL block = 0;
    char* out = local;
    if (static_cast<size_t>(bytes) > sizeof local) {
        block = GlobalAlloc(GHND, static_cast<SIZE_T>(bytes));
        out = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
        if (!out) {
            if (block) GlobalFree(block);
            return FALSE;
        }
    }
    const int made = WideCharToMultiByte(CP_ACP, 0, text, count, out, bytes, nullptr, nullptr);
    const BOOL ok = made > 0 ? job->Write(out, made) : FALSE;
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return ok;
}

const char* TStr2Str(LPCWSTR text) {
    static char buffer[TSTR2STR_BUFFER_SIZE];
    buffer[0] = 0;
    if (!text) return buffer;
    const std::string ansi = vn::ToAnsi(std::u16string(text));
    const size_t n = ansi.size() < TSTR2STR_BUFFER_SIZE - 1 ? ansi.size() : TSTR2STR_BUFFER_SIZE - 1;
    std::memcpy(buffer, ansi.data(), n);
    buffer[n] = 0;
    return buffer;
}

// ---------------------------------------------------------------------------
// Values

const char* PJL_LanguageName(WORD pdl) {
    switch (pdl & ~DMPDL_OBJECTSTREAM) {
    case 0x0001: return "PCL5";
    case 0x0002: return "PCL5e";
    case 0x0004: return "PCL6";
    case 0x0008: return "GDI";
    case 0x0010: return "PS";
    case 0x8001: return "PCL5C";
    case 0x8002: return "PCL5eC";
    case 0x8004: return "PCL6C";
    case 0x8008: return "GDIC";
    case 0x8010: return "PSC";
    default: return "????";
    }
}

void PCL5_TopMarginSelect(LONG topMargin, LONG* linesPerInch, LONG* lines) {
    // A negative margin is no margin.
    const long long m = topMargin > 0 ? topMargin : 0;
    LONG lpi = m < 150 ? 6 : 4;
    LONG count = m == 0 ? 0 : 1;
    if (m > 180) {
        lpi = 48;
        count = Clamp((2 * m + 29) / 30);
    }
    if (linesPerInch) *linesPerInch = lpi;
    if (lines) *lines = count;
}

bool PDL_NupOn(const _UMPDDATA* job) {
    return job && job->layout.pagesPerSheet >= 1 && job->layout.pagesPerSheet <= NUP_MAX_CELLS;
}

LONG PDL_PagesPerSheet(const _UMPDDATA* job) { return PDL_NupOn(job) ? job->layout.pagesPerSheet : 1; }

LONG PCL5_OrientationSelect(_UMPDDATA* job, LONG orientation) {
    LONG o;
    if (PDL_NupOn(job))
        o = ((orientation == 1) != (job->layout.orientationKept != 0)) ? 1 : 0;
    else
        o = orientation != 1 ? 1 : 0;
    const DRIVERDEVMODE* dm = job->devmode;
    if (dm && (dm->bOrientation & DMORIENT_ROTATED)) o += 2;
    if (dm && orientation == 2 && (dm->bOutputFlags & DMOUT_LANDSCAPE_REVERSAL)) o = o == 1 ? 3 : 1;
    return o;
}

LONG PCL5_DuplexCode(LONG duplex) {
    switch (duplex) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return -1;
    }
}

// ---------------------------------------------------------------------------
// PJL job header

BOOL PCL5_WriteStartJob(_UMPDDATA* job) { return WriteLiteral(job, "\x1b%-12345X@PJL\n"); }
BOOL PCL5_WriteEndJob(_UMPDDATA* job) { return WriteLiteral(job, "\x1b%-12345X"); }
BOOL PCL5_WriteReset(_UMPDDATA* job) { return WriteLiteral(job, "\x1b" "E"); }

BOOL PJL_WriteEmulation(_UMPDDATA* job) {
    const DRIVERDEVMODE* dm = job->devmode;
    return WriteFormatted(job, "@PJL COMMENT Brenvox %s Driver Version %d.%d.%04d on %s\n",
                          PJL_LanguageName(dm->wPDL), dm->bVersionMajor, dm->bVersionMinor, dm->wVersionBuild,
                            kPlatformName);
}

BOOL PJL_WriteDriverName(_UMPDDATA* job) {
    const DRIVERDEVMODE* dm = job->devmode;
    std::u16string name = ENV_PrinterName(dm);
    if (name.size() > kMaxPrinterNameChars) name.resize(kMaxPrinterNameChars);
    MakeWideSafe(name);
    static constexpr WCHAR kFormat[] = u"@PJL COMMENT for %s at %d by %d DPI\n";
    WCHAR line[COMMAND_BUFFER_SIZE];
    const int n = VnFormatW(line, COMMAND_BUFFER_SIZE, kFormat, name.c_str(), static_cast<int>(dm->dm.dmPrintQuality),
                            static_cast<int>(dm->dm.dmYResolution));
    if (n <= 0) return FALSE;
    return DevWriteTSTR2STR(job, line, n);
}

BOOL PJL_WritePDDVersion(_UMPDDATA* job) {
    char version[41] = {};
    if (GetPDDVersionString(job->devmode, version, sizeof version) == 0 || version[0] == 0) return TRUE;
    PJL_MakeLineSafe(version, std::strlen(version));
    return WriteFormatted(job, "@PJL COMMENT PDD Version: %s\n", version);
}

BOOL PJL_WriteBuildDate(_UMPDDATA* job) {
    return WriteFormatted(job, "@PJL COMMENT Driver Release: %s\n", kReleaseText);
}

BOOL PJL_WriteCallerInfo(_UMPDDATA* job) {
    CallerAppInfo* info = CALLERID_InitAppInfo();
    if (!info) return TRUE;  // no record, no line
    // The executable's name is outside input: control units are replaced
    // like those of the other names, and it is an argument, never a format.
    WCHAR name[kMaxCallerNameChars] = {};
    DWORD size = kMaxCallerNameChars;
    std::u16string shown = CALLERID_GetModName(info, name, &size) ? std::u16string(name) : u"<Unknown App>";
    MakeWideSafe(shown);
    WORD major = 0, minor = 0;
    const bool versioned = CALLERID_GetAppVersion(info, &major, &minor, nullptr, nullptr);
    CALLERID_FreeAppInfo(info);
    // Every record carries a version; the second form stays for one that
    // would not.
    WCHAR line[COMMAND_BUFFER_SIZE];
    const int n = versioned ? VnFormatW(line, COMMAND_BUFFER_SIZE, u"@PJL COMMENT App Vers: %s %d.%d \n",
                                        shown.c_str(), static_cast<int>(major), static_cast<int>(minor))
                            : VnFormatW(line, COMMAND_BUFFER_SIZE, u"@PJL COMMENT App Vers: %s <Unknown Version>\n",
                                        shown.c_str());
    if (n <= 0) return FALSE;
    return DevWriteTSTR2STR(job, line, n);
}

BOOL PJL_WriteJobName(_UMPDDATA* job) {
    const HGLOBAL block = job->devmode->hJobName;
    if (!block) return TRUE;
    const auto* text = static_cast<LPCWSTR>(GlobalLock(block));
    if (!text) return TRUE;
    char name[TSTR2STR_BUFFER_SIZE];
    std::strcpy(name, TStr2Str(text));
    GlobalUnlock(block);
    PJL_MakeLineSafe(name, std::strlen(name));
    return WriteFormatted(job, "@PJL COMMENT Job Name: %s\n", name);
}

void PJL_WriteDriverID(_UMPDDATA* job) {
    PJL_WriteEmulation(job);
    PJL_WriteDriverName(job);
    PJL_WritePDDVersion(job);
    PJL_WriteBuildDate(job);
    PJL_WriteCallerInfo(job);
    PJL_WriteJobName(job);
}

BOOL PJL_WriteOrient(_UMPDDATA* job) {
    // The configuration's text is a whole PJL command: written as it stands,
    // never read as a format.
    char text[COMMAND_BUFFER_SIZE];
    const LONG n = GetPJLOrientString(job->devmode, text, sizeof text);
    if (n <= 0) return TRUE;
    return job->Write(text, n);
}

BOOL PJL_WriteGrayscaleOn(_UMPDDATA* job) { return WriteLiteral(job, "@PJL SET RENDERMODE = GRAYSCALE\n"); }

BOOL PJL_WriteResolution(_UMPDDATA* job) {
    return WriteFormatted(job, "@PJL SET RESOLUTION=%d\n", static_cast<int>(job->devmode->dm.dmPrintQuality));
}

bool PDL_CollatedCopies(const _UMPDDATA* job) {
    return job && job->devmode && job->devmode->dm.dmCollate == 1 && job->devmode->dm.dmCopies > 1;
}

void PDL_WriteJobHeader(_UMPDDATA* job) {
    if (!job || !job->devmode) return;
    PCL5_WriteStartJob(job);
    PJL_WriteDriverID(job);
    PJL_WriteOrient(job);
    if (job->IsColor() && vn::job::DRVCC_AllObjectsGrayscale(job)) PJL_WriteGrayscaleOn(job);
    PJL_WriteResolution(job);
    // Collated copies are the printer's whole-job quantity: PCL's copy
    // count repeats each page and would leave the copies uncollated.
    if (PDL_CollatedCopies(job))
        WriteFormatted(job, "@PJL SET QTY=%d\n", static_cast<int>(job->devmode->dm.dmCopies));
}

// ---------------------------------------------------------------------------
// PCL document header

BOOL PCL5_WriteUnitsOfMeasure(_UMPDDATA* job, LONG units) { return WriteFormatted(job, "\x1b&u%dD", units); }
BOOL PCL5_WriteResolution(_UMPDDATA* job, LONG dpi) { return WriteFormatted(job, "\x1b*t%dR", dpi); }

void PCL5_WriteHPGLDefaults(_UMPDDATA* job) {
    if (job->gs.outputMode != OUTMODE_HPGL) SetOutputMode(job, OUTMODE_HPGL);
    WriteLiteral(job, "WU0LT0,10,1;LTPW0");
    WriteLiteral(job, "TR0CF2");
    if (job->IsColor()) WriteLiteral(job, "PC0,0,0,0SP0");
    SetHPGLLineCap(job, job->docLineCap);
    SetHPGLLineJoin(job, job->docLineJoin);
    SetHPGLMiterLimit(job, job->docMiterLimit);
    // Labels end with the byte 3.
    WriteFormatted(job, "LO21DT%c,1", 0x03);
    WriteLiteral(job, "PP1");
    SetOutputMode(job, OUTMODE_PCL);
}

void PDL_WriteDocHeader(_UMPDDATA* job) {
    if (!job || !job->devmode) return;
    const DRIVERDEVMODE* dm = job->devmode;
    const bool colour = job->IsColor();
    WritePDLEnterPCL(job);
    PCL5_WriteReset(job);
    if (job->gs.outputMode != OUTMODE_PCL) SetOutputMode(job, OUTMODE_PCL);
    if (colour) {
        if (vn::job::DRVCC_AllObjectsGrayscale(job)) WriteMonoPrint(job);
        WriteColorCID24(job);
    }
    PCL5_WriteUnitsOfMeasure(job, dm->dm.dmPrintQuality);
    PCL5_WriteResolution(job, RasterResolution(dm->dm.dmPrintQuality));
    if (colour) WriteRenderAlgorithm(job, 7);
    WriteDeleteAllFonts(job);
    if (colour) vn::job::DRVCC_Initialize(job);
    PCL5_WriteHPGLDefaults(job);
    WriteNumberOfCopies(job, PDL_CollatedCopies(job) ? 1 : dm->dm.dmCopies);
}

// ---------------------------------------------------------------------------
// Page, sub-page and footers

void PDL_ForcePCL(_UMPDDATA* job) {
    SetOutputMode(job, OUTMODE_UNKNOWN);
    SetOutputMode(job, OUTMODE_PCL);
}

void PCL5_PageSelect(_UMPDDATA* job, const PaperSelInfo* sel) {
    const PaperFormat& frame = FrameFormat(job);
    LONG lpi = 0, lines = 0;
    PCL5_TopMarginSelect(frame.marginY, &lpi, &lines);
    const LONG orientation = sel->v[PSI_Orientation];
    const LONG o = PCL5_OrientationSelect(job, orientation);
    const LONG code = GetPaperSelect(job->devmode, sel->v[PSI_PaperIndex], nullptr, 0);
    // A paper without a select code gets no page select at all.
    if (code == -1) return;

    PaperSelInfo& current = job->currentSel;
    if (sel->v[PSI_PaperId] != current.v[PSI_PaperId]) {
        WritePageSelect(job, code, o, lpi, lines);
        current.v[PSI_PaperId] = sel->v[PSI_PaperId];
        current.v[PSI_Orientation] = orientation;
    } else if (orientation != current.v[PSI_Orientation]) {
        WritePageOrientation(job, o, lpi, lines);
        current.v[PSI_Orientation] = orientation;
    }
    if (sel->v[PSI_Duplex] != current.v[PSI_Duplex]) {
        const LONG duplex = PCL5_DuplexCode(sel->v[PSI_Duplex]);
        if (duplex >= 0) WriteSimplexDuplex(job, duplex);
        current.v[PSI_Duplex] = sel->v[PSI_Duplex];
    }
    WritePrintDirection(job, 0);
    WritePictureFrame(job, frame.printableWidth, frame.printableLength);
    current.v[PSI_PaperWidth] = sel->v[PSI_PaperWidth];
    current.v[PSI_PaperLength] = sel->v[PSI_PaperLength];
}

BOOL PCL5_WriteOutputBinSelect(_UMPDDATA* job, LONG bin) { return WriteFormatted(job, "\x1b&l%dG", bin); }
BOOL PCL5_WritePaperTraySelect(_UMPDDATA* job, LONG tray) { return WriteFormatted(job, "\x1b&l%dH", tray); }

void PCL5_TraySelect(_UMPDDATA* job, const PaperSelInfo* sel) {
    const LONG tray = sel->v[PSI_TraySelect];
    if (tray == job->currentSel.v[PSI_TraySelect]) return;
    PCL5_WritePaperTraySelect(job, tray == -1 ? 1 : tray);
}

void PCL5_MediaSelect(_UMPDDATA* job) {
    const LONG media = GetMediaSelect(job->devmode);
    if (media >= 0) WriteFormatted(job, "\x1b&l%dM", media);
}

void PCL5_InitHPGLScale(_UMPDDATA* job) {
    ClearHPGLScale(job);
    const PaperFormat& frame = FrameFormat(job);
    // Input points in plotter units (1016 per inch): y grows down the page.
    WriteFormatted(job, "IP0,%d,%d,0;", Scale(frame.printableLength, 1016, 720),
                   Scale(frame.printableWidth, 1016, 720));
}

void PCL5_WriteHPGLPageHeader(_UMPDDATA* job) {
    if (job->gs.outputMode != OUTMODE_HPGL) SetOutputMode(job, OUTMODE_HPGL);
    ClearHPGLClipping(job);
    PCL5_InitHPGLScale(job);
    SetOutputMode(job, OUTMODE_PCL);
}

void PDL_SendPageHeader(_UMPDDATA* job, const PaperSelInfo* sel) {
    if (!job || !job->devmode || !sel) return;
    const LONG d = sel->v[PSI_Duplex] > 1 ? 2 : 1;
    const bool back = (job->subPageCounter / PDL_PagesPerSheet(job)) % d == 1;
    if (job->SortWord() != 0) {
        // Every sheet of a sorted job stands alone; the back of a duplex
        // sheet repeats neither paper, duplex nor tray.
        SetPaperInfoToUnknown(&job->currentSel);
        if (back) {
            job->currentSel.v[PSI_PaperId] = sel->v[PSI_PaperId];
            job->currentSel.v[PSI_Duplex] = sel->v[PSI_Duplex];
            job->currentSel.v[PSI_TraySelect] = sel->v[PSI_TraySelect];
        }
    }
    PDL_ForcePCL(job);
    PCL5_PageSelect(job, sel);
    // A printer without output bins in its PDD is sent no bin command: the
    // code 0 its missing value reads as is no bin, and the printer keeps its
    // own default.
    if (GetDstTrayCount(job->devmode) > 0) PCL5_WriteOutputBinSelect(job, sel->v[PSI_BinSelect]);
    PCL5_TraySelect(job, sel);
    // Without it a media type chosen for the document reached no page. It
    // goes where a sheet starts: on the back of a duplex sheet a stock
    // command can make the printer start a new sheet.
    if (!back) PCL5_MediaSelect(job);
    WritePresentation(job, 0);
    if (!PDL_NupOn(job)) PCL5_WriteHPGLPageHeader(job);
}

BOOL PDL_WritePageType(_UMPDDATA* job, LONG code) {
    if (!job || !job->devmode) return FALSE;
    if (code <= 0) return TRUE;
    if (code > 13) code = 14;
    char key[256] = {};
    if (!GetInsertionKey(job->devmode, key, sizeof key) || key[0] == 0) std::strcpy(key, "Insertion");
    char value[256] = {};
    if (!GetInsertionCode(job->devmode, static_cast<int>(code), value, sizeof value) || value[0] == 0)
        std::strcpy(value, "NormalPage");
    char text[600];
    const int n = std::snprintf(text, sizeof text, "VNOPAGESET %s=%s", key, value);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return FALSE;
    return WriteAlphaNumericIDPageSet(job, n + 1, text);
}

void PDL_SendPageFooter(_UMPDDATA* job, LONG) {
    PDL_ForcePCL(job);
    WriteFF(job);
}

void PDL_NupOrigin(const _UMPDDATA* job, LONG* x, LONG* y) {
    if (x) *x = job->layout.centerOffsetX;
    if (y) *y = job->layout.centerOffsetY;
}

void PDL_WriteSubPageHeader(_UMPDDATA* job) {
    if (!PDL_NupOn(job) || !job->devmode) return;
    PDL_ForcePCL(job);
    const LONG x = job->layout.cellOriginX;
    const LONG y = job->layout.cellOriginY;
    if (Recording(job)) {
        PCL5_WriteOffsetOrigin(job, x, y);
    } else {
        LONG ox = 0, oy = 0;
        PDL_NupOrigin(job, &ox, &oy);
        PDL_NupOffsetRegist(job, x, y, job->devmode->dm.dmOrientation, ox, oy, job->subPageCounter);
    }
    PCL5_WriteHPGLPageHeader(job);
}

void PDL_WriteSubPageFooter(_UMPDDATA* job) { PDL_ForcePCL(job); }

void PDL_WriteDocFooter(_UMPDDATA* job) {
    WriteDeleteAllFonts(job);
    PCL5_WriteReset(job);
    PCL5_WriteEndJob(job);
}

void PDL_WriteJobFooter(_UMPDDATA* job, LONG flag) {
    if (flag) PCL5_WriteEndJob(job);
}

void PCL5_CheckMixOrientPrinting(_UMPDDATA* job, LONG orientation, LONG* dx, LONG* dy) {
    LayoutRecord& layout = job->layout;
    const LONG selOrientation = layout.sel.v[PSI_Orientation];
    layout.turned = orientation != selOrientation ? 1 : 0;
    if (!layout.turned) return;
    const LONG a = *dx, b = *dy;
    const bool kept = layout.orientationKept != 0;
    if ((selOrientation == 2 && !kept) || (selOrientation != 2 && kept)) {
        *dx = Clamp(-static_cast<long long>(b));
        *dy = a;
    } else {
        *dx = b;
        *dy = Clamp(-static_cast<long long>(a));
    }
}

void PCL5_CheckDuplexPrinting(_UMPDDATA* job, LONG subPage, LONG* dx, LONG* dy) {
    const LONG d = job->layout.sel.v[PSI_Duplex];
    const LONG side = (subPage / PDL_PagesPerSheet(job)) % (d > 1 ? 2 : 1);
    if (side != 1) return;
    if (d == 2) *dy = Clamp(-static_cast<long long>(*dy));
    if (d == 3) *dx = Clamp(-static_cast<long long>(*dx));
}

void PCL5_CheckReversePrinting(_UMPDDATA* job, LONG* dx, LONG* dy) {
    if (!job->devmode || !(job->devmode->bOrientation & DMORIENT_ROTATED)) return;
    *dx = Clamp(-static_cast<long long>(*dx));
    *dy = Clamp(-static_cast<long long>(*dy));
}

BOOL PCL5_WriteLeftOffsetRegistration(_UMPDDATA* job, LONG dx) { return WriteFormatted(job, "\x1b&l%dU", dx); }
BOOL PCL5_WriteTopOffsetRegistration(_UMPDDATA* job, LONG dy) { return WriteFormatted(job, "\x1b&l%dZ", dy); }

void PCL5_WriteOffsetRegist(_UMPDDATA* job, LONG dx, LONG dy) {
    PDL_ForcePCL(job);
    PCL5_WriteLeftOffsetRegistration(job, dx);
    PCL5_WriteTopOffsetRegistration(job, dy);
}

void PDL_NupOffsetRegist(_UMPDDATA* job, LONG x, LONG y, LONG orientation, LONG originX, LONG originY,
                         LONG subPage) {
    if (!PDL_NupOn(job) || !job->devmode) return;
    const DRIVERDEVMODE* dm = job->devmode;
    // Device dots to decipoints (1/720 inch).
    const LONG xdpi = dm->dm.dmPrintQuality;
    const LONG ydpi = dm->dm.dmYResolution;
    LONG dx = xdpi > 0 ? Clamp((static_cast<long long>(x) - originX) * 720 / xdpi) : 0;
    LONG dy = ydpi > 0 ? Clamp((static_cast<long long>(y) - originY) * 720 / ydpi) : 0;
    if ((orientation == 1) != (job->layout.orientationKept != 0)) {
        const LONG t = dx;
        dx = dy;
        dy = Clamp(-static_cast<long long>(t));
    }
    PCL5_CheckMixOrientPrinting(job, orientation, &dx, &dy);
    PCL5_CheckDuplexPrinting(job, subPage, &dx, &dy);
    PCL5_CheckReversePrinting(job, &dx, &dy);
    PCL5_WriteOffsetRegist(job, dx, dy);
}
