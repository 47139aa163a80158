// Watermark settings: the one watermark a job may carry (text, TrueType
// face, size, angle, weight, colour and offset from the page centre),
// fetched once per job from the plug-in or else from a watermark INI file,
// and the commands that set and restore the drawing colour around it.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

constexpr int WM_FACE_CHARS = 32;  // a face name holds at most 32 characters
constexpr int WM_TEXT_CHARS = 50;  // a watermark text at most 50

// One watermark's settings. An ordinary in-memory record: it is neither
// stored nor sent.
struct WatermarkInfo {
    LONG xOffset;     // text centre from the printable area's centre, 1/720 inch
    LONG yOffset;     // the same downwards
    LONG thirdField;  // read from an INI line, not used
    LONG hue;         // degrees (INI only)
    LONG saturation;  // INI percentage offset: (value + 50) / 100
    LONG lightness;   // the same
    LONG red;         // 0-255
    LONG green;
    LONG blue;
    LONG angle;       // tenths of a degree counter-clockwise
    LONG weight;      // 100-900
    BYTE italic;      // 0 upright
    LONG size;        // points
    WCHAR face[WM_FACE_CHARS + 1];
    WCHAR text[WM_TEXT_CHARS + 1];
};

// The job library's watermark record and the plug-in's flags word (bit 0:
// draw opaque), both process-wide.
extern WatermarkInfo WM;
extern DWORD WMFlags;

// An INI file's watermarks: the count and the handle of count records.
struct WatermarkList {
    LONG count;
    HGLOBAL entries;
};
static_assert(sizeof(WatermarkList) == 8);

// Settings of the devmode's watermark (1-based index at devmode offset 380;
// 0 none): from the plug-in, which wins when it answers, else from the INI
// source. 1 with the record filled, else 0. A NULL argument or index 0
// changes nothing. The record is cleared and the flags word set to 0 first.
// Control characters in the text become spaces, once, so that the font
// download and the drawing see the same text.
LONG GetWaterMarkInfo(const DRIVERDEVMODE* devmode, WatermarkInfo* record, DWORD* flags);
// The INI source: entry index - 1 of the INI list, with red, green and blue
// made from its hue, saturation and lightness, and its angle and size
// clamped as the plug-in's are. 1 or 0.
LONG OLD_GetWaterMarkInfo(const DRIVERDEVMODE* devmode, WatermarkInfo* record);

// The watermark list of the devmode's printer: the INI named after its PDD
// in the Windows directory when it has a "Watermarks" section, else
// "VNWMARK.INI" there; a file that cannot be opened for reading and writing
// is passed over. Its section "Watermarks",
// every key in the file's order, each value that parses one entry. NULL
// when there is no file or no entry. Freed with FreeWaterMarks.
HGLOBAL ReadWaterMarks(const DRIVERDEVMODE* devmode);
void FreeWaterMarks(HGLOBAL list);
// The INI name of a printer: its PDD's file name without directory and
// extension, plus ".INI", into buffer (size characters). FALSE when the
// printer cannot be opened, its PDD path read, or the name does not fit.
BOOL GetINIFromPDD(LPCWSTR printerName, LPWSTR buffer, DWORD size);
// The Windows directory joined with a file name (no separator added when
// the name starts with one) into out (size characters); FALSE, with out
// empty, when it does not fit.
BOOL MakeWinFileName(LPCWSTR fileName, LPWSTR out, DWORD size);
// Characters MakeWinFileName needs at most: the Windows directory's 400,
// a separator and a 260-character name.
constexpr DWORD WM_WINFILE_CHARS = 400 + 1 + 260;
// Whether the file opens for reading and writing (a read-only file does not).
BOOL FileExists(LPCWSTR path);
// Parses the "key=value" lines of a "Watermarks" section (NUL-separated,
// `length` characters, ended by an empty line) into the list, one entry per
// key whose value parses, in the lines' order. Keys beyond a list of 2000
// characters are ignored; a key that comes again reads its first line's
// value. The number of entries.
LONG ReadKeyEntries(LPCWSTR lines, size_t length, HGLOBAL list);
// One INI value: 12 comma-separated fields (runs of commas are one
// separator): x, y, third, hue, saturation, lightness, angle, weight,
// italic (low byte), size, face (1-32 characters), text (1-50). The ten
// numbers read as leading decimal digits. TRUE with out filled (its colour
// left as it was); FALSE for a missing field or a face or text of a wrong
// length.
BOOL ParseWaterMarks(LPCWSTR line, WatermarkInfo* out = &WM);

// Red, green and blue, 0-255, from hue in degrees and saturation and
// lightness as fractions.
void hsl_to_rgb(double hue, double saturation, double lightness, LONG* red, LONG* green, LONG* blue);
double rgbvalue(double m1, double m2, double hue);

// The drawing colour of a monochrome job: white and black select pen 0 and
// 1 with no fill (result 0); any other colour downloads the gray pattern of
// its gray level and fills with it (result 1, also when the gray brush
// cannot be made or the job has no transfer tables, which writes nothing).
LONG SetWaterMarkColor(_UMPDDATA* job, DWORD color);
// Restores the drawing state after a watermark: the fill type on a
// monochrome job; pen 1's colour, the selected pen and the colour palette of
// the current object type on a colour job.
void ResetWaterMarkColor(_UMPDDATA* job);

}  // namespace vn::job
