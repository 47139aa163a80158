// Engines: the output-function table by PDL word, and the dispatchers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/ddi/engines.h"
#include "graphics/device/pdev.h"
#include "vnplat/memory.h"

namespace {

// The sets of functions a table can hold. Traps is the Default set with FillPath and PatCopy
// exchanged for the PATHINFO functions; Gdi takes the ADS functions but keeps the PDL ones for
// RealizeBrush and PatCopy.
enum class Kind { Default, Gdi, Traps };

// `kind` counts only where `enables` is true; the refused words carry Default as a filler.
struct PdlCase {
    WORD pdl;
    DWORD options;
    bool enables;
    Kind kind;
};

class OutputTableTest : public ::testing::TestWithParam<PdlCase> {};

TEST_P(OutputTableTest, TableForTheWord) {
    const PdlCase& c = GetParam();
    // Taken before the PDEV exists, so the comparison at the end covers the PDEV, its engine rows
    // and the output table.
    const size_t live = VnGlobalLiveCount();
    PDEV* p = PDEV_New();
    ASSERT_NE(p, nullptr);
    DRIVERDEVMODE dm{};
    dm.wPDL = c.pdl;
    dm.dwOptions = c.options;
    p->devmode = &dm;

    // A refused word still leaves the table and the engine rows allocated, so DRVENG_Disable has
    // to run in both cases.
    EXPECT_EQ(DRVENG_Enable(p), c.enables ? TRUE : FALSE);
    ASSERT_NE(p->outputFunctions, nullptr);  // allocated even for an unknown word
    ASSERT_EQ(p->engineCount, DRV_ENGINE_ROWS);
    if (c.enables) {
        const OutputFunctions& t = *p->outputFunctions;
        const bool gdi = c.kind == Kind::Gdi;
        EXPECT_EQ(t.CopyBits, gdi ? ADSCopyBits : PDLCopyBits);
        EXPECT_EQ(t.BitBlt, gdi ? ADSBitBlt : PDLBitBlt);
        EXPECT_EQ(t.StretchBlt, gdi ? ADSStretchBlt : PDLStretchBlt);
        EXPECT_EQ(t.StrokePath, gdi ? ADSStrokePath : PDLStrokePath);
        EXPECT_EQ(t.StrokeAndFillPath, gdi ? ADSStrokeAndFillPath : PDLStrokeAndFillPath);
        EXPECT_EQ(t.TextOut, gdi ? ADSTextOut : PDLTextOut);
        EXPECT_EQ(t.RealizeBrush, PDLRealizeBrush);
        switch (c.kind) {
        case Kind::Default:
            EXPECT_EQ(t.FillPath, PDLFillPath);
            EXPECT_EQ(t.PatCopy, PDL_PatCopy);
            break;
        case Kind::Gdi:
            EXPECT_EQ(t.FillPath, ADSFillPath);
            EXPECT_EQ(t.PatCopy, PDL_PatCopy);
            break;
        case Kind::Traps:
            EXPECT_EQ(t.FillPath, PATHINFO_FillPath32);
            EXPECT_EQ(t.PatCopy, PATHINFO_FillRect32);
            break;
        }
    }
    DRVENG_Disable(p);
    EXPECT_EQ(p->outputFunctions, nullptr);
    EXPECT_EQ(p->engines, nullptr);
    EXPECT_EQ(p->engineCount, 0u);
    // `dm` is a local the PDEV does not own, so the pointer is cleared before the delete.
    p->devmode = nullptr;
    PDEV_Delete(p);
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

// The trap option changes the table for the PCL5 words only: PCL6 stays with Default and GDI with
// Gdi. The object-stream bit makes no difference to the table. The colour bit alone selects no
// language, and adding 0x0100 to a known word makes it unknown.
INSTANTIATE_TEST_SUITE_P(
    Words, OutputTableTest,
    ::testing::Values(PdlCase{DMPDL_PCL5E, 0, true, Kind::Default},
                      PdlCase{DMPDL_PCL5E | DMPDL_OBJECTSTREAM, 0, true, Kind::Default},
                      PdlCase{DMPDL_PCL5 | DMPDL_COLOR, DMOPT_FILL_TRAPS, true, Kind::Traps},
                      PdlCase{DMPDL_PCL5E, DMOPT_FILL_TRAPS, true, Kind::Traps},
                      PdlCase{DMPDL_PCL6 | DMPDL_COLOR, DMOPT_FILL_TRAPS, true, Kind::Default},
                      PdlCase{DMPDL_GDI | DMPDL_COLOR, 0, true, Kind::Gdi},
                      PdlCase{DMPDL_GDI, DMOPT_FILL_TRAPS, true, Kind::Gdi},
                      PdlCase{DMPDL_POSTSCRIPT, 0, false, Kind::Default},
                      PdlCase{0, 0, false, Kind::Default},
                      PdlCase{DMPDL_COLOR, 0, false, Kind::Default},
                      PdlCase{DMPDL_PCL5E | 0x0100, 0, false, Kind::Default}));

TEST(OutputTable, GdiEntriesDrawNothingAndSucceed) {
    PDEV* p = PDEV_New();
    ASSERT_NE(p, nullptr);
    DRIVERDEVMODE dm{};
    dm.wPDL = DMPDL_GDI | DMPDL_COLOR;
    p->devmode = &dm;
    ASSERT_TRUE(DRVENG_Enable(p));
    const OutputFunctions& t = *p->outputFunctions;
    // Null objects show that these entries succeed without needing a surface, clip or brush. The
    // zero count afterwards shows that they put nothing into the output buffer.
    EXPECT_TRUE(t.CopyBits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, p));
    EXPECT_TRUE(t.BitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, p));
    EXPECT_TRUE(t.FillPath(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, p));
    EXPECT_TRUE(t.TextOut(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, p));
    EXPECT_EQ(p->outputCount, 0);
    DRVENG_Disable(p);
    p->devmode = nullptr;
    PDEV_Delete(p);
}

// Dispatchers: rows without the hook are skipped; the first FALSE stops
// the walk and is the result.
std::vector<std::string> g_calls;
// Each hook logs one letter, so `g_calls` shows which rows ran and in what order.
BOOL HookA(PDEV*, EngineSlot*) { g_calls.push_back("A"); return TRUE; }
BOOL HookFail(PDEV*, EngineSlot*) { g_calls.push_back("F"); return FALSE; }
BOOL HookC(PDEV*, EngineSlot*) { g_calls.push_back("C"); return TRUE; }
BOOL ResetA(PDEV*, PDEV*, EngineSlot* n, EngineSlot* o) {
    // "R" means that both the new and the old slot were handed over, "r" that one was missing.
    g_calls.push_back(n != nullptr && o != nullptr ? "R" : "r");
    return TRUE;
}

TEST(Dispatchers, SkipEmptyRowsAndStopAtTheFirstFailure) {
    // The rows are filled with gaps. StartJob runs row 0, skips row 1, fails in row 2 and never
    // reaches row 3, which gives A, F. EndJob finds hooks in rows 0 and 3 only, which gives A, C.
    EngineSlot rows[4] = {};
    rows[0].StartJob = HookA;
    rows[0].EndJob = HookA;
    rows[2].StartJob = HookFail;
    rows[3].StartJob = HookC;
    rows[3].EndJob = HookC;
    rows[1].FlushPage = HookC;
    rows[2].Reset = ResetA;
    PDEV p;
    p.engines = rows;
    p.engineCount = 4;

    g_calls.clear();
    EXPECT_FALSE(DRVENG_StartJob(&p));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "F"}));
    g_calls.clear();
    EXPECT_TRUE(DRVENG_EndJob(&p));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "C"}));
    g_calls.clear();
    EXPECT_TRUE(DRVENG_FlushPage(&p));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C"}));

    PDEV q;
    // The new rows have no hooks, so the single "R" shows that Reset takes the hook from the old
    // row and passes it the matching new slot.
    EngineSlot newRows[4] = {};
    q.engines = newRows;
    q.engineCount = 4;
    g_calls.clear();
    EXPECT_TRUE(DRVENG_Reset(&q, &p));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"R"}));

    // No rows at all: nothing to do, TRUE.
    PDEV empty;
    EXPECT_TRUE(DRVENG_StartJob(&empty));
    // The rows are local arrays, so both PDEVs let go of them before the end of the scope.
    p.engines = nullptr;
    q.engines = nullptr;
}

TEST(Engines, TemplateAndInitHooks) {
    EngineSlot* table = nullptr;
    // Not the expected row count, so the check below proves that the call wrote it.
    DWORD count = 7;
    EXPECT_FALSE(DRV_GetEngines(nullptr, &count));
    EXPECT_FALSE(DRV_GetEngines(&table, nullptr));
    ASSERT_TRUE(DRV_GetEngines(&table, &count));
    ASSERT_EQ(count, DRV_ENGINE_ROWS);
    EXPECT_EQ(table[0].DevEnable, OUTFUNC_DevEnable);
    EXPECT_EQ(table[0].DevDisable, OUTFUNC_DevDisable);
    EXPECT_EQ(table[0].Reset, nullptr);
    EXPECT_EQ(table[2].InitEng, nullptr);
    EXPECT_TRUE(DRV_FreeEngines(&table));
    EXPECT_EQ(table, nullptr);
    // The first free set the caller's pointer to null, and a null table is refused, so a repeated
    // free does no harm.
    EXPECT_FALSE(DRV_FreeEngines(&table));
    EXPECT_FALSE(OUTFUNC_InitEng(nullptr));
    PDEV p;
    EngineSlot slot{};
    EXPECT_FALSE(OUTFUNC_DevDisable(&p, &slot));  // nothing to free
    // Any pointer that is not null will do here, as it is never followed. Together with the 9 it
    // proves that PDL_GetEngines overwrites both outputs, reporting success with an empty list.
    EngineSlot* list = reinterpret_cast<EngineSlot*>(&p);
    DWORD n = 9;
    EXPECT_TRUE(PDL_GetEngines(&list, &n));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0u);
}

}  // namespace
