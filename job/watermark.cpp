// Watermark settings: the fetch from the plug-in or the INI source, the
// colour from hue, saturation and lightness, and the drawing colour
// commands around the watermark.
#include "job/watermark.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/pcl/brush.h"
#include "graphics/pcl/setters.h"
#include "job/umpd.h"
#include "settings/oemwrap.h"
#include "vnplat/memory.h"

namespace vn::job {

WatermarkInfo WM{};
DWORD WMFlags = 0;

namespace {

constexpr int kFaceBufferChars = 65;

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The text goes into an HP-GL/2 label: a control character (the label
// terminator ETX, escape) would end the label and start commands.
void ReplaceControlCharacters(WCHAR* text) {
    for (; *text; ++text)
        if (*text < 0x20 || (*text >= 0x7F && *text <= 0x9F)) *text = u' ';
}

BOOL Send(_UMPDDATA* job, const char* text) { return job->Write(text, static_cast<LONG>(std::strlen(text))); }

}  // namespace

double rgbvalue(double m1, double m2, double hue) {
    // The same as subtracting or adding whole turns one at a time, without
    // a loop as long as the hue is large.
    if (hue > 360) {
        hue = std::fmod(hue, 360.0);
        if (hue == 0) hue = 360;
    }
    if (hue < 0) {
        hue = std::fmod(hue, 360.0);
        if (hue < 0) hue += 360;
    }
    if (hue < 60) return m1 + (m2 - m1) * hue / 60;
    if (hue < 180) return m2;
    if (hue < 240) return m1 + (m2 - m1) * (240 - hue) / 60;
    return m1;
}

void hsl_to_rgb(double hue, double saturation, double lightness, LONG* red, LONG* green, LONG* blue) {
    const double l = lightness > 0.87 ? 0.87 : lightness;
    const double s = saturation;
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    double rgb[3];
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = l;
    } else {
        rgb[0] = rgbvalue(m1, m2, hue + 120);
        rgb[1] = rgbvalue(m1, m2, hue);
        rgb[2] = rgbvalue(m1, m2, hue - 120);
    }
    // Fields outside the range the formula expects give components outside
    // 0-255, which would spill into the neighbouring bytes of a packed
    // colour.
    LONG* out[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        double v = std::trunc(rgb[i] * 255);
        if (!(v >= 0)) v = 0;  // also NaN
        if (v > 255) v = 255;
        if (out[i]) *out[i] = static_cast<LONG>(v);
    }
}

LONG OLD_GetWaterMarkInfo(const DRIVERDEVMODE* devmode, WatermarkInfo* record) {
    if (!devmode || !record || devmode->wWatermarkIndex == 0) return 0;
    HGLOBAL listMem = ReadWaterMarks(devmode);
    if (!listMem) return 0;
    LONG result = 0;
    const auto* list = static_cast<const WatermarkList*>(GlobalLock(listMem));
    const LONG index = devmode->wWatermarkIndex;
    if (list && index <= list->count) {
        if (const auto* e = static_cast<const WatermarkInfo*>(GlobalLock(list->entries))) {
            *record = e[index - 1];
            GlobalUnlock(list->entries);
            hsl_to_rgb(record->hue, (record->saturation + 50.0) / 100.0, (record->lightness + 50.0) / 100.0,
                       &record->red, &record->green, &record->blue);
            // The printer takes the same sizes and angles from a file as
            // from the plug-in: a size of 0, a negative one or one of 2^31
            // would reach the font selection as it stands.
            record->angle = Clamp(record->angle, 0, 3599);
            record->size = Clamp(record->size, 6, 999);
            result = 1;
        }
    }
    if (list) GlobalUnlock(listMem);
    FreeWaterMarks(listMem);
    return result;
}

LONG GetWaterMarkInfo(const DRIVERDEVMODE* devmode, WatermarkInfo* record, DWORD* flags) {
    if (!devmode || !record || !flags || devmode->wWatermarkIndex == 0) return 0;
    *record = WatermarkInfo{};
    *flags = 0;
    // Both buffers have room beyond what is kept, so that a plug-in that
    // writes a longer text than the record holds does not overrun it; the
    // kept characters are copied below.
    WCHAR face[kFaceBufferChars] = {};
    WCHAR text[kFaceBufferChars] = {};
    DWORD style = 0;
    LONG weight = 0;
    const LONG answered =
        OEMGetWmarkParams(const_cast<DRIVERDEVMODE*>(devmode), devmode->wWatermarkIndex, text, face, &style, &weight,
                          &record->size, &record->angle, &record->red, &record->green, &record->blue,
                          &record->xOffset, &record->yOffset, flags);
    LONG result = 0;
    if (answered) {
        record->italic = (style & 1) ? 255 : 0;
        record->weight = weight == -1 ? ((style & 2) ? 700 : 400) : weight;
        face[kFaceBufferChars - 1] = 0;
        text[kFaceBufferChars - 1] = 0;
        std::memcpy(record->face, face, WM_FACE_CHARS * sizeof(WCHAR));
        record->face[WM_FACE_CHARS] = 0;
        std::memcpy(record->text, text, WM_TEXT_CHARS * sizeof(WCHAR));
        record->text[WM_TEXT_CHARS] = 0;
        record->angle = Clamp(record->angle, 0, 3599);
        record->size = Clamp(record->size, 6, 999);
        record->red = Clamp(record->red, 0, 255);
        record->green = Clamp(record->green, 0, 255);
        record->blue = Clamp(record->blue, 0, 255);
        result = 1;
    } else {
        *record = WatermarkInfo{};
        result = OLD_GetWaterMarkInfo(devmode, record);
        if (!result) *record = WatermarkInfo{};
    }
    if (result) ReplaceControlCharacters(record->text);
    return result;
}

LONG SetWaterMarkColor(_UMPDDATA* job, DWORD color) {
    if (!job) return 1;
    const DWORD rgb = color & 0x00FFFFFF;
    if (rgb == 0x00FFFFFF) {
        Send(job, "FTSP0");
        return 0;
    }
    if (rgb == 0) {
        Send(job, "FTSP1");
        return 0;
    }
    job->gs.lastPatternId = 0;
    // A job whose tables could not be made has no gray level: nothing is
    // written, as when the brush cannot be made.
    if (!job->xfer[0] || !job->xfer[1] || !job->xfer[2]) return 1;
    const LONG gray = job->xfer[0][rgb & 0xFF] + job->xfer[1][(rgb >> 8) & 0xFF] + job->xfer[2][(rgb >> 16) & 0xFF];
    GrayBrush* brush = CreateGrayBrush(job, gray);
    if (!brush) return 1;
    PCLWritePattern(job, brush);
    DestroyGrayBrush(brush);
    if (job->gs.outputMode != OUTMODE_HPGL) SetOutputMode(job, OUTMODE_HPGL);
    Send(job, "FT22,2SP1");
    return 1;
}

void ResetWaterMarkColor(_UMPDDATA* job) {
    if (!job) return;
    if (!job->IsColor()) {
        Send(job, "FT");
        job->gs.lastPatternId = 0;
        return;
    }
    char command[48];
    const DWORD pen1 = job->gs.penColor[1];
    if (pen1 != 0xFFFFFFFF) {
        std::snprintf(command, sizeof command, "PC1,%u,%u,%u", pen1 & 0xFF, (pen1 >> 8) & 0xFF, (pen1 >> 16) & 0xFF);
        Send(job, command);
    }
    if (job->gs.pen > 0) {
        std::snprintf(command, sizeof command, "SP%d", job->gs.pen);
        Send(job, command);
    } else {
        Send(job, "SP");
    }
    // Object type 9 (vector graphics) is what the watermark drew with, and
    // with none selected (255) there is no palette to select again.
    const BYTE type = job->gs.ccObjectType;
    if (type < 9) {
        if (job->gs.outputMode != OUTMODE_PCL) SetOutputMode(job, OUTMODE_PCL);
        std::snprintf(command, sizeof command, "\x1b&p%dS", type);
        Send(job, command);
    }
}

}  // namespace vn::job
