// Paths, transforms and line attributes of the GDI stand-in.
#include "vnplat/gdi_path.h"

#include <cmath>
#include <map>
#include <mutex>

namespace {

// Maps each PATHOBJ address to the GdiPath holding it, so that the enumeration calls can find the
// figures behind a bare pointer. A path holds either explicit records or a list of rectangles that
// become four-point figures only when enumerated. PATHOBJ_vEnumStart rewinds the position stored
// in the path and each PATHOBJ_bEnum hands out one figure. Line attributes and transform
// classification stand apart and use no shared state.
struct PathState {
    std::mutex lock;
    std::map<PATHOBJ*, vn::GdiPath*> paths;
};

PathState& Paths() {
    static PathState* state = new PathState;  // lives to process exit
    return *state;
}

vn::GdiPath* FindPath(PATHOBJ* po) {
    PathState& s = Paths();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.paths.find(po);
    return it == s.paths.end() ? nullptr : it->second;
}

}  // namespace

namespace vn {

GdiPath::GdiPath(std::vector<Record> records) : records_(std::move(records)) {
    // Counts from records_, as the parameter has been moved from.
    for (const Record& r : records_) po_.cCurves += static_cast<ULONG>(r.points.size());
    PathState& s = Paths();
    std::lock_guard<std::mutex> g(s.lock);
    s.paths[&po_] = this;
}

GdiPath::~GdiPath() {
    PathState& s = Paths();
    std::lock_guard<std::mutex> g(s.lock);
    s.paths.erase(&po_);
}

// Stores the rectangles as they are and counts four points each, so 3 rectangles give cCurves 12.
std::unique_ptr<GdiPath> GdiPath::OfRects(std::vector<RECTL> rects) {
    auto path = std::make_unique<GdiPath>();
    path->po_.cCurves = static_cast<ULONG>(4 * rects.size());
    path->rects_ = std::move(rects);
    return path;
}

void GdiPath::Add(FLONG flags, std::vector<POINTFIX> points) {
    po_.cCurves += static_cast<ULONG>(points.size());
    records_.push_back(Record{flags, std::move(points)});
}

GdiLineAttrs::GdiLineAttrs(bool geometric, double width, ULONG join, ULONG cap, float miterLimit) {
    la_.fl = geometric ? LA_GEOMETRIC : 0;
    la_.iJoin = join;
    la_.iEndCap = cap;
    // The width is a float for geometric lines and a rounded integer otherwise, so 2.5 becomes 3.
    // Readers need LA_GEOMETRIC to know which member is set.
    if (geometric)
        la_.elWidth.e = static_cast<FLOATL>(width);
    else
        la_.elWidth.l = static_cast<LONG>(std::lround(width));
    la_.eMiterLimit = miterLimit;
}

void GdiLineAttrs::SetStyle(const std::vector<double>& entries) {
    style_.assign(entries.size(), FLOAT_LONG{});
    for (size_t i = 0; i < entries.size(); ++i) {
        if (la_.fl & LA_GEOMETRIC)
            style_[i].e = static_cast<FLOATL>(entries[i]);
        else
            style_[i].l = static_cast<LONG>(std::lround(entries[i]));
    }
    la_.cstyle = static_cast<ULONG>(style_.size());
    // pstyle points into style_, so it is valid only while this object lives and until the next
    // SetStyle.
    la_.pstyle = style_.empty() ? nullptr : style_.data();
    if (style_.empty())
        la_.fl &= ~LA_STYLED;
    else
        la_.fl |= LA_STYLED;
}

}  // namespace vn

void PATHOBJ_vEnumStart(PATHOBJ* po) {
    if (vn::GdiPath* path = FindPath(po)) path->next_ = 0;
}

// TRUE means more figures follow, so the last one arrives together with FALSE. A FALSE with count
// 0 may mean that none was left.
BOOL PATHOBJ_bEnum(PATHOBJ* po, PATHDATA* data) {
    if (data == nullptr) return FALSE;
    data->flags = 0;
    data->count = 0;
    data->pptfx = nullptr;
    vn::GdiPath* path = FindPath(po);
    if (path == nullptr) return FALSE;
    if (!path->rects_.empty()) {
        if (path->next_ >= path->rects_.size()) return FALSE;
        const RECTL& r = path->rects_[path->next_++];
        // Coordinates are fixed point with 4 fraction bits, so 3 becomes 48. The corners live in
        // the path and the next call overwrites them.
        path->corners_[0] = POINTFIX{r.left * 16, r.top * 16};
        path->corners_[1] = POINTFIX{r.left * 16, r.bottom * 16};
        path->corners_[2] = POINTFIX{r.right * 16, r.bottom * 16};
        path->corners_[3] = POINTFIX{r.right * 16, r.top * 16};
        data->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
        data->count = 4;
        data->pptfx = path->corners_;
        return path->next_ < path->rects_.size() ? TRUE : FALSE;
    }
    if (path->next_ >= path->records_.size()) return FALSE;
    vn::GdiPath::Record& r = path->records_[path->next_++];
    data->flags = r.flags;
    data->count = static_cast<ULONG>(r.points.size());
    data->pptfx = r.points.empty() ? nullptr : r.points.data();
    return path->next_ < path->records_.size() ? TRUE : FALSE;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORM* out) {
    if (xform == nullptr) return GX_ERROR;
    const XFORM& m = xform->xform;
    if (out != nullptr) *out = m;
    // The most general class is tested first: a scale of 2 with an offset of 5 is GX_SCALE, and
    // GX_OFFSET needs a unit scale.
    if (m.eM12 != 0.0f || m.eM21 != 0.0f) return GX_GENERAL;
    if (m.eM11 != 1.0f || m.eM22 != 1.0f) return GX_SCALE;
    if (m.eDx != 0.0f || m.eDy != 0.0f) return GX_OFFSET;
    return GX_IDENTITY;
}
