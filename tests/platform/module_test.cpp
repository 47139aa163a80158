/*
 * Loads small test modules and looks up their entry points through the Win32-style module calls. A
 * loaded module is counted: loading it again gives the same handle, and the handle dies with its
 * last reference. The last test loads the built libraries by their .DLL names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/machine_root.h"
#include "vnplat/kernel.h"
#include "vnplat/module.h"
#include "vnplat/strings.h"

namespace {
std::u16string ModulePath(const char* file) { return vn::FromUtf8(std::string(VN_TEST_MODULES) + "/" + file); }
}  // namespace

TEST(Modules, LookupFindsOnlyWhatTheModuleItselfDefines) {
    HMODULE mod = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    ASSERT_NE(mod, 0u);
    // The result 8 is 1 plus the 7 returned by the dependency, so the module's own call into it
    // was bound at load time. Lookup by handle must still hide that symbol, although a plain dlsym
    // would search dependencies too.
    auto entry = reinterpret_cast<int (*)(int)>(GetProcAddress(mod, "VnModEntry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(1), 8);
    // Defined by the module's dependency: a plug-in must not bind to it.
    EXPECT_EQ(GetProcAddress(mod, "VnDepOnly"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(mod, "NoSuchEntry"), nullptr);
    HMODULE dep = LoadLibraryW(ModulePath("libvntest_dep.so").c_str());
    EXPECT_NE(GetProcAddress(dep, "VnDepOnly"), nullptr);
    FreeLibrary(dep);
    FreeLibrary(mod);
}

TEST(Modules, DecoratedStandardCallNamesResolveToThePlainName) {
    HMODULE mod = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    ASSERT_NE(mod, 0u);
    FARPROC plain = GetProcAddress(mod, "VnModEntry");
    // The decorated form is an underscore, the name, an @ and the argument bytes, 4 for one int.
    // With a part absent, the text is taken as an ordinary name and not found.
    EXPECT_EQ(GetProcAddress(mod, "_VnModEntry@4"), plain);
    EXPECT_EQ(GetProcAddress(mod, "_VnModEntry@"), nullptr);  // not a decoration
    EXPECT_EQ(GetProcAddress(mod, "VnModEntry@4"), nullptr);
    FreeLibrary(mod);
}

TEST(Modules, DllNamesTrySharedObjectFirstAndHandlesAreCounted) {
    HMODULE a = LoadLibraryW(ModulePath("libvntest_mod.DLL").c_str());
    ASSERT_NE(a, 0u);
    // The .DLL path above was resolved to the .so file, so this load adds a second reference to
    // the same module.
    HMODULE b = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_NE(GetProcAddress(a, "VnModEntry"), nullptr);  // still loaded: one reference left
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetProcAddress(a, "VnModEntry"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));
    HMODULE c = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    EXPECT_NE(c, a);  // a freed handle number is not reused
    WCHAR path[4096];
    ASSERT_GT(GetModuleFileNameW(c, path, 4096), 0u);
    EXPECT_NE(vn::ToUtf8(path).find("libvntest_mod.so"), std::string::npos);
    FreeLibrary(c);
    EXPECT_EQ(LoadLibraryW(ModulePath("missing.DLL").c_str()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u""), 0u);
}

TEST(Modules, TheDeliverablesLoad) {
    for (const char* name : {"Varnospool.DLL", "Varnoface.DLL", "Varnograph.DLL"}) {
        HMODULE m = LoadLibraryW(vn::FromUtf8(std::string(VN_BIN_DIR) + "/" + name).c_str());
        EXPECT_NE(m, 0u) << name;
        if (m) FreeLibrary(m);
    }
}
