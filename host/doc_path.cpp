// The path calls of the document scripts: colour, pen and the paths that
// are stroked, filled or both.
//
//   color #RRGGBB                     the colour of the calls that follow
//   pen WIDTH [CAP [JOIN [LIMIT]]]    the pen: width in points (0 the
//                                     thinnest line), cap round|square|flat,
//                                     join round|bevel|miter, miter limit
//   dash none | dash LEN LEN...       solid, or dash and gap lengths (points)
//   line X1 Y1 X2 Y2                  a stroked line
//   polyline X1 Y1 X2 Y2 [X Y...]     a stroked open polyline
//   polygon OP RULE X1 Y1 X2 Y2 X3 Y3 [X Y...]
//   path OP RULE ITEM...              subpaths: "M X Y" starts one, "L X Y..."
//                                     adds lines, "C X1 Y1 X2 Y2 X3 Y3..."
//                                     Bezier curves, "Z" closes it
// OP is stroke, fill or strokefill; RULE winding or alternate.
#include <algorithm>
#include <cmath>

#include "host/doccalls.h"
#include "host/gdihost.h"

namespace vn::host {
namespace {

constexpr MIX kCopyPen = 0x0D0D;  // R2_COPYPEN for foreground and background
constexpr size_t kMaxDash = 16;
constexpr size_t kMaxPoints = 1u << 20;

enum class Op { Stroke, Fill, StrokeFill };

bool ReadOp(const std::string& w, Op* op) {
    if (w == "stroke") *op = Op::Stroke;
    else if (w == "fill") *op = Op::Fill;
    else if (w == "strokefill") *op = Op::StrokeFill;
    else return false;
    return true;
}

bool ReadRule(const std::string& w, FLONG* rule) {
    if (w == "winding") *rule = FP_WINDINGMODE;
    else if (w == "alternate") *rule = FP_ALTERNATEMODE;
    else return false;
    return true;
}

bool ReadCap(const std::string& w, ULONG* cap) {
    if (w == "round") *cap = ENDCAP_ROUND;
    else if (w == "square") *cap = ENDCAP_SQUARE;
    else if (w == "flat") *cap = ENDCAP_BUTT;
    else return false;
    return true;
}

bool ReadJoin(const std::string& w, ULONG* join) {
    if (w == "round") *join = JOIN_ROUND;
    else if (w == "bevel") *join = JOIN_BEVEL;
    else if (w == "miter") *join = JOIN_MITER;
    else return false;
    return true;
}

// A coordinate of the page: a number within a generous page size.
bool ReadCoordinate(const std::string& w, double* v) { return ParsePosition(w, v); }

// A path being built from script points: records of 28.4 points in dots.
struct Builder {
    explicit Builder(const DrawState* s) : state(s) {}
    const DrawState* state;  // null: only check the items
    std::vector<GdiPath::Record> records;
    bool pendingStart = false;   // an "M" waits for its first segment
    POINTFIX start{};
    bool inSubpath = false;
    LONG minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;

    POINTFIX Point(double x, double y) {
        const LONG dx = state ? state->DotsX(x) : 0, dy = state ? state->DotsY(y) : 0;
        if (!any) minX = maxX = dx, minY = maxY = dy, any = true;
        minX = std::min(minX, dx), maxX = std::max(maxX, dx);
        minY = std::min(minY, dy), maxY = std::max(maxY, dy);
        return POINTFIX{dx * 16, dy * 16};
    }
    void MoveTo(POINTFIX p) {
        if (inSubpath) records.back().flags |= PD_ENDSUBPATH;
        pendingStart = true;
        inSubpath = false;
        start = p;
    }
    // A new record of the kind; the start point leads the subpath's first.
    GdiPath::Record& Segment(FLONG kind) {
        GdiPath::Record r{kind, {}};
        if (pendingStart) {
            r.flags |= PD_BEGINSUBPATH;
            r.points.push_back(start);
            pendingStart = false;
            inSubpath = true;
        }
        records.push_back(std::move(r));
        return records.back();
    }
    void Close() {
        if (inSubpath) records.back().flags |= PD_CLOSEFIGURE | PD_ENDSUBPATH;
        inSubpath = false;
    }
    void End() {
        if (inSubpath) records.back().flags |= PD_ENDSUBPATH;
    }
};

// Parses the points of line, polyline and polygon (from word `first`): at
// least `least` pairs.
std::string CheckPoints(const std::vector<std::string>& words, size_t first, size_t least, bool exact) {
    const size_t n = words.size() - first;
    if (n / 2 > kMaxPoints)
        return "'" + words[0] + "' takes at most " + std::to_string(kMaxPoints) + " points";
    if (n % 2 != 0 || n / 2 < least || (exact && n / 2 != least))
        return exact ? "'" + words[0] + "' takes " + std::to_string(least) + " points (X Y each)"
                     : "'" + words[0] + "' takes at least " + std::to_string(least) + " points (X Y each)";
    for (size_t i = first; i < words.size(); ++i) {
        double v;
        if (!ReadCoordinate(words[i], &v)) return PositionError(words[i]);
    }
    return "";
}

// Builds the records of a path call's items (from word `first`); an error
// text for a malformed item list.
std::string BuildItems(const std::vector<std::string>& words, size_t first, Builder* b) {
    size_t i = first;
    bool any = false;
    while (i < words.size()) {
        const std::string& item = words[i++];
        auto numbers = [&](size_t group, std::vector<double>* out) -> std::string {
            out->clear();
            while (i < words.size() && words[i] != "M" && words[i] != "L" && words[i] != "C" && words[i] != "Z") {
                double v;
                if (!ReadCoordinate(words[i], &v)) return PositionError(words[i]);
                out->push_back(v);
                ++i;
            }
            if (out->size() / 2 > kMaxPoints)
                return "'" + item + "' takes at most " + std::to_string(kMaxPoints) + " points";
            if (out->empty() || out->size() % group != 0)
                return "'" + item + "' takes " + (group == 2 ? "points (X Y each)" : "curves of three points each");
            return "";
        };
        std::vector<double> v;
        if (item == "M") {
            if (std::string bad = numbers(2, &v); !bad.empty()) return bad;
            if (v.size() != 2) return "'M' takes one point";
            b->MoveTo(b->Point(v[0], v[1]));
        } else if (item == "L" || item == "C") {
            if (std::string bad = numbers(item == "L" ? 2 : 6, &v); !bad.empty()) return bad;
            if (!b->pendingStart && !b->inSubpath) return "'" + item + "' before the first 'M'";
            GdiPath::Record& r = b->Segment(item == "L" ? 0 : PD_BEZIERS);
            for (size_t k = 0; k < v.size(); k += 2) r.points.push_back(b->Point(v[k], v[k + 1]));
            any = true;
        } else if (item == "Z") {
            b->Close();
        } else {
            return "unknown path item '" + item + "' (M, L, C or Z)";
        }
    }
    b->End();
    return any ? "" : "'path' draws nothing without 'L' or 'C'";
}

std::string Parse(const std::vector<std::string>& words, const std::string&, DocCall* call) {
    const std::string& name = words[0];
    call->args.assign(words.begin() + 1, words.end());
    double v = 0;
    if (name == "color") {
        ULONG rgb;
        if (words.size() != 2 || !ParseColor(words[1], &rgb)) return "'color' takes one colour #RRGGBB";
        return "";
    }
    if (name == "pen") {
        if (words.size() < 2 || words.size() > 5) return "'pen' takes WIDTH [CAP [JOIN [LIMIT]]]";
        if (!ParseNumber(words[1], &v) || v < 0 || v > 1000) return "bad pen width '" + words[1] + "' (0 to 1000 points)";
        ULONG u;
        if (words.size() > 2 && !ReadCap(words[2], &u)) return "bad cap '" + words[2] + "' (round, square or flat)";
        if (words.size() > 3 && !ReadJoin(words[3], &u)) return "bad join '" + words[3] + "' (round, bevel or miter)";
        if (words.size() > 4 && (!ParseNumber(words[4], &v) || v < 0 || v > 1000))
            return "bad miter limit '" + words[4] + "'";
        return "";
    }
    if (name == "dash") {
        if (words.size() == 2 && words[1] == "none") return "";
        if (words.size() < 2 || words.size() - 1 > kMaxDash)
            return "'dash' takes 'none' or 1 to " + std::to_string(kMaxDash) + " lengths";
        for (size_t i = 1; i < words.size(); ++i)
            if (!ParseNumber(words[i], &v) || v < 0 || v > 1000) return "bad dash length '" + words[i] + "'";
        return "";
    }
    if (name == "line") return CheckPoints(words, 1, 2, true);
    if (name == "polyline") return CheckPoints(words, 1, 2, false);
    Op op;
    FLONG rule;
    if (words.size() < 3 || !ReadOp(words[1], &op) || !ReadRule(words[2], &rule))
        return "'" + name + "' takes OP (stroke, fill or strokefill) and RULE (winding or alternate) first";
    if (name == "polygon") return CheckPoints(words, 3, 3, false);
    Builder check(nullptr);
    return BuildItems(words, 3, &check);
}

bool Draw(DrawState& state, const DocCall& call) {
    const std::vector<std::string>& a = call.args;
    double v = 0;
    if (call.name == "color") {
        ParseColor(a[0], &state.color);
        return true;
    }
    if (call.name == "pen") {
        ParseNumber(a[0], &state.pen.width);
        if (a.size() > 1) ReadCap(a[1], &state.pen.cap);
        if (a.size() > 2) ReadJoin(a[2], &state.pen.join);
        if (a.size() > 3) ParseNumber(a[3], &state.pen.miterLimit);
        return true;
    }
    if (call.name == "dash") {
        state.pen.dash.clear();
        if (a[0] != "none")
            for (const std::string& w : a)
                if (ParseNumber(w, &v)) state.pen.dash.push_back(v);
        return true;
    }

    Op op = Op::Stroke;
    FLONG rule = FP_ALTERNATEMODE;
    Builder b(&state);
    if (call.name == "line" || call.name == "polyline" || call.name == "polygon") {
        size_t first = 0;
        if (call.name == "polygon") {
            ReadOp(a[0], &op);
            ReadRule(a[1], &rule);
            first = 2;
        }
        std::vector<double> n;
        for (size_t i = first; i < a.size(); ++i) n.push_back(ParseNumber(a[i], &v) ? v : 0);
        b.MoveTo(b.Point(n[0], n[1]));
        GdiPath::Record& r = b.Segment(0);
        for (size_t k = 2; k + 1 < n.size(); k += 2) r.points.push_back(b.Point(n[k], n[k + 1]));
        if (call.name == "polygon") b.Close();
        b.End();
    } else {
        ReadOp(a[0], &op);
        ReadRule(a[1], &rule);
        std::vector<std::string> words = {call.name};
        words.insert(words.end(), a.begin(), a.end());
        if (!BuildItems(words, 3, &b).empty()) return false;
    }

    // GDI renders paths itself when the surface does not take them.
    const FLONG hooks = GdiSurfaceHooks(state.dc.Surface());
    const FLONG needed = op == Op::Stroke ? HOOK_STROKEPATH : op == Op::Fill ? HOOK_FILLPATH : HOOK_STROKEANDFILLPATH;
    if ((hooks & needed) == 0) return true;

    GdiPath path(std::move(b.records));
    // Geometric pens are in dots through the identity transform; a width of
    // 0 is the cosmetic one-dot pen.
    const bool geometric = state.pen.width > 0;
    const double penDots = geometric ? state.pen.width * state.dpiX / 72.0 : 1;
    GdiLineAttrs pen(geometric, penDots, state.pen.join, state.pen.cap, static_cast<float>(state.pen.miterLimit));
    std::vector<double> dash;
    for (double d : state.pen.dash) dash.push_back(geometric ? d * state.dpiX / 72.0 : std::max(1.0, d * state.dpiX / 72.0));
    pen.SetStyle(dash);
    XFORMOBJ identity{XFORM{1, 0, 0, 1, 0, 0}};

    const LONG grow = geometric ? static_cast<LONG>(std::ceil(penDots)) : 1;
    const RECTL bounds{b.minX - grow, b.minY - grow, b.maxX + 1 + grow, b.maxY + 1 + grow};
    // A mitred corner reaches out up to half the width times the limit.
    const LONG corner = geometric && state.pen.join == JOIN_MITER
                            ? static_cast<LONG>(std::ceil(penDots * std::max(1.0, state.pen.miterLimit)))
                            : grow;
    const RECTL marks{bounds.left - corner, bounds.top - corner, bounds.right + corner, bounds.bottom + corner};
    if (state.Hidden(marks)) return true;
    std::unique_ptr<GdiClip> clip = state.MakeClip(bounds, marks);
    // GDI colours hold red in the low byte.
    const ULONG c = state.color;
    BRUSHOBJ brush{((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF), nullptr, 0};
    POINTL origin{0, 0};
    SURFOBJ* surface = state.dc.SurfaceObject();
    const GraphicsDriver& driver = state.dc.Driver();
    BOOL ok = FALSE;
    if (op == Op::Stroke) {
        using Fn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
        if (auto fn = driver.Get<Fn>(INDEX_DrvStrokePath))
            ok = fn(surface, path.Get(), clip->Get(), &identity, &brush, &origin, pen.Get(), kCopyPen);
    } else if (op == Op::Fill) {
        using Fn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
        if (auto fn = driver.Get<Fn>(INDEX_DrvFillPath))
            ok = fn(surface, path.Get(), clip->Get(), &brush, &origin, kCopyPen, rule);
    } else {
        using Fn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                            FLONG);
        // The outline in black, the inside in the current colour.
        BRUSHOBJ outline{0x000000, nullptr, 0};
        if (auto fn = driver.Get<Fn>(INDEX_DrvStrokeAndFillPath))
            ok = fn(surface, path.Get(), clip->Get(), &identity, &outline, pen.Get(), &brush, &origin, kCopyPen, rule);
    }
    return ok != FALSE;
}

}  // namespace

CallGroup PathCalls() {
    return CallGroup{{"color", "pen", "dash", "line", "polyline", "polygon", "path"}, Parse, Draw};
}

}  // namespace vn::host
