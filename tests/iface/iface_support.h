// Helpers of the printer interface tests: printers installed from a PDD
// with one of the plug-ins beside it, the library started as the spooler
// starts it, and reading back what an install stored.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/drvlib.h"
#include "iface/iface.h"
#include "records/devmode.h"
#include "settings/cfgload.h"
#include "support/machine_root.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// The PDDs and plug-ins the tests install.
enum class Model {
    Sample,  // the bundled colour printer with its own plug-in (custom data)
    Mono,    // monochrome, no duplex, with a plug-in that exports nothing
    Record,  // the plug-in test PDD with the recording plug-in
};

class IfaceTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        for (const char* v : {"VN_OEMREC_REFUSE", "VN_OEMREC_GETCONFIG", "VN_OEMREC_COUNT"}) unsetenv(v);
        log_ = Root() + "/oemrec.log";
        setenv("VN_OEMREC_LOG", log_.c_str(), 1);
        DllInitialize(0, DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        DllInitialize(0, DLL_PROCESS_DETACH, nullptr);
        MachineRootTest::TearDown();
    }

    // Registers printer `name` with the model's PDD (copied under
    // Root()/pdd) and its plug-in beside it; no install event yet.
    // Returns the printer handle.
    HANDLE Add(Model model, const std::u16string& name = u"P1", bool withPlugIn = true) {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        const std::string samples = std::string(VN_BIN_DIR) + "/samples/";
        std::string pdd, plugIn;
        switch (model) {
        case Model::Sample:
            pdd = dir + "/VNCL9000.PDD";
            fs::copy_file(samples + "VNCL9000.PDD", pdd, fs::copy_options::overwrite_existing);
            fs::copy_file(samples + "VNCL9000.INC", dir + "/VNCL9000.INC", fs::copy_options::overwrite_existing);
            plugIn = samples + "VNCL9000.so";
            break;
        case Model::Mono:
            pdd = dir + "/" + monoPddName_;
            fs::copy_file(std::string(VN_FIXTURES) + "/MONO.PDD", pdd, fs::copy_options::overwrite_existing);
            plugIn = VN_EMPTY_PLUGIN;
            break;
        case Model::Record:
            pdd = dir + "/OEMT.PDD";
            fs::copy_file(std::string(VN_OEM_FIXTURES) + "/oem.pdd", pdd, fs::copy_options::overwrite_existing);
            plugIn = VN_RECORD_PLUGIN;
            fs::create_directories(Root() + "/drivers");
            fs::copy_file(VN_RECORD_PLUGIN, Root() + "/drivers/VNTWRITE.so", fs::copy_options::overwrite_existing);
            break;
        }
        if (withPlugIn) {
            fs::path target = pdd;
            target.replace_extension(".so");
            fs::copy_file(plugIn, target, fs::copy_options::overwrite_existing);
        }
        pdd_ = pdd;
        const std::u16string pddW = vn::FromUtf8(pdd);
        const HANDLE h = AddAndOpenPrinter(name, u"Varno", pddW);
        open_.push_back(h);
        return h;
    }

    // The file name the monochrome model's PDD is copied to.
    std::string monoPddName_ = "MONO.PDD";

    // Adds the printer and runs the install event; returns the handle.
    HANDLE Install(Model model, const std::u16string& name = u"P1") {
        HANDLE h = Add(model, name);
        std::u16string n = name;
        EXPECT_TRUE(DrvPrinterEvent(n.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
        return h;
    }

    // The stored default devmode's bytes (empty when none).
    static std::vector<BYTE> StoredDevmode(HANDLE printer) {
        DWORD needed = 0;
        GetPrinterW(printer, 8, nullptr, 0, &needed);
        if (!needed) return {};
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return {};
        const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
        if (!info->pDevMode) return {};
        const auto* p = reinterpret_cast<const BYTE*>(info->pDevMode);
        const DWORD total = ENV_DevmodeTotal(info->pDevMode);
        return std::vector<BYTE>(p, p + total);
    }

    // A printer-data value's bytes (empty when missing).
    static std::vector<BYTE> Data(HANDLE printer, const char16_t* value, DWORD* type = nullptr) {
        DWORD t = 0, size = 0;
        LPBYTE p = DRVLIB_GetPrinterData(printer, value, &t, &size);
        if (type) *type = t;
        if (!p) return {};
        std::vector<BYTE> out(p, p + size);
        DRVLIB_FreeBuffer(p);
        return out;
    }
    static std::u16string DataText(HANDLE printer, const char16_t* value) {
        std::vector<BYTE> b = Data(printer, value);
        std::u16string s(b.size() / 2, u'\0');
        std::memcpy(s.data(), b.data(), s.size() * 2);
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }

    struct Form {
        std::u16string name;
        DWORD flags;
        SIZEL size;
        RECTL area;
    };
    static std::vector<Form> Forms(HANDLE printer) {
        DWORD needed = 0, count = 0;
        EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed);
        std::vector<Form> out;
        if (!needed || !EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) return out;
        const auto* f = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) out.push_back({f[i].pName, f[i].Flags, f[i].Size, f[i].ImageableArea});
        return out;
    }

    // The recording plug-in's log lines that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const {
        return FileLines(log_, prefix);
    }

    std::string pdd_;
    std::string log_;
    std::vector<HANDLE> open_;
};

}  // namespace vn::test
