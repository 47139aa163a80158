// The host's loader over the real graphics library.
#include <gtest/gtest.h>

#include <cstring>

#include "ddi/ddi_support.h"
#include "host/gdihost.h"
#include "records/devmode.h"
#include "vnplat/memory.h"

namespace vn::test {
namespace {

class HostTest : public DdiTest {};

// Runs the driver as a loaded library through its function table, where the entry tests call the
// linked functions directly.
TEST_F(HostTest, DrivesADeviceContextAndLeavesNothing) {
    const HANDLE printer = InstallPrinter();
    const std::vector<BYTE> defaults = StoredDefaults(printer);
    // The bytes are later edited through a DRIVERDEVMODE pointer, so they must be long enough for
    // one.
    ASSERT_GE(defaults.size(), sizeof(DRIVERDEVMODE));

    vn::host::GraphicsDriver driver;
    ASSERT_TRUE(driver.Load(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnograph.so"))) << driver.Error();
    EXPECT_EQ(driver.EnableData().c, 26u);
    EXPECT_NE(driver.Find(INDEX_DrvEscape), nullptr);
    // An index that is not in the table gives null, so a caller can test for an optional function.
    EXPECT_EQ(driver.Find(9999), nullptr);
    {
        // The inner scope ends the device context before the driver is unloaded, since the context
        // calls into that library.
        vn::host::DeviceContext dc(driver);
        ASSERT_TRUE(dc.Open(u"Sample", nullptr)) << dc.Error();
        EXPECT_EQ(dc.Caps().ulHorzRes, 4900u);
        EXPECT_EQ(dc.Caps().ulVertRes, 6400u);
        EXPECT_NE(dc.Info().hpalDefault, 0u);
        ASSERT_NE(dc.SurfaceObject(), nullptr);
        EXPECT_EQ(dc.SurfaceObject()->dhpdev, dc.Pdev());
        EXPECT_EQ(vn::GdiSurfaceHooks(dc.Surface()), 0x4EBu);
        EXPECT_EQ(vn::GdiLiveSurfaces(), 1u);

        // A landscape reset swaps the page.
        std::vector<BYTE> landscape = defaults;
        reinterpret_cast<DRIVERDEVMODE*>(landscape.data())->dm.dmOrientation = 2;
        ASSERT_TRUE(dc.Reset(reinterpret_cast<DEVMODEW*>(landscape.data()))) << dc.Error();
        EXPECT_EQ(dc.Caps().ulHorzRes, 6400u);
        EXPECT_EQ(dc.Caps().ulVertRes, 4900u);
        // Still one surface and one palette: the reset has released the old record's pair after
        // making the new one.
        EXPECT_EQ(vn::GdiLiveSurfaces(), 1u);
        EXPECT_EQ(vn::GdiLivePalettes(), 1u);

        // The escape through the driver's table.
        using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, void*, ULONG, void*);
        DWORD q = SETCOPYCOUNT;
        // The table holds untyped function pointers, so the signature must be given here and has
        // to match the driver's DrvEscape.
        EXPECT_EQ(driver.Get<EscapeFn>(INDEX_DrvEscape)(dc.SurfaceObject(), QUERYESCSUPPORT, 4, &q, 0, nullptr),
                  999u);

        // Printer-language bytes of a job that is not sorted go straight to
        // the printer, a full buffer at a time.
        std::vector<BYTE> in(2 + 3000);
        const WORD length = 3000;
        std::memcpy(in.data(), &length, 2);
        for (size_t i = 0; i < 3000; ++i) in[2 + i] = static_cast<BYTE>('A' + i % 26);
        EXPECT_EQ(driver.Get<EscapeFn>(INDEX_DrvEscape)(dc.SurfaceObject(), PASSTHROUGH,
                                                         static_cast<ULONG>(in.size()), in.data(), 0, nullptr),
                  3000u);
        const std::string printed = ReadTextFile(Root() + "/printers/Sample/output.prn");
        // Of the 3000 bytes, one full buffer of 2048 has reached the printer. The other 952 are
        // not in the file yet, although the escape has reported all 3000 as taken.
        EXPECT_EQ(printed, std::string(in.begin() + 2, in.begin() + 2 + 2048));
        dc.Close();
        EXPECT_EQ(dc.Pdev(), nullptr);
    }
    // Checked after the scope, when the device context has been closed and destroyed.
    EXPECT_EQ(vn::GdiLiveSurfaces(), 0u);
    EXPECT_EQ(vn::GdiLivePalettes(), 0u);
    driver.Unload();
    EXPECT_FALSE(driver.Loaded());
}

// The library loads normally, so the failure belongs to Open. It must leave an error text and no
// surface.
TEST_F(HostTest, UnknownPrinterOpensNothing) {
    vn::host::GraphicsDriver driver;
    ASSERT_TRUE(driver.Load(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnograph.so"))) << driver.Error();
    vn::host::DeviceContext dc(driver);
    EXPECT_FALSE(dc.Open(u"Nobody", nullptr));
    EXPECT_FALSE(dc.Error().empty());
    EXPECT_EQ(vn::GdiLiveSurfaces(), 0u);
}

}  // namespace
}  // namespace vn::test
