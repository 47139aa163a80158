// Watermark drawing: the HP-GL/2 label of the watermark over the page.
#include "job/wmdraw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "job/jobsteps.h"
#include "job/umpd.h"
#include "job/watermark.h"
#include "job/wmfont.h"
#include "job/wmobjects.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

BOOL Send(_UMPDDATA* job, const char* text) { return job->Write(text, static_cast<LONG>(std::strlen(text))); }

// The offsets of a watermark come unclamped from an INI line, so resolution
// times offset can leave the 32-bit range: computed in 64 bits, clamped.
LONG Clamp32(long long v) {
    if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(v);
}

// Turns 1/720 inch into dots, truncated toward zero: at 600 dpi a length of 5760 (8 inches) gives
// 4800.
LONG Dots(LONG resolution, LONG length720) { return Clamp32(static_cast<long long>(resolution) * length720 / 720); }

// The text as label bytes: the first byte of each character's ANSI form.
// Control bytes become spaces, so that no byte of the text can end the label
// (ETX) and let the rest be read as commands.
std::string LabelBytes(const WCHAR* text) {
    std::string out;
    for (const WCHAR* p = text; *p && out.size() < WM_TEXT_CHARS; ++p) {
        char ansi[2] = {};
        // A character that does not convert is left out of the label.
        if (WideCharToMultiByte(CP_ACP, 0, p, 1, ansi, 2, nullptr, nullptr) < 1) continue;
        const unsigned char c = static_cast<unsigned char>(ansi[0]);
        // Tested as unsigned, because where char is signed the bytes from 0x80 up would be
        // negative and become spaces.
        out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
    }
    return out;
}

}  // namespace

// The sign is written apart from the number because the whole part is often 0 and would lose it:
// 120 degrees gives run -500 and rise 866, written as "DI-0.500,+0.866".
void WaterMarkDirection(LONG degrees, char* out, size_t size) {
    const double a = degrees * 6.2831855 / 360.0;
    const long run = static_cast<long>(std::cos(a) * 1000.0);
    const long rise = static_cast<long>(std::sin(a) * 1000.0);
    std::snprintf(out, size, "DI%c%ld.%03ld,%c%ld.%03ld", run >= 0 ? '+' : '-', std::labs(run) / 1000,
                  std::labs(run) % 1000, rise >= 0 ? '+' : '-', std::labs(rise) / 1000, std::labs(rise) % 1000);
}

LONG PCL5_DrawWaterMark(_UMPDDATA* job) {
    if (!job || !job->devmode) return 0;
    const DRIVERDEVMODE* dm = job->devmode;
    // Tenths become whole degrees and the rest is dropped: 455 gives 45.
    LONG angle = (WM.angle % 3600) / 10;
    LONG merge = 160;
    // This branch comes before the first-page test below, so that test does not apply to
    // object-stream jobs.
    if (job->ObjectStreamMode()) return HandleADSWaterMark(job);
    // The device record sent at a page's end has counted that page.
    if (job->pageCounter > 1 && dm->bWatermarkFirstPage) return 0;
    const std::string label = LabelBytes(WM.text);

    const LONG width = Dots(dm->dm.dmPrintQuality, job->paper.printableWidth);
    const LONG height = Dots(dm->dm.dmYResolution, job->paper.printableLength);
    // Half the printable width plus the offset in dots: at 600 dpi, a width of 4800 and an offset
    // of 72 give 2400 + 60 = 2460.
    LONG px = Clamp32(static_cast<long long>(width / 2) +
                      static_cast<long long>(dm->dm.dmPrintQuality) * WM.xOffset / 720);
    LONG py = Clamp32(static_cast<long long>(height / 2) +
                      static_cast<long long>(dm->dm.dmYResolution) * WM.yOffset / 720);
    const LONG turned = job->layout.turned;
    px = ScaleNupPosX(job, px, turned);
    py = ScaleNupPosY(job, py, turned);
    const bool nup = job->layout.pagesPerSheet >= 0;
    const bool rotated = nup && turned == 1;
    // On a turned sub-page the axes change places, so the label's angle has to turn with them. The
    // sum may pass 359, which sine and cosine accept.
    if (rotated) {
        std::swap(px, py);
        angle += job->layout.angle;
    }

    const BYTE saved = job->gs.outputMode;
    char command[96];
    // The palette escape is a PCL command, so PCL mode must come first. The cached ccObjectType
    // stays unchanged, because ResetWaterMarkColor reads it to select the earlier palette again.
    if (job->IsColor() && job->gs.ccObjectType != 9) {
        if (job->gs.outputMode != OUTMODE_PCL) SetOutputMode(job, OUTMODE_PCL);
        std::snprintf(command, sizeof command, "\x1b&p%dS", 9);
        Send(job, command);
    }
    if (job->gs.outputMode != OUTMODE_HPGL) SetOutputMode(job, OUTMODE_HPGL);
    if (WMFlags & 1) merge = 252;
    std::snprintf(command, sizeof command, "MC1,%d", static_cast<int>(merge));
    Send(job, command);
    if (job->IsColor()) {
        // Redefines pen 1 in the printer only; gs.penColor[1] keeps the job's colour, from which
        // ResetWaterMarkColor restores it.
        std::snprintf(command, sizeof command, "PC1,%d,%d,%dSP1FT", static_cast<int>(WM.red),
                      static_cast<int>(WM.green), static_cast<int>(WM.blue));
        Send(job, command);
    } else {
        // Red goes in the low byte, the order in which SetWaterMarkColor looks up its transfer
        // tables.
        SetWaterMarkColor(job, static_cast<DWORD>(WM.red & 0xFF) | static_cast<DWORD>(WM.green & 0xFF) << 8 |
                                   static_cast<DWORD>(WM.blue & 0xFF) << 16);
    }
    if (nup) {
        // The page's corners take the same scaling and swap as the label's position, so the window
        // clips the label to its own sub-page.
        LONG x0 = ScaleNupPosX(job, 0, turned), y0 = ScaleNupPosY(job, 0, turned);
        LONG x1 = ScaleNupPosX(job, width, turned), y1 = ScaleNupPosY(job, height, turned);
        if (rotated) {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        std::snprintf(command, sizeof command, "IW%d,%d,%d,%dPUPA%d,%d", static_cast<int>(x0),
                      static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(px),
                      static_cast<int>(py));
    } else {
        std::snprintf(command, sizeof command, "IWPUPA%d,%d", static_cast<int>(px), static_cast<int>(py));
    }
    Send(job, command);
    WaterMarkDirection(angle, command, sizeof command);
    Send(job, command);
    // WM.size was already scaled for N-up by PCL5_DownloadWaterMarkFont, which also has to have
    // sent the font selected here.
    std::snprintf(command, sizeof command, "SBSD4,%dFI%d", static_cast<int>(WM.size), static_cast<int>(WM_FONT_ID));
    Send(job, command);
    // LO5 centres the label on the current position, so px and py are the text's centre. After LB,
    // bytes print as text until ETX.
    Send(job, "LO5LB");
    job->Write(label.data(), static_cast<LONG>(label.size()));
    std::snprintf(command, sizeof command, "\x03;LO%dDI", 21);
    Send(job, command);
    if (nup) Send(job, "IW;");
    // This may switch to PCL for the palette, so the saved mode is compared and restored only
    // afterwards.
    ResetWaterMarkColor(job);
    if (job->gs.outputMode != saved) SetOutputMode(job, saved);
    return 1;
}

LONG DrawWaterMark(_UMPDDATA* job) {
    // LanguageOf ignores the object-stream bit, so those jobs also reach PCL5_DrawWaterMark, which
    // hands them on.
    switch (LanguageOf(job)) {
    case Language::Pcl5: return PCL5_DrawWaterMark(job);
    case Language::PclXl:
    case Language::PostScript: return 1;
    default: return 0;
    }
}

}  // namespace vn::job
