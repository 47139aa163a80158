// Module resources, MulDiv, and the font and transform objects of the GDI
// stand-in.
#include <gtest/gtest.h>

#include <climits>

#include "vnplat/gdi.h"
#include "vnplat/kernel.h"
#include "vnplat/module.h"
#include "vnplat/resource.h"
#include "vnplat/strings.h"

namespace {
std::u16string ModulePath(const char* file) { return vn::FromUtf8(std::string(VN_TEST_MODULES) + "/" + file); }

const BYTE kOne[] = {1, 2, 3};
const BYTE kTwo[] = {9, 8, 7, 6, 5};

// Runs the whole chain of find, size, load and lock. Returns null and leaves the size untouched if
// the resource is not found. The name comes before the type here, while a table entry has the type
// first.
const BYTE* Fetch(HMODULE module, WORD name, WORD type, DWORD* size) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type));
    if (found == 0) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}
}  // namespace

TEST(Resources, BelongToTheirModuleAndGoWithIt) {
    HMODULE mod = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    HMODULE dep = LoadLibraryW(ModulePath("libvntest_dep.so").c_str());
    ASSERT_NE(mod, 0u);
    ASSERT_NE(dep, 0u);
    // Both entries share type 258 and differ by name, 1 and 2. The checks below compare addresses,
    // so a lock must give the registered bytes themselves, not a copy.
    const vn::ResourceEntry table[] = {{258, 1, kOne, sizeof(kOne)}, {258, 2, kTwo, sizeof(kTwo)}};
    ASSERT_TRUE(vn::RegisterModuleResources(mod, table, 2));
    EXPECT_FALSE(vn::RegisterModuleResources(0, table, 2));

    DWORD size = 0;
    EXPECT_EQ(Fetch(mod, 2, 258, &size), kTwo);
    EXPECT_EQ(size, sizeof(kTwo));
    EXPECT_EQ(Fetch(mod, 1, 258, &size), kOne);
    EXPECT_EQ(size, sizeof(kOne));
    // Unknown name, unknown type, a string name, another module's handle.
    EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(258)), 0u);
    // The type is looked at first: a known type with an unknown name gives this error, an unknown
    // type the other one.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(259)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    // The string "1" is a name in its own right and does not match the integer name 1.
    EXPECT_EQ(FindResourceW(mod, u"1", MAKEINTRESOURCEW(258)), 0u);
    EXPECT_EQ(FindResourceW(dep, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(258)), 0u);
    const HRSRC found = FindResourceW(mod, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(258));
    EXPECT_EQ(LoadResource(dep, found), 0u);
    EXPECT_EQ(SizeofResource(dep, found), 0u);
    EXPECT_EQ(LockResource(found), nullptr);  // a found handle is not a loaded one

    // A second reference keeps them; the last one takes them away.
    HMODULE again = LoadLibraryW(ModulePath("libvntest_mod.so").c_str());
    EXPECT_EQ(again, mod);
    FreeLibrary(again);
    EXPECT_EQ(Fetch(mod, 1, 258, &size), kOne);
    // Taken while the module is still loaded, so that the lock after the last FreeLibrary shows
    // that a loaded handle also dies with its module.
    const HGLOBAL loaded = LoadResource(mod, found);
    FreeLibrary(mod);
    EXPECT_EQ(FindResourceW(mod, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(258)), 0u);
    EXPECT_EQ(LockResource(loaded), nullptr);
    FreeLibrary(dep);
}

TEST(Resources, ModuleOfTheExecutableIsKnown) {
    // Static storage places the marker inside the executable's image, where an address can be
    // traced to a module; a local variable would lie on the stack.
    static int marker = 0;
    const HMODULE self = vn::ModuleOfAddress(&marker);
    EXPECT_NE(self, 0u);
    EXPECT_EQ(vn::ModuleOfAddress(&marker), self);
}

TEST(Arithmetic, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow) {
    struct Case {
        INT a, b, c, want;
    };
    // 5*1/2 is 2.5 and gives 3, or -3 when the sign is negative. INT_MAX*INT_MAX/INT_MAX needs a
    // product wider than 32 bits. 65536*65536/2 is 2147483648, one above INT_MAX, so it gives -1,
    // as does a zero divisor. But -1 can also be a true result: -4*1/3 is -1.33 and rounds to it.
    for (const Case k : {Case{5, 1, 2, 3}, Case{-5, 1, 2, -3}, Case{5, -1, 2, -3}, Case{5, 1, -2, -3},
                         Case{-5, -1, -2, -3}, Case{7, 1, 3, 2}, Case{4, 1, 3, 1}, Case{-4, 1, 3, -1},
                         Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, Case{65536, 65536, 2, -1},
                         Case{INT_MIN, 1, 1, INT_MIN}, Case{INT_MIN, -1, 1, -1}, Case{1, 1, 0, -1},
                         Case{3000, 7200, 600, 36000}, Case{2, 72, 600, 0}}) {
        EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
    }
}

TEST(FontObjects, TransformAndMetricsComeFromTheObject) {
    IFIMETRICS ifi{};
    // x is halved and y is multiplied by -0.25, so the points (3,0) and (0,6) give 1.5 and -1.5,
    // the halfway cases for rounding.
    const XFORM xf{0.5f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f};
    FONTOBJ* fo = vn::GdiCreateFont(9, &ifi, xf);
    ASSERT_NE(fo, nullptr);
    EXPECT_EQ(fo->iFace, 9u);
    EXPECT_EQ(vn::GdiLiveFonts(), 1u);
    EXPECT_EQ(FONTOBJ_pifi(fo), &ifi);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(fo);
    ASSERT_NE(xo, nullptr);
    POINTL in[2] = {{3, 0}, {0, 6}}, out[2] = {};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, in, out));
    EXPECT_EQ(out[0].x, 2);   // 1.5 rounds away from zero
    EXPECT_EQ(out[1].y, -2);  // -1.5 likewise
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 2, in, out));
    // 28.4 fixed point has 16 steps to the unit, so 1.5 is held exactly as 24 and needs no
    // rounding.
    EXPECT_EQ(out[0].x, 24);  // 1.5 in 28.4
    EXPECT_EQ(out[1].y, -24);
    EXPECT_FALSE(XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 2, in, out));
    POINTL huge{INT_MAX, 0};
    const XFORM big{4.0f, 0, 0, 4.0f, 0, 0};
    FONTOBJ* fo2 = vn::GdiCreateFont(1, &ifi, big);
    // Four times INT_MAX does not fit a 32-bit coordinate, so the call fails.
    EXPECT_FALSE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(fo2), XF_LTOL, 1, &huge, out));
    EXPECT_NE(fo2->iUniq, fo->iUniq);
    vn::GdiDeleteFont(fo2);
    vn::GdiDeleteFont(fo);
    // The live count covers the whole process, so a font left undeleted here would also upset
    // later checks of it.
    EXPECT_EQ(vn::GdiLiveFonts(), 0u);
    // A FONTOBJ that GdiCreateFont did not make is refused with null, even though its memory is
    // valid.
    FONTOBJ stranger{};
    EXPECT_EQ(FONTOBJ_pifi(&stranger), nullptr);
    EXPECT_EQ(FONTOBJ_pxoGetXform(&stranger), nullptr);
}
