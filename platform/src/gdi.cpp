// Engine services of the GDI stand-in.
#include "vnplat/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {
// Keeps the engine-side bookkeeping that a driver's handles and object pointers are checked
// against. Creation calls enter surfaces, palettes, devices and memory blocks in one mutex-guarded
// GdiState, and the matching delete calls take them out, so the GdiLive counters show what has not
// been released. A GdiClip enters itself while it lives, which lets the CLIPOBJ calls get from a
// bare pointer to its rectangles. Enumeration keeps its position in the clip: CLIPOBJ_cEnumStart
// sets it and CLIPOBJ_bEnum moves it on. Paths made from clips sit in a second registry with its
// own lock, which owns them until EngDeletePath.
vn::BrushRealizer g_realizer = nullptr;
}

namespace vn {
// Brushes that already have a pvRbrush keep it; a new realizer serves only those still without
// one. After null, an unrealized brush yields null.
void SetBrushRealizer(BrushRealizer realizer) { g_realizer = realizer; }
}  // namespace vn

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    if (brush == nullptr) return nullptr;
    // Realization is lazy and its result is cached in the brush. A realizer that returns null
    // leaves the field null, so the next call tries again.
    if (brush->pvRbrush == nullptr && g_realizer != nullptr) brush->pvRbrush = g_realizer(brush);
    return brush->pvRbrush;
}

// ---------------------------------------------------------------------------
// Surfaces, palettes, devices, glyph sets and clip objects.

namespace {

struct SurfaceRecord {
    SURFOBJ so{};
    FLONG hooks = 0;
};

// One mutex guards all the containers. `surfaces` owns its records, while `clips` borrows pointers
// that each GdiClip removes in its destructor. The mutex is not recursive, so code holding it must
// not call another function here that locks it.
struct GdiState {
    std::mutex lock;
    std::map<HSURF, std::unique_ptr<SurfaceRecord>> surfaces;
    std::set<HPALETTE> palettes;
    std::map<HDEV, DHPDEV> devices;
    std::set<void*> blocks;
    std::map<CLIPOBJ*, vn::GdiClip*> clips;
};

GdiState& State() {
    static GdiState* state = new GdiState;  // lives to process exit
    return *state;
}

}  // namespace

// Returns 0 for an empty size or when no handle number is left. The device fields stay zero until
// EngAssociateSurface fills them.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG formatCompat) {
    if (size.cx <= 0 || size.cy <= 0) return 0;
    auto rec = std::make_unique<SurfaceRecord>();
    const HSURF h = VnNewHandleNumber();
    if (h == 0) return 0;
    rec->so.dhsurf = dhsurf;
    rec->so.hsurf = h;
    rec->so.sizlBitmap = size;
    rec->so.iBitmapFormat = formatCompat;
    rec->so.iType = STYPE_DEVICE;
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.surfaces.emplace(h, std::move(rec));
    return h;
}

BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.surfaces.find(surface);
    auto dev = s.devices.find(hdev);
    // Both handles are checked before anything is written, so a failed call leaves the surface as
    // it was.
    if (it == s.surfaces.end() || dev == s.devices.end()) return FALSE;
    it->second->so.hdev = hdev;
    // The driver's device value is copied here, so deleting the device later does not change the
    // surface.
    it->second->so.dhpdev = dev->second;
    it->second->hooks = hooks;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF surface) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.surfaces.erase(surface) != 0 ? TRUE : FALSE;
}

// Only the handle is recorded; the colours are checked for presence in indexed mode and not kept.
HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG, FLONG, FLONG) {
    if (mode == PAL_INDEXED && (count == 0 || colors == nullptr)) return 0;
    if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) return 0;
    const HPALETTE h = VnNewHandleNumber();
    if (h == 0) return 0;
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.palettes.insert(h);
    return h;
}

BOOL EngDeletePalette(HPALETTE palette) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.palettes.erase(palette) != 0 ? TRUE : FALSE;
}

// The block is zero-filled and recorded, which is what lets EngFreeMem accept it. A request for 0
// bytes gives null.
void* EngAllocMem(ULONG, ULONG bytes, ULONG) {
    if (bytes == 0) return nullptr;
    void* p = std::calloc(1, bytes);
    if (p == nullptr) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.blocks.insert(p);
    return p;
}

void EngFreeMem(void* p) {
    if (p == nullptr) return;
    GdiState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.blocks.erase(p) == 0) return;  // not ours: never free a foreign pointer
    }
    // The record goes before the memory does. In the other order another thread could be given the
    // same address and record it, and this call would then erase that new record.
    std::free(p);
}

// Builds the set in one EngAllocMem block: the header, then the runs, then the glyph handles. A
// single EngFreeMem therefore releases it all.
FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count) {
    // Code page 0 is the ANSI code page, which is fixed at 1252 here.
    if (codePage != 0 && codePage != 1252) return nullptr;
    // Comparing with 256 - first keeps the sum from overflowing. With first 250 and count 10, 10 >
    // 6 and the call fails.
    if (first < 0 || count <= 0 || first > 255 || count > 256 - first) return nullptr;
    std::vector<std::pair<WCHAR, HGLYPH>> map;
    map.reserve(static_cast<size_t>(count));
    for (INT c = first; c < first + count; ++c) {
        const char byte = static_cast<char>(c);
        WCHAR wc = 0;
        // A byte that does not convert stands for the code point of the same value.
        if (MultiByteToWideChar(1252, 0, &byte, 1, &wc, 1) != 1) wc = static_cast<WCHAR>(c);
        map.emplace_back(wc, static_cast<HGLYPH>(c));
    }
    // Pairs sort by code point and then by glyph, so where two bytes share a code point the lowest
    // glyph comes first and is the one `unique` keeps.
    std::sort(map.begin(), map.end());
    map.erase(std::unique(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              map.end());
    // Runs of consecutive code points.
    std::vector<std::pair<size_t, size_t>> runs;  // start index, length
    // Code points 0x41, 0x42, 0x44 give the runs (0, 2) and (2, 1). Looking at i - 1 is valid
    // because `runs` is empty only at i = 0.
    for (size_t i = 0; i < map.size(); ++i) {
        if (!runs.empty() && map[i].first == map[i - 1].first + 1) ++runs.back().second;
        else runs.emplace_back(i, 1);
    }
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs.size() * sizeof(WCRUN);
    const size_t total = head + map.size() * sizeof(HGLYPH);
    auto* gs = static_cast<FD_GLYPHSET*>(EngAllocMem(0, static_cast<ULONG>(total), 0));
    if (gs == nullptr) return nullptr;
    gs->cjThis = static_cast<ULONG>(total);
    gs->cGlyphsSupported = static_cast<ULONG>(map.size());
    gs->cRuns = static_cast<ULONG>(runs.size());
    auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(gs) + head);
    for (size_t r = 0; r < runs.size(); ++r) {
        WCRUN& run = gs->awcrun[r];
        run.wcLow = map[runs[r].first].first;
        run.cGlyphs = static_cast<USHORT>(runs[r].second);
        // phg points into the same block, so a byte copy of the set would still refer to the
        // original's handles.
        run.phg = handles + runs[r].first;
    }
    for (size_t i = 0; i < map.size(); ++i) handles[i] = map[i].second;
    return gs;
}

namespace vn {

namespace {
RECTL UnionOf(const std::vector<RECTL>& rects) {
    if (rects.empty()) return RECTL{0, 0, 0, 0};
    // Starting from the first rectangle keeps the origin out of a union that does not reach it.
    RECTL u = rects.front();
    for (const RECTL& r : rects) {
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    return u;
}

// The key is the address of the CLIPOBJ inside the GdiClip, so it holds only while that object
// stays in place.
void RegisterClip(CLIPOBJ* co, GdiClip* clip) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.clips[co] = clip;
}
}  // namespace

// Turns overlapping rectangles into disjoint ones, ordered by band and then from left to right.
// For (0,0,10,10) and (5,5,15,15) the edges 0, 5, 10, 15 make three bands, giving (0,0,10,5),
// (0,5,15,10) and (5,10,15,15).
std::vector<RECTL> GdiRegionRects(const std::vector<RECTL>& rects, const RECTL& within) {
    std::vector<RECTL> parts;
    for (const RECTL& r : rects) {
        const RECTL c{std::max(r.left, within.left), std::max(r.top, within.top), std::min(r.right, within.right),
                      std::min(r.bottom, within.bottom)};
        if (c.right > c.left && c.bottom > c.top) parts.push_back(c);
    }
    std::vector<LONG> ys;
    ys.reserve(parts.size() * 2);
    for (const RECTL& r : parts) ys.push_back(r.top), ys.push_back(r.bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // One sweep down the bands: a rectangle joins the active set at its top
    // band and leaves it below its bottom, so a band looks only at the
    // rectangles that cross it.
    std::sort(parts.begin(), parts.end(), [](const RECTL& a, const RECTL& b) { return a.top < b.top; });
    std::vector<RECTL> out, active;
    size_t next = 0;  // the first rectangle not yet active
    std::vector<std::pair<LONG, LONG>> spans, previous;
    size_t previousFirst = 0;  // where the band above starts in `out`
    LONG previousBottom = 0;
    for (size_t b = 0; b + 1 < ys.size(); ++b) {
        // Every top and bottom is in `ys`, so an active rectangle spans the whole band and only
        // its left and right matter.
        const LONG top = ys[b], bottom = ys[b + 1];
        while (next < parts.size() && parts[next].top <= top) active.push_back(parts[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [top](const RECTL& r) { return r.bottom <= top; }),
                     active.end());
        spans.clear();
        for (const RECTL& r : active) spans.emplace_back(r.left, r.right);
        std::sort(spans.begin(), spans.end());
        size_t n = 0;
        for (const auto& s : spans) {
            // Spans that overlap or just touch become one. `n` never passes the span being read,
            // so the merge can work in place.
            if (n != 0 && s.first <= spans[n - 1].second)
                spans[n - 1].second = std::max(spans[n - 1].second, s.second);
            else
                spans[n++] = s;
        }
        spans.resize(n);
        if (spans.empty()) {
            previous.clear();
            continue;
        }
        // A band with the same spans directly below the last one stretches those rectangles
        // instead of adding more: (0,0,10,5) over (0,5,10,10) comes out as (0,0,10,10).
        if (!previous.empty() && previousBottom == top && spans == previous) {
            for (size_t i = previousFirst; i < out.size(); ++i) out[i].bottom = bottom;
        } else {
            previousFirst = out.size();
            for (const auto& s : spans) out.push_back(RECTL{s.first, top, s.second, bottom});
            previous = spans;
        }
        previousBottom = bottom;
    }
    return out;
}

GdiClip::GdiClip(const RECTL& bounds) : end_(End::LastWithFalse) {
    co_.iDComplexity = DC_TRIVIAL;
    co_.rclBounds = bounds;
    // Empty bounds leave the clip with no rectangle to enumerate.
    if (bounds.right > bounds.left && bounds.bottom > bounds.top) rects_.push_back(bounds);
    RegisterClip(&co_, this);
}

GdiClip::GdiClip(std::vector<RECTL> rects, End end) : rects_(std::move(rects)), end_(end) {
    // Reads rects_ because the parameter has been moved from. An empty list counts as complex,
    // with all-zero bounds.
    co_.iDComplexity = rects_.size() == 1 ? DC_RECT : DC_COMPLEX;
    co_.iFComplexity = rects_.size() == 1 ? FC_RECT : FC_COMPLEX;
    co_.rclBounds = UnionOf(rects_);
    RegisterClip(&co_, this);
}

// Narrows only the bounds; the rectangles stay whole. An enumeration started with `all` FALSE then
// passes over those outside the cut.
void GdiClip::CutBounds(const RECTL& drawing) {
    if (co_.iDComplexity != DC_COMPLEX) return;
    RECTL& b = co_.rclBounds;
    // The drawing's corners may come in either order: bounds 0 to 100 cut by 80 to 20 become 20 to
    // 80.
    b.left = std::max(b.left, std::min(drawing.left, drawing.right));
    b.top = std::max(b.top, std::min(drawing.top, drawing.bottom));
    b.right = std::min(b.right, std::max(drawing.left, drawing.right));
    b.bottom = std::min(b.bottom, std::max(drawing.top, drawing.bottom));
    // Nothing meets an empty cut: it stays empty where it is.
    if (b.right < b.left) b.right = b.left;
    if (b.bottom < b.top) b.bottom = b.top;
}

GdiClip::~GdiClip() {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.clips.erase(&co_);
}

size_t GdiLiveClips() {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.clips.size();
}

HDEV GdiCreateDevice(DHPDEV pdev) {
    const HDEV h = VnNewHandleNumber();
    if (h == 0) return 0;
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.devices.emplace(h, pdev);
    return h;
}

BOOL GdiDeleteDevice(HDEV hdev) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.devices.erase(hdev) != 0 ? TRUE : FALSE;
}

// The pointer leads into the record and is valid until EngDeleteSurface. The lock covers the
// lookup, not later use of the object.
SURFOBJ* GdiSurfaceObject(HSURF surface) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.surfaces.find(surface);
    return it == s.surfaces.end() ? nullptr : &it->second->so;
}

// 0 means either an unknown surface or one without hooks.
FLONG GdiSurfaceHooks(HSURF surface) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.surfaces.find(surface);
    return it == s.surfaces.end() ? 0 : it->second->hooks;
}

size_t GdiLiveSurfaces() {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.surfaces.size();
}

size_t GdiLivePalettes() {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.palettes.size();
}

// Glyph sets count too, since they come from EngAllocMem.
size_t GdiLiveAllocations() {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.blocks.size();
}

}  // namespace vn

namespace {
// The lock ends with the lookup, so the caller has to keep the clip alive while using the result.
vn::GdiClip* FindClip(CLIPOBJ* co) {
    GdiState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.clips.find(co);
    return it == s.clips.end() ? nullptr : it->second;
}
}  // namespace

namespace {
// Whether a clip rectangle (corners in either order) shares an area with
// the bounds.
bool MeetsBounds(const RECTL& r, const RECTL& b) {
    // The comparisons are strict, so rectangles that only share an edge do not meet.
    return std::min(r.left, r.right) < b.right && b.left < std::max(r.left, r.right) &&
           std::min(r.top, r.bottom) < b.bottom && b.top < std::max(r.top, r.bottom);
}
}  // namespace

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* co, BOOL all, ULONG type, ULONG, ULONG limit) {
    vn::GdiClip* clip = FindClip(co);
    if (clip == nullptr) return 0;
    clip->next_ = 0;
    clip->meetingOnly_ = all == FALSE;
    ++clip->starts_;
    const std::vector<RECTL>& rects = clip->rects_;
    if (type != CT_RECTANGLES) {
        // Leaves the position at the end, so a following CLIPOBJ_bEnum hands out nothing.
        clip->next_ = rects.size();  // nothing to enumerate
        return 0;
    }
    size_t n = rects.size();
    // Counts only the rectangles that meet the bounds and moves next_ to the first of them, as
    // CLIPOBJ_bEnum expects.
    if (clip->meetingOnly_) {
        n = 0;
        for (const RECTL& r : rects) n += MeetsBounds(r, co->rclBounds) ? 1 : 0;
        while (clip->next_ < rects.size() && !MeetsBounds(rects[clip->next_], co->rclBounds)) ++clip->next_;
    }
    // A limit of 0 means no limit. Five rectangles give 5 under a limit of 5 and 0xFFFFFFFF under
    // a limit of 4.
    return limit != 0 && n > limit ? 0xFFFFFFFFu : static_cast<ULONG>(n);
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* co, ULONG bytes, ULONG* buffer) {
    if (buffer == nullptr || bytes < sizeof(ULONG)) return FALSE;
    auto* batch = reinterpret_cast<ENUMRECTS*>(buffer);
    // Set before the other checks, so a call that fails past this point still leaves an empty
    // batch.
    batch->c = 0;
    vn::GdiClip* clip = FindClip(co);
    // With 16-byte rectangles and a 4-byte count, 40 bytes hold two.
    const size_t room = (bytes - sizeof(ULONG)) / sizeof(RECTL);
    if (clip == nullptr || room == 0) return FALSE;
    const std::vector<RECTL>& rects = clip->rects_;
    // next_ always rests on a rectangle to hand out (or at the end): the
    // skip after each one tells whether more follow.
    BYTE* out = reinterpret_cast<BYTE*>(batch->arcl);
    size_t n = 0;
    while (n < room && clip->next_ < rects.size()) {
        std::memcpy(out + n++ * sizeof(RECTL), &rects[clip->next_++], sizeof(RECTL));
        if (clip->meetingOnly_)
            while (clip->next_ < rects.size() && !MeetsBounds(rects[clip->next_], co->rclBounds)) ++clip->next_;
    }
    batch->c = static_cast<ULONG>(n);
    // Three rectangles with room for two: EmptyBatch returns 2 with TRUE, 1 with TRUE, then 0 with
    // FALSE. The other ending returns 2 with TRUE, then 1 with FALSE, so its last batch must be
    // used despite the FALSE.
    if (clip->end_ == vn::GdiClip::End::EmptyBatch) return n != 0 ? TRUE : FALSE;
    return clip->next_ < rects.size() ? TRUE : FALSE;
}

namespace {
struct ClipPaths {
    std::mutex lock;
    std::map<PATHOBJ*, std::unique_ptr<vn::GdiPath>> paths;
};
ClipPaths& OwnedPaths() {
    static ClipPaths* paths = new ClipPaths;  // lives to process exit
    return *paths;
}
}  // namespace

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* co) {
    vn::GdiClip* clip = FindClip(co);
    if (clip == nullptr || clip->NoPath()) return nullptr;
    std::unique_ptr<vn::GdiPath> path = vn::GdiPath::OfRects(clip->Rects());
    // Taken before the move below empties `path`. The GdiPath itself stays where it is on the
    // heap, so the address remains a valid key.
    PATHOBJ* po = path->Get();
    ClipPaths& s = OwnedPaths();
    std::lock_guard<std::mutex> g(s.lock);
    s.paths[po] = std::move(path);
    return po;
}

void EngDeletePath(PATHOBJ* po) {
    if (po == nullptr) return;
    // Declared before the guard so that it is destroyed after the unlock; the path's destructor,
    // which takes the path registry's lock, then never runs under this one.
    std::unique_ptr<vn::GdiPath> gone;
    ClipPaths& s = OwnedPaths();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.paths.find(po);
    if (it == s.paths.end()) return;
    gone = std::move(it->second);
    s.paths.erase(it);
}

size_t vn::GdiLiveClipPaths() {
    ClipPaths& s = OwnedPaths();
    std::lock_guard<std::mutex> g(s.lock);
    return s.paths.size();
}
