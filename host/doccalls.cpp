// The list of drawing-call groups and the helpers they share.
#include "host/doccalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/gdihost.h"
#include "host/shown.h"

namespace vn::host {

namespace {
// Process-wide switch: set by SilenceWarnings and read by Warn. Nothing here clears it again.
bool g_warningsSilenced = false;
}  // namespace

void Warn(const std::string& file, int line, const std::string& what) {
    if (g_warningsSilenced) return;
    ::host::SayWarning(::host::Shown(file) + ":" + std::to_string(line) + ": " + what);
}

void SilenceWarnings() { g_warningsSilenced = true; }

const std::vector<CallHelp>& DrawingCalls() {
    // Built on the first call and kept for the life of the process, so references and the strings
    // in it stay valid. Entries without arguments use "" and not null, which DocumentHelp relies
    // on.
    static const std::vector<CallHelp> calls = {
        {"page", "", "starts a page (every script has one before its first drawing)"},
        {"comment", "TEXT", "marks the page in the printer data (printable ASCII without \", up to 200)"},
        {"color", "#RRGGBB", "the colour of the calls that follow (black at a page's start)"},
        {"pen", "WIDTH [CAP [JOIN [LIMIT]]]",
         "the pen: WIDTH in points (0 one dot), CAP round|square|flat, JOIN round|bevel|miter"},
        {"dash", "LEN LEN... | none", "dash and gap lengths in points (up to 16), or solid lines"},
        {"line", "X1 Y1 X2 Y2", "a stroked line"},
        {"polyline", "X1 Y1 X2 Y2 [X Y...]", "stroked connected lines"},
        {"polygon", "OP RULE X1 Y1 X2 Y2 X3 Y3 [X Y...]",
         "a closed polygon; OP stroke|fill|strokefill, RULE winding|alternate"},
        {"path", "OP RULE ITEM...", "subpaths: M X Y starts one, L X Y... lines, C X1 Y1 X2 Y2 X3 Y3... curves, Z closes"},
        {"font", "SIZE [bold] [italic] [angle TENTHS] NAME...",
         "the font of later text lines: a device font (varno caps) or installed TrueType family (varno fonts)"},
        {"text", "X Y [opaque] STRING...", "UTF-8 text, its baseline starting at X Y (opaque: on white)"},
        {"clip", "X Y W H [X Y W H...] | none", "draws the calls that follow only inside these rectangles"},
        {"image", "FILE X Y [ROP]", "a BMP file at one pixel a dot (ROP a hexadecimal ROP4, default CCCC)"},
        {"stretch", "FILE X Y W H", "a BMP file stretched to W x H points (negative W or H mirrors it)"},
        {"copybits", "FILE X Y", "a BMP file copied at one pixel a dot"},
        {"fill", "X Y W H solid #RRGGBB | hatch STYLE #RRGGBB | pattern FILE | black | white",
         "a rectangle of a brush; STYLE horizontal|vertical|fdiagonal|bdiagonal|cross|diagcross"},
    };
    return calls;
}

std::string DocumentHelp() {
    std::string text =
        "A document script is plain text, one drawing call a line; '#' starts a comment line.\n"
        "Positions and lengths are points (1/72 inch, decimals allowed) from the top-left\n"
        "corner of the printable area, y growing down. BMP files are read beside the script.\n"
        "\n";
    for (const CallHelp& c : DrawingCalls()) {
        // Testing the first character of args leaves out the separating space for a call without
        // arguments, so "page" gets no trailing blank.
        std::string form = std::string("  ") + c.name + (c.args[0] ? " " : "") + c.args;
        text += form + "\n      " + c.what + "\n";
    }
    return text;
}

// The groups, each in host/doc_<group>.cpp.
CallGroup PathCalls();
// A const at namespace scope has internal linkage unless declared extern, so this object's
// definition needs external linkage too or the link fails.
extern const CallGroup kRasterCalls;

const std::vector<CallGroup>& CallGroups() {
    // The groups are copied in on the first call. That call must come after kRasterCalls has been
    // constructed, so not from a static initializer in another source file.
    static const std::vector<CallGroup> groups = {
        kRasterCalls,
        TextCallGroup(),
        PathCalls(),
    };
    return groups;
}

// The result points into the static list and stays valid. Groups are searched in list order, so a
// name held by two groups would go to the earlier one.
const CallGroup* FindCallGroup(const std::string& name) {
    for (const CallGroup& group : CallGroups())
        for (const std::string& known : group.names)
            if (known == name) return &group;
    return nullptr;
}

namespace {
// A newline is not a blank here. RestOfLine's word count matches its caller's words only when the
// line was split at these same characters.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

LONG ToDots(double points, LONG dpi) {
    // 36 points at 600 dpi give 36 * 600 / 72 = 300 dots; halves round away from zero. The limits
    // are applied while the value is still a double, because converting one that LONG cannot hold
    // is undefined.
    const double dots = std::round(points * dpi / 72.0);
    if (dots > 1e9) return 1000000000;
    if (dots < -1e9) return -1000000000;
    return static_cast<LONG>(dots);
}
}  // namespace

LONG DrawState::DotsX(double points) const { return ToDots(points, dpiX); }
LONG DrawState::DotsY(double points) const { return ToDots(points, dpiY); }

namespace {
// A rectangle with its corners in order.
RECTL Ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}
}  // namespace

RECTL DrawState::Surface() const {
    // GDI never lets a call draw beyond the surface.
    if (const SURFOBJ* so = dc.SurfaceObject()) return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    // With no surface object the right and bottom edges are effectively open, but negative
    // coordinates still lie outside.
    return RECTL{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
}

void DrawState::SetClip(const std::vector<RECTL>& rects) {
    region = GdiRegionRects(rects, Surface());
    // The flag is kept apart from the region because an empty region under a clip hides every
    // drawing, while no clip leaves the whole surface open.
    clipped = true;
}

void DrawState::ClearClip() {
    region.clear();
    clipped = false;
}

bool DrawState::Hidden(const RECTL& reach) const {
    const RECTL r = Ordered(reach);
    // Right and bottom edges are exclusive: a reach ending at 10 does not meet a clip starting at
    // 10. A reach of zero width strictly inside a rectangle does meet it, so thin lines are not
    // dropped.
    auto meets = [&r](const RECTL& c) {
        return c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom;
    };
    if (!clipped) return !meets(Surface());
    // The region's bands run down the page with their bottoms in order: the
    // first band that can meet the reach is found by halving, and the walk
    // stops at the first band below it.
    auto it = std::partition_point(region.begin(), region.end(), [&r](const RECTL& c) { return c.bottom <= r.top; });
    // With bands 0-10, 10-20 and 20-30 and a reach from 10 to 15, the search skips the first band,
    // tests the second and stops at the third. A region not in band order could make a visible
    // drawing count as hidden.
    for (; it != region.end() && it->top < r.bottom; ++it)
        if (meets(*it)) return false;
    return true;
}

std::unique_ptr<GdiClip> DrawState::MakeClip(const RECTL& bounds, const RECTL& reach) const {
    // A drawing that crosses the surface's edge gets the surface rectangle
    // as its clip, and the script's rectangles the region of their union on
    // the surface.
    const RECTL surface = Surface();
    if (!clipped) {
        // A mirrored drawing's rectangle is ordered as GDI orders bounds.
        const RECTL b = Ordered(bounds);
        const bool inside =
            b.left >= surface.left && b.top >= surface.top && b.right <= surface.right && b.bottom <= surface.bottom;
        if (inside) return std::make_unique<GdiClip>(b);
        return std::make_unique<GdiClip>(std::vector<RECTL>{surface});
    }
    auto clip = std::make_unique<GdiClip>(region);
    // Cuts the new clip object; the region itself stays whole for later calls. The reach has to
    // cover overhang as well, which is why DrawGlyphRun passes margins wider than its bounds.
    clip->CutBounds(reach);
    return clip;
}

std::string RestOfLine(const std::string& line, size_t skipWords) {
    size_t i = 0;
    // Running out of words leaves i at the line's end, so the result is "". Blanks inside the rest
    // are kept: "text 10 20 Hi  there" after 3 words gives "Hi  there" with both spaces.
    for (size_t w = 0; w < skipWords; ++w) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t end = line.size();
    while (end > i && IsBlank(line[end - 1])) --end;
    return line.substr(i, end - i);
}

bool ParsePosition(const std::string& word, double* value) {
    // The limit itself is accepted. A number beyond it has already been stored in *value when this
    // returns false, so callers must go by the result.
    return ParseNumber(word, value) && std::fabs(*value) <= kMaxPosition;
}

std::string PositionError(const std::string& word) {
    // The casts to long print the limit as 100000; std::to_string of a double would add six
    // decimals.
    return "bad position '" + ::host::Shown(word, 40) + "': a position or length is a number of points from -" +
           std::to_string(static_cast<long>(kMaxPosition)) + " to " + std::to_string(static_cast<long>(kMaxPosition));
}

bool ParseNumber(const std::string& word, double* value) {
    // The word is scanned by hand first because strtod alone would also take "1e9", "0x10", "inf"
    // and leading blanks.
    size_t i = 0;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
    size_t digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    }
    // ".5" and "5." pass, while "." and "-" have no digit and fail. Leading zeros count toward the
    // 15 digits, a length a double holds without losing any. *value is untouched on this failure.
    if (digits == 0 || i != word.size() || digits > 15) return false;
    *value = std::strtod(word.c_str(), nullptr);
    return std::isfinite(*value);
}

bool ParseHex(const std::string& digits, size_t maxDigits, ULONG* value) {
    // Eight digits fill a 32-bit ULONG; a ninth would push the first one out of the shift below.
    if (digits.empty() || digits.size() > maxDigits || maxDigits > 8) return false;
    ULONG v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then 0x1A.
        v = (v << 4) | static_cast<ULONG>(d);
    }
    *value = v;
    return true;
}

bool ParseColor(const std::string& word, ULONG* rgb) {
    // The length test demands exactly six digits, since ParseHex would accept fewer. "#FF8000"
    // becomes 0xFF8000 with red in the high byte; DrawGlyphRun swaps red and blue for its brush.
    return word.size() == 7 && word[0] == '#' && ParseHex(word.substr(1), 6, rgb);
}

}  // namespace vn::host
