// Arbitrary bytes as the "DLFonts" and "TTSubstTable" printer-data values:
// every lookup stays inside the value, and every name it gives is
// terminated within its row and its limit.
//
// Input: byte 0 the mode (low two bits) and style mask (high six bits),
// byte 1 the face length L (taken modulo 48), then L UTF-16 units of the
// face, then the value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/drvlib.h"
#include "settings/prndata.h"
#include "vnplat/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int mode = data[0] & 3;
    const int mask = data[0] >> 2;
    const size_t faceLen = data[1] % 48;
    if (size < 2 + 2 * faceLen) return 0;
    std::vector<WCHAR> face(faceLen + 1, 0);
    std::memcpy(face.data(), data + 2, 2 * faceLen);
    const size_t off = 2 + 2 * faceLen;
    const DWORD bytes = static_cast<DWORD>(size - off);
    // The value in a buffer of exactly its size (rounded up to whole
    // characters), so that a read past it is a read past the allocation.
    std::vector<WCHAR> table((bytes + 1) / 2);
    if (bytes) std::memcpy(table.data(), data + off, bytes);
    const WCHAR* begin = table.data();
    const WCHAR* end = begin + table.size();

    const size_t live = VnGlobalLiveCount();
    LPVOID r = FindDLFont(table.data(), mode, face.data(), mask, bytes);
    if (r) {
        if (mode <= 1) {
            auto* p = static_cast<const WCHAR*>(r);
            if (p < begin || p >= end) std::abort();
            const size_t rowStart = static_cast<size_t>(p - begin) / kDLFontRowChars * kDLFontRowChars;
            size_t i = static_cast<size_t>(p - begin);
            while (i < rowStart + kDLFontRowChars && begin[i]) ++i;
            if (i == rowStart + kDLFontRowChars) std::abort();  // not terminated within its row
        } else if (mode == 3) {
            auto* name = static_cast<const WCHAR*>(r);
            size_t n = 0;
            while (n < kDLFontFaceChars && name[n]) ++n;
            if (n == kDLFontFaceChars) std::abort();
        }
        if (mode >= 2) DRVLIB_FreeBuffer(r);
    }
    if (VnGlobalLiveCount() != live) std::abort();

    // The same bytes as a substitution table.
    std::vector<WCHAR> subst((bytes + 1) / 2);
    if (bytes) std::memcpy(subst.data(), data + off, bytes);
    if (LPCWSTR dev = FindTrueTypeSubst(subst.data(), bytes, face.data())) {
        const WCHAR* sb = subst.data();
        if (dev < sb || dev + kSubstFaceChars > sb + subst.size()) std::abort();
        size_t n = 0;
        while (n < kSubstFaceChars && dev[n]) ++n;
        if (n == kSubstFaceChars) std::abort();
    }
    return 0;
}
