// Control codes in what the driver sends as text or as a name: the rule
// that keeps a string of the document, a font or the settings from turning
// into printer commands.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

// A byte a printer reads as a control code (C0 and DEL): ESC starts a
// command, and with it the universal exit that ends the job's language; ETX
// ends an HP-GL/2 label; the others move the cursor or end the page. No
// font here has a glyph for one.
constexpr bool IsControlByte(BYTE b) { return b < 0x20 || b == 0x7F; }

// A UTF-16 unit that the driver would send as a control byte: C0, DEL and
// their symbol-font codes U+F000-U+F01F and U+F07F, which print as their
// low byte.
constexpr bool IsControlUnit(WCHAR c) {
    return (c < 0x100 || (c >= 0xF000 && c <= 0xF0FF)) && IsControlByte(static_cast<BYTE>(c & 0xFF));
}

// Takes the control bytes out of `length` bytes of a narrow name before it
// goes into the job, and returns the length that is left: with a
// `replacement` each becomes that character (a name shown in a PJL comment
// keeps its shape), without one (0) each is dropped (a name in a font
// header or the name of a stored font, which the printer keeps). A NUL is
// written after a shortened name.
size_t FilterControlBytes(char* text, size_t length, char replacement = 0);
