// How often the printer store opens its files: an unchanged file is opened
// once for many reads, a missing value not at all, and every change (by this
// process, another one, in place or by replacing the file) is read at the
// next call. The test program's own open() counts the opens under the
// machine root's printer folders.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {
std::atomic<int> g_storeOpens{0};
}

// Seen by the libraries (the program is built with hidden symbols).
extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (std::strstr(path, "/printers/")) ++g_storeOpens;
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

namespace {

class StoreReads : public vn::test::MachineRootTest {
public:
    DWORD Set(const char* name, const std::string& text) {
        std::u16string n = vn::FromUtf8(name);
        return SetPrinterDataW(printer, n.c_str(), REG_BINARY, reinterpret_cast<BYTE*>(const_cast<char*>(text.data())),
                               static_cast<DWORD>(text.size()));
    }
    // The value's bytes, or "<none>" when it cannot be read.
    std::string Get(const char* name) {
        std::u16string n = vn::FromUtf8(name);
        char buffer[64];
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer, n.c_str(), &type, reinterpret_cast<BYTE*>(buffer), sizeof buffer, &needed) !=
            ERROR_SUCCESS)
            return "<none>";
        return std::string(buffer, needed);
    }
    std::string ValueFile() const { return vn::PrinterDir(u"Sample") + "/data/004d004f00440045004c.val"; }

protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        ASSERT_TRUE(VnAddPrinter(u"Sample", u"Varno Colour", u"/drv/Varnograph.so", u"/drv/SAMPLE.PDD",
                                 u"/drv/Varnoface.so", nullptr));
        ASSERT_TRUE(OpenPrinterW(u"Sample", &printer, nullptr));
        ASSERT_EQ(Set("Model", "first"), static_cast<DWORD>(ERROR_SUCCESS));
    }
    void TearDown() override {
        if (printer) ClosePrinter(printer);
        MachineRootTest::TearDown();
    }
    // Reads the way a job's page does: printer data present and missing,
    // the printer's information with its devmode, the driver's.
    void ReadLikeAPage() {
        EXPECT_EQ(Get("Model"), "first");
        EXPECT_EQ(Get("DLFonts"), "<none>");
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<BYTE> info(needed);
        EXPECT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
        GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
        std::vector<BYTE> driver(needed);
        EXPECT_TRUE(GetPrinterDriverW(printer, nullptr, 3, driver.data(), needed, &needed));
    }
    // A file is kept only once it is older than a change could be told from
    // by its times.
    static void LetTheFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    HANDLE printer = 0;
};

TEST_F(StoreReads, UnchangedFilesAreOpenedOnceAndMissingOnesNever) {
    LetTheFilesSettle();
    ReadLikeAPage();
    g_storeOpens = 0;
    for (int page = 0; page < 10; ++page) ReadLikeAPage();
    EXPECT_EQ(g_storeOpens.load(), 0);
}

// Ways the value file changes after it was read, all keeping its size.
struct Change {
    const char* name;
    void (*make)(StoreReads& t);
    const char* after;
};

void ThroughTheStore(StoreReads& t) { ASSERT_EQ(t.Set("Model", "other"), static_cast<DWORD>(ERROR_SUCCESS)); }

void ByAnotherProcess(StoreReads& t) {
    // The child starts with this process's state, what it kept included.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(t.Set("Model", "child") == ERROR_SUCCESS ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string WithNewEnd(const std::string& file) {
    std::string bytes = vn::test::ReadTextFile(file);
    return bytes.replace(bytes.size() - 5, 5, "Third");
}

void InPlace(StoreReads& t) {
    // Same inode: only the times tell.
    const std::string bytes = WithNewEnd(t.ValueFile());
    FILE* f = std::fopen(t.ValueFile().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

void Replaced(StoreReads& t) {
    vn::test::WriteTextFile(t.ValueFile() + ".new", WithNewEnd(t.ValueFile()));
    ASSERT_EQ(std::rename((t.ValueFile() + ".new").c_str(), t.ValueFile().c_str()), 0);
}

void Removed(StoreReads& t) { ASSERT_EQ(std::remove(t.ValueFile().c_str()), 0); }

const Change kChanges[] = {
    {"ThroughTheStore", ThroughTheStore, "other"}, {"ByAnotherProcess", ByAnotherProcess, "child"},
    {"InPlace", InPlace, "Third"},                 {"Replaced", Replaced, "Third"},
    {"Removed", Removed, "<none>"},
};

class StoreChange : public StoreReads, public ::testing::WithParamInterface<Change> {};

TEST_P(StoreChange, IsReadAtTheNextCall) {
    LetTheFilesSettle();
    ASSERT_EQ(Get("Model"), "first");
    ASSERT_EQ(Get("Model"), "first");  // now from what was kept
    GetParam().make(*this);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Get("Model"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Ways, StoreChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
