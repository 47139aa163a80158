// The graphics library's devmode access over the sample printer's stored
// defaults, read through the graphics library's configuration loader.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devmode/gfxdevmode.h"
#include "layout_support.h"
#include "support/foreign_devmodes.h"
#include "vnplat/memory.h"

using namespace vn::test;

namespace {

const std::u16string kName = u"Sample printer with a name of more than 32 characters";

class GfxDevmodeTest : public SamplePrinterTest {
protected:
    // The interface library's part at installation: the defaults are made
    // and stored (and the configuration cached).
    HANDLE InstallWithDefaults() {
        HANDLE h = InstallSample(kName);
        DevmodePtr made(::ENV_GetPrinterDefaults(h, 0, kName.c_str()));
        EXPECT_NE(made.get(), nullptr);
        UseGraphicsLoader();
        return h;
    }
    void UseGraphicsLoader() {
        DiscardDeviceInfo(nullptr);
        SECTACC_SetRetrieveProc(vn::graph::RetrieveDeviceInfo);
    }
    // The bytes of the stored defaults, as an application would hold them.
    std::vector<BYTE> StoredBytes(HANDLE h) {
        DevmodePtr d(vn::graph::ENV_GetPrinterDefaults(h, Pdd().c_str(), kName.c_str()));
        if (!d.get()) return {};
        const BYTE* p = reinterpret_cast<const BYTE*>(d.get());
        return std::vector<BYTE>(p, p + ENV_DevmodeTotal(&d->dm));
    }
};

TEST_F(GfxDevmodeTest, StoredDefaultsAreReadAndBound) {
    HANDLE h = InstallWithDefaults();
    DevmodePtr d(vn::graph::ENV_GetPrinterDefaults(h, Pdd().c_str(), kName.c_str()));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(d->dm.dmDriverVersion, DRIVER_DM_VERSION);
    EXPECT_EQ(d->hPrinter, h);
    EXPECT_NE(d->hConfig, 0u);
    EXPECT_EQ(d->hConfig, hCfg);
    EXPECT_EQ(ENV_LongPrinterName(d.get()), kName);
    EXPECT_EQ(std::string(d->szModelName, strnlen(d->szModelName, CCHMODELNAME)), "Varno ColorLaser 9000");
}

TEST_F(GfxDevmodeTest, MissingOrOutdatedDefaultsAreNeitherUsedNorRebuilt) {
    HANDLE h = InstallSample(kName);
    UseGraphicsLoader();
    const size_t live = VnGlobalLiveCount();
    EXPECT_EQ(vn::graph::ENV_GetPrinterDefaults(h, Pdd().c_str(), kName.c_str()), nullptr);
    DEVMODEW app{};
    app.dmSize = sizeof app;
    app.dmFields = DM_ORIENTATION;
    app.dmOrientation = 2;
    EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(&app, sizeof app, h, kName.c_str(), 2, Pdd().c_str()), nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), live);
    EXPECT_EQ(ENV_GetRegDefaults(h, 0), nullptr);  // nothing was stored

    // Defaults of another driver version stay as they are.
    SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
    DevmodePtr made(::ENV_GetPrinterDefaults(h, 0, kName.c_str()));
    ASSERT_NE(made.get(), nullptr);
    made->dm.dmDriverVersion = 0x400;
    ASSERT_TRUE(ENV_SetPrinterDefaults(h, made.get()));
    UseGraphicsLoader();
    EXPECT_EQ(vn::graph::ENV_GetPrinterDefaults(h, Pdd().c_str(), kName.c_str()), nullptr);
    EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(&app, sizeof app, h, kName.c_str(), 2, Pdd().c_str()), nullptr);
    DevmodePtr stored(ENV_GetRegDefaults(h, 0));
    ASSERT_NE(stored.get(), nullptr);
    EXPECT_EQ(stored->dm.dmDriverVersion, 0x400);
}

TEST_F(GfxDevmodeTest, DeviceRecordDevmodeFromTheApplications) {
    HANDLE h = InstallWithDefaults();
    const std::vector<BYTE> defaults = StoredBytes(h);
    ASSERT_GE(defaults.size(), size_t{DRIVER_DM_SIZE});
    DRIVERDEVMODE def;
    std::memcpy(&def, defaults.data(), sizeof def);
    ASSERT_NE(def.bNup, 4);

    struct Case {
        const char* label;
        LONG mode;
        std::function<void(std::vector<BYTE>&)> edit;  // on a copy of the defaults
        bool privateTaken;
    };
    auto dm = [](std::vector<BYTE>& b) { return reinterpret_cast<DRIVERDEVMODE*>(b.data()); };
    auto customise = [dm](std::vector<BYTE>& b) {
        DRIVERDEVMODE* d = dm(b);
        d->dm.dmFields |= DM_ORIENTATION;
        d->dm.dmOrientation = 2;
        d->bNup = 4;
        d->sZoomPercent = 150;
        d->hConfig = 0xDEAD;           // another process's values
        d->hLongPrinterName = 0xBEEF;
    };
    const std::vector<Case> cases = {
        {"this model, device set-up", 2, customise, true},
        {"this model, public fields only", 1, customise, false},
        {"another model keeps the defaults' private part", 2,
         [&](std::vector<BYTE>& b) {
             customise(b);
             std::memcpy(dm(b)->szModelName, "Other Model", 12);
         },
         false},
        {"another size keeps the defaults' private part", 2,
         [&](std::vector<BYTE>& b) {
             customise(b);
             b.resize(b.size() + 16);
             dm(b)->dm.dmDriverExtra += 16;
         },
         false},
        {"a public devmode alone", 2,
         [&](std::vector<BYTE>& b) {
             customise(b);
             b.resize(DRIVER_DM_PUBLIC_SIZE);
             dm(b)->dm.dmDriverExtra = 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<BYTE> app = defaults;
        c.edit(app);
        DevmodePtr r(vn::graph::ENV_CreateInputDMExt(reinterpret_cast<const DEVMODEW*>(app.data()),
                                                     static_cast<DWORD>(app.size()), h, kName.c_str(), c.mode,
                                                     Pdd().c_str()));
        ASSERT_NE(r.get(), nullptr);
        EXPECT_EQ(r->dm.dmOrientation, 2);  // public fields are always taken
        EXPECT_EQ(r->bNup, c.privateTaken ? 4 : def.bNup);
        EXPECT_EQ(r->sZoomPercent, c.privateTaken ? 150 : def.sZoomPercent);
        EXPECT_EQ(0, std::memcmp(r->szModelName, def.szModelName, CCHMODELNAME));
        EXPECT_EQ(ENV_DevmodeTotal(&r->dm), defaults.size());
        // The run-time fields are this process's own.
        EXPECT_EQ(r->hPrinter, h);
        EXPECT_EQ(r->hConfig, hCfg);
        EXPECT_EQ(ENV_LongPrinterName(r.get()), kName);
    }

    // Unknown modes and unreadable inputs give nothing and leave nothing.
    const size_t live = VnGlobalLiveCount();
    const auto* app = reinterpret_cast<const DEVMODEW*>(defaults.data());
    const DWORD size = static_cast<DWORD>(defaults.size());
    for (LONG mode : {0, 3, -1})
        EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(app, size, h, kName.c_str(), mode, Pdd().c_str()), nullptr);
    EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(app, size - 1, h, kName.c_str(), 2, Pdd().c_str()), nullptr);
    EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(nullptr, size, h, kName.c_str(), 2, Pdd().c_str()), nullptr);
    // Defaults that belong to another printer name.
    EXPECT_EQ(vn::graph::ENV_CreateInputDMExt(app, size, h, u"Another printer", 2, Pdd().c_str()), nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

// An application's public devmode: every resolution, tray and paper it
// names that the printer has is taken together with its index, so the
// graphics layout (which reads the indexes) and the job library (which reads
// the fields) agree; what the printer lacks keeps the defaults' field and
// index.
TEST_F(GfxDevmodeTest, ForeignFieldsTakeTheirIndexes) {
    HANDLE h = InstallWithDefaults();
    const std::vector<BYTE> stored = StoredBytes(h);
    ASSERT_GE(stored.size(), size_t{DRIVER_DM_SIZE});
    DRIVERDEVMODE def;
    std::memcpy(&def, stored.data(), sizeof def);
    for (const ForeignCase& c : ForeignCases()) {
        SCOPED_TRACE(c.label);
        const std::vector<BYTE> app = ForeignDevmode(c, kName.c_str());
        DevmodePtr r(vn::graph::ENV_CreateInputDMExt(reinterpret_cast<const DEVMODEW*>(app.data()),
                                                     static_cast<DWORD>(app.size()), h, kName.c_str(),
                                                     vn::graph::CREATEDM_PUBLIC, Pdd().c_str()));
        ASSERT_NE(r.get(), nullptr);
        ExpectForeignTaken(*r.get(), def, c);
    }
}

}  // namespace
