// Feeds arbitrary bytes as the lines of a watermark INI file's "Watermarks"
// section through the list reader and the colour and clamps of every entry
// the list holds. The bytes stay in memory: the file reader itself has its
// own target (ini_profile).
#include <cstdlib>
#include <string>

#include "job/watermark.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text in the ANSI code page, a line to each line break, as the profile
    // reader hands the section over.
    std::u16string lines = vn::FromAnsi(std::string(reinterpret_cast<const char*>(data), size));
    for (char16_t& c : lines)
        if (c == u'\n') c = 0;
    lines.push_back(0);
    lines.push_back(0);
    HGLOBAL list = GlobalAlloc(GHND, sizeof(vn::job::WatermarkList));
    if (!list) return 0;
    const LONG count = vn::job::ReadKeyEntries(lines.data(), lines.size(), list);
    const auto* l = static_cast<const vn::job::WatermarkList*>(GlobalLock(list));
    if (l->count != count) std::abort();
    if (count > 0) {
        const auto* e = static_cast<const vn::job::WatermarkInfo*>(GlobalLock(l->entries));
        for (LONG i = 0; i < count; ++i) {
            vn::job::WatermarkInfo w = e[i];
            if (!w.face[0] || !w.text[0] || w.face[vn::job::WM_FACE_CHARS] || w.text[vn::job::WM_TEXT_CHARS])
                std::abort();
            vn::job::hsl_to_rgb(w.hue, (w.saturation + 50.0) / 100.0, (w.lightness + 50.0) / 100.0, &w.red,
                                &w.green, &w.blue);
            if (w.red < 0 || w.red > 255 || w.green < 0 || w.green > 255 || w.blue < 0 || w.blue > 255)
                std::abort();
        }
        GlobalUnlock(l->entries);
    }
    GlobalUnlock(list);
    vn::job::FreeWaterMarks(list);
    return 0;
}
