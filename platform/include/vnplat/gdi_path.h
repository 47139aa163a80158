// Paths, transforms and line attributes of the GDI stand-in: the path object
// a stroke or fill hands the driver (points in 28.4 fixed point, records
// with their PD_* flags), the transform query, and the line attributes with
// their style array as GDI builds them for a pen.
#pragma once

#include <memory>
#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

// A path as GDI hands it to a drawing call.
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

// One record of a path enumeration: its flags and its points.
struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

// Record flags.
constexpr FLONG PD_BEGINSUBPATH = 0x01;
constexpr FLONG PD_ENDSUBPATH = 0x02;
constexpr FLONG PD_RESETSTYLE = 0x04;
constexpr FLONG PD_CLOSEFIGURE = 0x08;
constexpr FLONG PD_BEZIERS = 0x10;

// Fill options of a fill call.
constexpr FLONG FP_ALTERNATEMODE = 1;
constexpr FLONG FP_WINDINGMODE = 2;

// Line attributes.
constexpr FLONG LA_GEOMETRIC = 0x01;
constexpr FLONG LA_ALTERNATE = 0x02;
constexpr FLONG LA_STARTGAP = 0x04;
constexpr FLONG LA_STYLED = 0x08;
constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;

extern "C" {
// Restarts the enumeration of a path's records.
VNPLAT_API void PATHOBJ_vEnumStart(PATHOBJ* path);
// The next record; TRUE while more follow, so the last record comes with
// FALSE. A path the stand-in did not make, or one without records, gives an
// empty record and FALSE. The points stay valid until the path is gone.
VNPLAT_API BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
// The clip region as a path: one closed four-point record per rectangle
// (left top, left bottom, right bottom, right top), or null for a clip the
// stand-in did not make or one a test set to give none. Delete it with
// EngDeletePath.
VNPLAT_API PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
// Deletes a path from CLIPOBJ_ppoGetPath; null and other paths are ignored.
VNPLAT_API void EngDeletePath(PATHOBJ* path);
}

namespace vn {
// A path object of the GDI stand-in, made by the host (or a test) for one
// drawing call; the driver sees Get().
class VNPLAT_API GdiPath {
public:
    struct Record {
        FLONG flags;
        std::vector<POINTFIX> points;
    };
    explicit GdiPath(std::vector<Record> records = {});
    ~GdiPath();
    GdiPath(const GdiPath&) = delete;
    GdiPath& operator=(const GdiPath&) = delete;

    // The outline of each rectangle as one closed four-point record (left
    // top, left bottom, right bottom, right top), each made when it is
    // enumerated, so a region of many rectangles costs no more than its
    // rectangles. Records() stays empty.
    static std::unique_ptr<GdiPath> OfRects(std::vector<RECTL> rects);

    // Appends a record (before the enumeration starts).
    void Add(FLONG flags, std::vector<POINTFIX> points);
    PATHOBJ* Get() { return &po_; }
    const std::vector<Record>& Records() const { return records_; }

private:
    friend void(::PATHOBJ_vEnumStart)(PATHOBJ*);
    friend BOOL(::PATHOBJ_bEnum)(PATHOBJ*, PATHDATA*);

    PATHOBJ po_{};
    std::vector<Record> records_;
    std::vector<RECTL> rects_;  // a path of rectangle outlines
    POINTFIX corners_[4]{};     // the outline last enumerated
    size_t next_ = 0;
};

// Paths made by CLIPOBJ_ppoGetPath and not yet deleted, for leak tests.
VNPLAT_API size_t GdiLiveClipPaths();

// Line attributes of a pen, with the style array they point at.
class VNPLAT_API GdiLineAttrs {
public:
    // A cosmetic (width in dots, as a LONG) or geometric (width in world
    // units, as a float) solid line.
    GdiLineAttrs(bool geometric, double width, ULONG join = JOIN_ROUND, ULONG cap = ENDCAP_ROUND,
                 float miterLimit = 10.0f);
    GdiLineAttrs(const GdiLineAttrs&) = delete;
    GdiLineAttrs& operator=(const GdiLineAttrs&) = delete;
    // Dash and gap lengths, alternately; empty: solid. Geometric lines take
    // them as floats, cosmetic lines as whole numbers (LONG).
    void SetStyle(const std::vector<double>& entries);
    LINEATTRS* Get() { return &la_; }

private:
    LINEATTRS la_{};
    std::vector<FLOAT_LONG> style_;
};
}  // namespace vn
