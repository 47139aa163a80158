// DrvEscape: the three escapes the driver answers. Input comes from the
// application, so every size is checked before a byte is read or written.
#include <cstring>

#include "graphics/ddi/ddientry.h"
#include "graphics/device/channel.h"

namespace {

constexpr ULONG kEscapeFailed = 0xFFFFFFFFu;  // -1
constexpr DWORD kMaxCopies = 999;

bool ReadDword(ULONG inSize, const void* in, DWORD* value) {
    if (in == nullptr || inSize < sizeof(DWORD)) return false;
    std::memcpy(value, in, sizeof(DWORD));
    return true;
}

}  // namespace

ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
    if (escape != QUERYESCSUPPORT && escape != SETCOPYCOUNT && escape != PASSTHROUGH) return 0;

    if (escape == QUERYESCSUPPORT) {
        DWORD queried = 0;
        if (!ReadDword(inSize, in, &queried)) return 0;
        if (queried == SETCOPYCOUNT) return kMaxCopies;
        return (queried == QUERYESCSUPPORT || queried == PASSTHROUGH) ? 1 : 0;
    }

    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return 0;

    if (escape == SETCOPYCOUNT) {
        DWORD copies = 0;
        if (!ReadDword(inSize, in, &copies)) return kEscapeFailed;
        if (copies > kMaxCopies) copies = kMaxCopies;
        if (copies < 1) copies = 1;
        pdev->devmode->dm.dmCopies = static_cast<SHORT>(copies);
        if (out != nullptr && outSize >= sizeof(DWORD)) {
            const DWORD stored = static_cast<DWORD>(pdev->devmode->dm.dmCopies);
            std::memcpy(out, &stored, sizeof(stored));
        }
        return 1;
    }

    // PASSTHROUGH: a WORD length, then that many bytes, all within the input.
    if (in == nullptr || inSize < sizeof(WORD)) return kEscapeFailed;
    WORD length = 0;
    std::memcpy(&length, in, sizeof(WORD));
    if (static_cast<ULONG>(length) + sizeof(WORD) > inSize) return kEscapeFailed;
    if (pdev->WriteFailed()) return length;
    const BYTE* bytes = static_cast<const BYTE*>(in) + sizeof(WORD);
    const bool written = DevWrite(pdev, bytes, length) != FALSE;
    // The application's bytes may leave the printer in either language and
    // its cursor anywhere: the next command re-enters its mode and places
    // the cursor in full rather than trusting what was cached before them.
    if (length != 0) {
        pdev->gs.outputMode = OUTMODE_UNKNOWN;
        pdev->gs.validBits &= ~(GSV_CURSOR_X | GSV_CURSOR_Y);
    }
    return written ? length : kEscapeFailed;
}
