// How a value is echoed on a line of its own (a printer name, an option's
// word, a file name, an event's text): the one escaping that every error,
// warning, listing and event-log line uses, so that no value can end the
// line early, forge a second message or reach the terminal as an escape
// sequence, and so that a long value cannot make the line unreadable.
// Header-only: the platform's event log and everything above it use it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vn::shown {

// What stands for the rest of a value that was cut.
inline constexpr char kCut[] = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS

inline void Hex(std::string& out, unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", value);
    out += hex;
}

// The length of the well-formed UTF-8 sequence at text[i] (shortest form,
// no surrogates, at most U+10FFFF) and its code point; 0 when the bytes
// there are not one.
inline size_t Utf8At(std::string_view text, size_t i, unsigned* code) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned c = b(0);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    unsigned v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(k) & 0x3F);
    }
    static constexpr unsigned kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *code = v;
    return n;
}

// Control characters: C0, DEL and C1.
inline bool IsControl(unsigned code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Control characters and bytes that are not UTF-8 become "\xNN"; with
// `backslash` a backslash becomes "\\", so that the escapes read back
// unambiguously. After `maxChars` characters of the value, kCut.
inline std::string Escape(std::string_view text, bool backslash, size_t maxChars) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++chars) {
        if (chars == maxChars) return out + kCut;
        unsigned code = 0;
        const size_t n = Utf8At(text, i, &code);
        if (n == 0) {
            Hex(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (IsControl(code)) Hex(out, code);
        else if (code == '\\' && backslash) out += "\\\\";
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace vn::shown
