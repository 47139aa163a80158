// Gray transfer tables: computing, writing and reading them.
#include "settings/xfer.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "config/drvlib.h"
#include "settings/prndata.h"
#include "vnplat/files.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// Turns a devmode's gamma or lightness into three byte tables and moves them to and from a
// 768-byte block in printer data or in a file. UpdateXferArrays drives the writing side: it starts
// from the default tables, lets ApplyGamma or ApplyLightness refill them, stores them through
// WriteXferTable and frees them. The compute functions own the tables through BYTE** and may
// replace them, while the read and write functions take plain pointers to 256-byte tables the
// caller has allocated. Both storage forms share the order red, green, blue, so writer and reader
// must change together.
constexpr double kWeightR = 0.3001;
constexpr double kWeightG = 0.59001;
constexpr double kWeightB = 0.11;
const WCHAR kXferValue[] = u"XFerArrays";

// GHND gives a movable, zeroed block, so it must be locked to get a pointer. Only that pointer is
// kept, and the block stays locked until FreeTable.
BYTE* NewTable() {
    HGLOBAL h = GlobalAlloc(GHND, kXferTableSize);
    if (!h) return nullptr;
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    if (!p) GlobalFree(h);
    return p;
}

void FreeTable(BYTE** t) {
    if (!t || !*t) return;
    // The handle was not kept, so it is recovered from the locked pointer; clearing the pointer
    // afterwards makes a second call do nothing.
    HGLOBAL h = GlobalHandle(*t);
    if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
    *t = nullptr;
}

// Rounds halves up and clamps to 0 ... 255 before the cast, which would be undefined for a value
// outside BYTE's range.
BYTE Round(double v) {
    const double f = std::floor(v + 0.5);
    if (f <= 0) return 0;
    return f >= 255 ? 255 : static_cast<BYTE>(f);
}

// Each primary gets its weighted share of the level, rounded by itself. Level 64 gives 19 + 38 + 7
// = 64.
void FillWeighted(BYTE* r, BYTE* g, BYTE* b, const double* level) {
    for (DWORD i = 0; i < kXferTableSize; ++i) {
        r[i] = Round(level[i] * kWeightR);
        g[i] = Round(level[i] * kWeightG);
        b[i] = Round(level[i] * kWeightB);
    }
}

BOOL EnsureTables(BYTE** r, BYTE** g, BYTE** b) {
    if (!r || !g || !b) return FALSE;
    // A complete set is reused, since the callers overwrite every entry; a partial set is freed
    // and allocated anew by DefaultXfers.
    if (*r && *g && *b) return TRUE;
    return DefaultXfers(r, g, b);
}

// The three tables of a stored block: red, green and blue one after the
// other.
void SplitXferBlock(const BYTE* block, BYTE* r, BYTE* g, BYTE* b) {
    std::memcpy(r, block, kXferTableSize);
    std::memcpy(g, block + kXferTableSize, kXferTableSize);
    std::memcpy(b, block + 2 * kXferTableSize, kXferTableSize);
}

}  // namespace

BOOL AllocXfers(BYTE** r, BYTE** g, BYTE** b) {
    if (!r || !g || !b) return FALSE;
    // The pointers must be null or come from NewTable on entry, because whatever they hold is
    // freed here.
    FreeXfers(r, g, b);
    *r = NewTable();
    *g = NewTable();
    *b = NewTable();
    if (*r && *g && *b) return TRUE;
    FreeXfers(r, g, b);
    return FALSE;
}

void FreeXfers(BYTE** r, BYTE** g, BYTE** b) {
    FreeTable(r);
    FreeTable(g);
    FreeTable(b);
}

BOOL DefaultXfers(BYTE** r, BYTE** g, BYTE** b) {
    if (!AllocXfers(r, g, b)) return FALSE;
    double level[kXferTableSize];
    for (DWORD i = 0; i < kXferTableSize; ++i) level[i] = i;
    FillWeighted(*r, *g, *b, level);
    return TRUE;
}

BOOL ApplyGamma(double gamma, BYTE** r, BYTE** g, BYTE** b) {
    // This path reallocates the tables, so copies of the old pointers are no longer valid after
    // the call.
    if (gamma <= 1.0) return DefaultXfers(r, g, b);
    if (gamma > 4.0) gamma = 4.0;
    if (!EnsureTables(r, g, b)) return FALSE;
    double level[kXferTableSize];
    // Gamma above 1 raises the middle levels and leaves 0 and 255 in place: with gamma 2.0, level
    // 64 becomes about 127.75, stored as 38 + 75 + 14 = 127.
    for (DWORD i = 0; i < kXferTableSize; ++i) level[i] = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
    FillWeighted(*r, *g, *b, level);
    return TRUE;
}

BOOL ApplyLightness(LONG delta, BYTE** r, BYTE** g, BYTE** b) {
    if (delta == 0) return DefaultXfers(r, g, b);
    if (delta < -100) delta = -100;
    if (delta > 100) delta = 100;
    if (!EnsureTables(r, g, b)) return FALSE;
    // The full range of delta shifts the gray level by half the scale, 127.5. The shift is split
    // by the weights: delta 20 gives s = 25.5, so black becomes 8 + 15 + 3 = 26.
    const float s = static_cast<float>(delta) / 200.0f * 255.0f;
    const float off[3] = {static_cast<float>(kWeightR * s), static_cast<float>(kWeightG * s),
                          static_cast<float>(kWeightB * s)};
    const double weight[3] = {kWeightR, kWeightG, kWeightB};
    // Caps that keep white at 77 + 150 + 28 = 255 when lightening.
    const float cap[3] = {76.5255f, 150.45255f, 28.05f};
    BYTE* tables[3] = {*r, *g, *b};
    for (int t = 0; t < 3; ++t) {
        for (DWORD i = 0; i < kXferTableSize; ++i) {
            double v = i * weight[t] + off[t];
            // Only a positive shift can pass the cap; a negative one instead pushes the low
            // entries below zero, which the next line turns into 0.
            if (delta > 0 && v > cap[t]) v = cap[t];
            tables[t][i] = v > 0 ? Round(v) : 0;
        }
    }
    return TRUE;
}

BOOL XFER_ReadRegistry(HANDLE printer, BYTE* r, BYTE* g, BYTE* b) {
    if (!r || !g || !b) return FALSE;
    DWORD size = 0;
    LPBYTE data = DRVLIB_GetPrinterData(printer, kXferValue, nullptr, &size);
    if (!data) return FALSE;
    // A longer value is accepted and only its first 768 bytes are used; a shorter one leaves the
    // caller's tables untouched.
    const BOOL ok = size >= kXferBlockSize;
    if (ok) SplitXferBlock(data, r, g, b);
    DRVLIB_FreeBuffer(data);
    return ok;
}

BOOL XFER_WriteRegistry(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b) {
    if (!r || !g || !b) return FALSE;
    BYTE block[kXferBlockSize];
    std::memcpy(block, r, kXferTableSize);
    std::memcpy(block + kXferTableSize, g, kXferTableSize);
    std::memcpy(block + 2 * kXferTableSize, b, kXferTableSize);
    return DRVLIB_SetPrinterData(printer, kXferValue, REG_BINARY, block, kXferBlockSize) == 0;
}

BOOL MakeXferTableName(LPCSTR name, LPSTR output, DWORD size) {
    if (!name || !output) return FALSE;
    const size_t n = std::strlen(name);
    if (n < 3) return FALSE;
    // A data file already named "...xfr" keeps its name and gets ".xfr"
    // appended: otherwise it would be its own table file, and writing the
    // tables would overwrite it.
    const bool append = std::tolower(static_cast<unsigned char>(name[n - 3])) == 'x' &&
                        std::tolower(static_cast<unsigned char>(name[n - 2])) == 'f' &&
                        std::tolower(static_cast<unsigned char>(name[n - 1])) == 'r';
    // Counts the terminator: "a.pdd" needs 6 characters for "a.xfr", while "a.xfr" needs 10 for
    // "a.xfr.xfr".
    const size_t needed = n + (append ? 4 : 0) + 1;
    if (needed > size) return FALSE;
    std::memcpy(output, name, n);
    if (append) {
        std::memcpy(output + n, ".xfr", 4);
    } else {
        std::memcpy(output + n - 3, "xfr", 3);
    }
    output[needed - 1] = 0;
    return TRUE;
}

BOOL ReadXferFile(LPCWSTR fileName, BYTE* r, BYTE* g, BYTE* b) {
    if (!r || !g || !b) return FALSE;
    LPVOID view = nullptr, data = nullptr;
    DWORD size = 0;
    if (!MAPFILE(fileName, &view, &data, &size)) return FALSE;
    const BOOL ok = size >= kXferBlockSize;
    // The tables are copied out before the view is unmapped, as data points into it.
    if (ok) SplitXferBlock(static_cast<const BYTE*>(data), r, g, b);
    UnmapViewOfFile(view);
    return ok;
}

BOOL WriteXferFile(LPCWSTR fileName, const BYTE* r, const BYTE* g, const BYTE* b) {
    if (!fileName || !r || !g || !b) return FALSE;
    HANDLE f = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           0);
    if (f == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = TRUE;
    for (const BYTE* t : {r, g, b}) {
        DWORD written = 0;
        if (!WriteFile(f, t, kXferTableSize, &written, nullptr) || written != kXferTableSize) ok = FALSE;
    }
    CloseHandle(f);
    return ok;
}

// The path makes a round trip through ANSI because MakeXferTableName works on narrow strings.
// XFER_ReadFile derives its name the same way, which is how the reader finds this file.
BOOL XFER_WriteFile(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b) {
    WCHAR pdd[MAX_PATH] = {};
    if (!GetPrinterDriverDataFile(printer, pdd)) return FALSE;
    CHAR ansi[MAX_PATH] = {};
    CopyUnicode2Str(ansi, pdd, 0);
    if (lstrlenW(pdd) >= MAX_PATH) return FALSE;
    CHAR name[MAX_PATH] = {};
    if (!MakeXferTableName(ansi, name, MAX_PATH)) return FALSE;
    WCHAR wide[MAX_PATH] = {};
    strcpy2WChar(wide, name);
    return WriteXferFile(wide, r, g, b);
}

BOOL WriteXferTable(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b) {
    // The choice here follows the running platform, whereas ReadXferTable follows the devmode's
    // sPlatform; the tables are found again only if both lead to the same storage.
    const int platform = DRVLIB_GetWindowsVersion();
    if (platform == VN_PLATFORM_NT4 || platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP)
        return XFER_WriteRegistry(printer, r, g, b);
    return XFER_WriteFile(printer, r, g, b);
}

BOOL UpdateXferArrays(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    BYTE *r = nullptr, *g = nullptr, *b = nullptr;
    if (!DefaultXfers(&r, &g, &b)) return FALSE;
    BOOL ok = TRUE;
    SHORT gamma = 0;
    // Copied bytewise, so the field need not be aligned for a SHORT.
    std::memcpy(&gamma, reinterpret_cast<const BYTE*>(dm) + offsetof(DRIVERDEVMODE, color.sGamma), sizeof gamma);
    const BYTE lightness = ENV_CCRecord(dm, 0)->bLightness;
    // sGamma is in thousandths: 1800 means 1.8. Any nonzero value makes lightness ignored, even
    // 1000, which just gives the defaults. With gamma 0 and lightness 100 the default tables made
    // above are stored as they are.
    if (gamma != 0) ok = ApplyGamma(gamma / 1000.0, &r, &g, &b);
    else if (lightness != 100) ok = ApplyLightness(static_cast<LONG>(lightness) - 100, &r, &g, &b);
    if (ok) ok = WriteXferTable(dm->hPrinter, r, g, b);
    FreeXfers(&r, &g, &b);
    return ok;
}
