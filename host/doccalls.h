// The drawing calls of the document scripts beyond "page" and "comment", in
// groups (images and brush rectangles, paths, text). Each group checks its
// lines when the script is read, and draws them through the driver's DDI
// entries when the page is printed. host/doccalls.cpp lists the groups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/vdoc.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

namespace vn {
class DeviceContext;  // vnplat/gdidriver.h
}

namespace vn::host {

using vn::DeviceContext;

// What the calls of one page share while it is drawn; each page starts
// with a fresh state (no clip, black). Positions and lengths
// of the script are points from the printable area's top-left corner; the
// driver's surface is in dots from the same corner.
struct DrawState {
    explicit DrawState(DeviceContext& context) : dc(context) {}
    DeviceContext& dc;
    std::string file;    // the script, for messages
    std::string folder;  // the script's folder, for the files it names
    LONG dpiX = 600;
    LONG dpiY = 600;
    // The clip for the calls that follow, as a "clip" line sets it: the
    // region of its rectangles (dots) on the surface, built once for every
    // call under it (disjoint rectangles in bands, as GdiRegionRects gives
    // them); unclipped while `clipped` is false.
    bool clipped = false;
    std::vector<RECTL> region;
    // The current colour, 0xRRGGBB.
    ULONG color = 0x000000;
    // The page's current "font" line (its parsed arguments), for "text".
    std::vector<std::string> font;
    // Set by a call that must fail the print (naming the file and line).
    std::string fatal;
    // The pen of the path calls: width in points (0: the thinnest line the
    // device draws), end cap, join, miter limit and dash lengths in points
    // (none: solid).
    struct Pen {
        double width = 0;
        ULONG cap = ENDCAP_ROUND;
        ULONG join = JOIN_ROUND;
        double miterLimit = 10;
        std::vector<double> dash;
    } pen;

    // Points to dots, rounded to the nearest dot.
    LONG DotsX(double points) const;
    LONG DotsY(double points) const;
    // The surface's rectangle in dots.
    RECTL Surface() const;
    // Sets the clip to the region of these rectangles (dots), built here
    // once; ClearClip leaves the calls that follow unclipped.
    void SetClip(const std::vector<RECTL>& rects);
    void ClearClip();
    // Whether GDI would leave the call out: nothing of `reach` (dots, in
    // either order; at least all the call can mark) lies inside the clip
    // region, or inside the surface when unclipped. GDI does not call a
    // driver for such a drawing, and the call counts as done.
    bool Hidden(const RECTL& reach) const;
    // The clip object GDI would hand a call under the current clip: DC_RECT
    // or DC_COMPLEX for the clip region, else DC_TRIVIAL over `bounds`
    // (what the call draws, in dots). A DC_COMPLEX clip's bounds are cut to
    // `reach` (at least all the call can mark; `bounds` when not given), so
    // that the driver's walk of its rectangles meets only those the call
    // can touch.
    std::unique_ptr<GdiClip> MakeClip(const RECTL& bounds) const { return MakeClip(bounds, bounds); }
    std::unique_ptr<GdiClip> MakeClip(const RECTL& bounds, const RECTL& reach) const;
};

// A group of drawing calls.
struct CallGroup {
    // The call names the group knows.
    std::vector<std::string> names;
    // Checks a line whose first word is one of the names: "" with `call`'s
    // args (and any parsed form the group keeps in them) filled, or what is
    // wrong (the parser adds the file and line). `line` is the whole line,
    // for calls that take the rest of it as text (RestOfLine).
    std::string (*parse)(const std::vector<std::string>& words, const std::string& line, DocCall* call);
    // Draws a call this group parsed. false when the driver refused it: the
    // printer then prints a warning naming the file and line and goes on.
    bool (*draw)(DrawState& state, const DocCall& call);
};

// A warning of the print on standard error: "warning: FILE:LINE: what",
// the file name escaped (::host::Shown) and the line made one line.
// SilenceWarnings turns them off for the process (the fuzz target, which
// prints every refused call of every input).
void Warn(const std::string& file, int line, const std::string& what);
void SilenceWarnings();

// Every drawing call of the scripts ("page" and "comment" included), in the
// order a reader learns them: its name, its arguments and what it does.
// `varno help documents` and `varno print --help` print this list, and an
// unknown call's refusal names the calls.
struct CallHelp {
    const char* name;
    const char* args;
    const char* what;
};
const std::vector<CallHelp>& DrawingCalls();
// The calls as `varno help documents` prints them: the script's form, then
// one line (or more) a call.
std::string DocumentHelp();

// The groups.
const std::vector<CallGroup>& CallGroups();
const CallGroup& TextCallGroup();  // host/doc_text.cpp
// The group that knows a call name, or null.
const CallGroup* FindCallGroup(const std::string& name);

// The text of a line after its first `skipWords` words, without the blanks
// around it ("" when nothing follows).
std::string RestOfLine(const std::string& line, size_t skipWords);

// A number of the script: a decimal with an optional sign and fraction. false
// for anything else (no exponent, no hex, no trailing characters).
bool ParseNumber(const std::string& word, double* value);
// A position or length of the script in points: a number (ParseNumber) no
// farther than kMaxPosition from 0, a generous page size. A number beyond
// it would reach the driver cut to the largest surface coordinate, which is
// not where the script put it.
constexpr double kMaxPosition = 100000;
bool ParsePosition(const std::string& word, double* value);
// The refusal of a word that ParsePosition does not take: what it is and
// the range ("bad position '1e9': a position or length is a number of
// points from -100000 to 100000").
std::string PositionError(const std::string& word);
// Hexadecimal digits (1 to maxDigits of them, no prefix, maxDigits at most 8).
bool ParseHex(const std::string& digits, size_t maxDigits, ULONG* value);
// A colour of the script, "#RRGGBB", as 0xRRGGBB.
bool ParseColor(const std::string& word, ULONG* rgb);

}  // namespace vn::host
