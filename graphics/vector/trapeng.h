// The trapezoid engine: fills paths and brush rectangles with exact
// clipping in the driver. The fill path, the clip region (even-odd) and the
// page rectangle become edge lists, which are swept from top to bottom into
// trapezoids inside both; trapezoids that continue one another are merged,
// and the result is written as one HP-GL/2 polygon of one subpolygon per
// trapezoid. Engine row 1 of every device record.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/vector/adspath.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct PDEV;
struct EngineSlot;
struct STATEOBJ;

// An edge; coordinates in engine units (1/4096 dot).
struct VEdge {
    LONG xTop;       // advanced to the band bottom during the sweep
    LONG xBottom;
    LONG yTop;       // advanced during the sweep
    LONG yBottom;
    LONG fillDir;    // +1 down, -1 up, 0 for clip edges, EDGE_DONE when swept
    LONG clipDir;    // the same for clip and page edges, 0 for fill edges
    LONG slope;      // dx/dy, 12 fraction bits
};
static_assert(sizeof(VEdge) == 28);
constexpr LONG EDGE_DONE = -2;

struct Trapezoid {
    LONG xLeftTop;
    LONG xRightTop;
    LONG xLeftBottom;
    LONG xRightBottom;
    LONG leftSlope;
    LONG rightSlope;
    LONG yBottom;  // TRAP_MERGED for an entry merged into another
    LONG yTop;
};
static_assert(sizeof(Trapezoid) == 32);
constexpr LONG TRAP_MERGED = -1;

constexpr DWORD VLIST_START = 1000;  // edges a list first makes room for
constexpr DWORD TRAPS_START = 3000;
constexpr DWORD TRAPS_GROWTH = 1000;
// Trapezoids an array holds before a draw writes its settled front out.
constexpr size_t TRAPS_STREAM_AT = size_t{1} << 15;
// The bounds of one sweep, so that no fill runs unbounded: the edges of the
// fill and clip together, and the edge visits of all its bands and
// crossing searches. A fill past either is not made of trapezoids: the
// printer fills it as a polygon.
constexpr size_t SWEEP_MOST_EDGES = size_t{1} << 20;
// The most edges (fill and clip) of a fill swept band for band.
constexpr LONG BAND_SWEEP_MOST_EDGES = 512;
constexpr uint64_t SWEEP_MOST_WORK = uint64_t{1} << 33;

// An edge list. It grows with the path, as far as memory allows, up to the
// edges a sweep takes (SWEEP_MOST_EDGES).
struct VList {
    std::vector<VEdge> edges;
    DWORD capacity = 0;  // edges it has room for
    bool clip = false;  // edges carry clip directions
    bool failed = false;  // a point the engine cannot hold, or no memory
    bool tooLarge = false;  // failed for holding more edges than a sweep takes
};

// Where the settled front of a large trapezoid array goes during the
// sweep (the polygon output), so that the array does not grow with the
// fill: `put` takes trapezoids in array order, which then leave the array.
struct TrapSink {
    void (*put)(void* context, const Trapezoid* traps, size_t count) = nullptr;
    void* context = nullptr;
};

// The trapezoid array of one draw.
struct TrapList {
    std::vector<Trapezoid> traps;
    DWORD capacity = 0;
    bool failed = false;
    // The last band top when the array was last merged: a trapezoid ending
    // above it was searched then with its next band complete, so it can
    // take no continuation any more.
    LONG settledBelow = INT32_MIN;
    TrapSink sink;        // none: the array keeps every trapezoid
    size_t sunk = 0;      // trapezoids already handed to the sink
    bool tooLarge = false;  // the sweep stopped at its bounds (failed too)
};

// The polygon being written: whether its first subpolygon is out and the
// first corner of the last one.
struct TrapPolygon {
    bool begun = false;
    POINTL previous{0, 0};
};

using TrapOutputFn = BOOL (*)(PDEV* pdev, DWORD fillMode);

struct PATHINFO {
    VList work;          // the combined list of the last draw
    TrapList traps;
    STATEOBJ* fillState = nullptr;
    STATEOBJ* clipState = nullptr;  // data null: no clip
    STATEOBJ* pageState = nullptr;
    VList fillList, clipList, pageList;
    bool haveFillList = false, haveClipList = false, havePageList = false;
    TrapOutputFn output = nullptr;
    TrapPolygon polygon;  // the output of the draw in progress
    // Why the last draw failed: its fill and clip had more edges than a
    // sweep takes, or its sweep ran past its bound of work, and then whether
    // part of its polygon was written (and closed) before that.
    bool tooManyEdges = false;
    bool tooMuchWork = false;
    bool partWritten = false;
};

// Engine hooks.
// Engine 1 of every device record: fills its slot's hooks.
BOOL PATHINFO_InitEng(EngineSlot* slot);
// The engine's fills (option flag 0x80000), in the FillPath and PatCopy
// slots of the output functions.
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*);
BOOL PATHINFO_FillRect32(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop);

BOOL PATHINFO_DevEnable(PDEV* pdev, EngineSlot* slot);
BOOL PATHINFO_DevDisable(PDEV* pdev, EngineSlot* slot);
BOOL PATHINFO_DevReset(PDEV* newPdev, PDEV* oldPdev, EngineSlot* newSlot, EngineSlot* oldSlot);
BOOL PATHINFO_DocStartJob(PDEV* pdev, EngineSlot* slot);
BOOL PATHINFO_DocFlushPage(PDEV* pdev, EngineSlot* slot);
// No clip, and the page rectangle from the paper and the resolution.
BOOL PATHINFO_SetDefaultClipping(PDEV* pdev, PATHINFO* info);
// The record of a device record's engine row 1, or null.
PATHINFO* PATHINFO_Of(PDEV* pdev);

// Builds the trapezoids of the fill and clip states and writes them. FALSE
// with info->tooManyEdges or tooMuchWork set for a fill past the sweep's
// bounds.
BOOL PATHINFO_DrawFillPath(PDEV* pdev, PATHINFO* info, DWORD fillMode);
// The edges of a path buffer, appended to the list (fill or clip
// directions by list.clip). FALSE for a buffer of an unknown point kind, a
// truncated one or a point out of range.
BOOL PATHINFO_BuildVList(const ADSPathBuf* buffer, DWORD size, VList* list);
// Appends one edge between two points: a sloped edge, a horizontal pair or
// nothing.
void AddLineTo(VList* list, EnginePoint from, EnginePoint to);
// Sorts and sweeps the list (consumed) into trapezoids, merged; TRUE when
// there is at least one.
BOOL PATHINFO_BuildTraps(VList* list, TrapList* traps, DWORD fillMode);
// Merges continuations and compacts the array.
void psc_collapsetraps(TrapList* traps);

BOOL PCL5_OutputTraps(PDEV* pdev, DWORD fillMode);
BOOL PATHINFO_NullOutputFunc(PDEV* pdev, DWORD fillMode);

// Fixed-point helpers.
LONG psc_fixedmul(LONG a, LONG b, int shift);
LONG psc_fixeddiv(LONG a, LONG b, int shift);
// Height estimate of a cubic piece (engine units).
LONG maxheight(const EnginePoint p[4]);
// The sorts whose order of equal keys shows in the polygon.
void psc_qsortby(VEdge* edges, LONG count);
void psc_qsortx(VEdge* edges, LONG count);
// The order that psc_qsortx's shell sort leaves one run of equal keys in,
// worked out from a sketch of the array rather than the array: `n` places,
// keys smaller than the run's below place `d` and greater ones from `d` on,
// except at the cells given, each a place (all different) and what it
// holds. `members` gets the members' numbers in their final order; the
// cells are used up.
constexpr int32_t SHELL_SMALLER = -1;
constexpr int32_t SHELL_GREATER = -2;
struct ShellCell {
    int64_t at;
    int32_t what;  // SHELL_SMALLER, SHELL_GREATER or a member's number (0 up)
};
void psc_shellequals(int64_t n, int64_t d, std::vector<ShellCell>* cells, std::vector<ShellCell>* scratch,
                     std::vector<int32_t>* members);

// Test hook: every growth of an edge list beyond its first room fails
// while set.
void PATHINFO_FailEdgeGrowthForTest(bool fail);
// Test hook: the number of trapezoids an array holds before its settled
// front is written out during the sweep; 0 restores the default.
void PATHINFO_StreamTrapsAtForTest(size_t count);
// Test hook: the sweep's bounds (SWEEP_MOST_EDGES, SWEEP_MOST_WORK); 0
// restores a default.
void PATHINFO_SweepBoundsForTest(size_t edges, uint64_t work);
// Test hook: every growth of a trapezoid array fails while set.
void PATHINFO_FailTrapGrowthForTest(bool fail);
// Test hook: while set, the sweep runs its plain reference form, which the
// faster one must match trapezoid for trapezoid: every band is shell sorted,
// every pair of its edges is asked for a crossing, its trapezoids are pushed
// as they are, a full array is merged again whenever the merge freed any
// entry, and continuations are scanned over a whole band.
void PATHINFO_ReferenceSweepForTest(bool reference);
// Test hook: while set, the sweep makes every band in full (the band sweep)
// instead of following the edges that change; both give the same
// trapezoids.
void PATHINFO_BandSweepForTest(bool band);
// Test hook: while set, the sweep follows the edges that change (the event
// sweep) even for a fill of few edges, which is otherwise swept band for
// band (BAND_SWEEP_MOST_EDGES).
void PATHINFO_EventSweepForTest(bool event);
// Test hook: the bands so far whose order the band sweep's shell sort
// decided (equal keys of edges with other ends), counted by the event sweep.
uint64_t PATHINFO_EventFallbacksForTest();
