// Devmode conversion between DEVMODEW versions, both ways, with short
// buffers, and the printer's defaults handed out through the conversion.
#include <numeric>

#include "iface_support.h"

namespace vn::test {
namespace {

// Converts devmodes whose bytes encode their own position, so a test can tell which input byte
// reached which output byte. DrvConvertDevMode is driven in three modes: to the 3.51 layout, into
// an existing devmode, and for a printer's defaults; ConvertDevmodeOut is tested on its own. A
// size is asked for with no output, a buffer is then given at that size or one byte short, and
// guard bytes after it must stay intact. Refusals are judged by return value, last error and *size
// together.
constexpr BYTE kFill = 0xCD;
constexpr size_t kGuard = 32;

// A devmode image of `size` public and `extra` driver bytes whose every
// byte past the size fields is its offset's low byte, so that copies can be
// traced.
std::vector<BYTE> Image(WORD size, WORD extra, WORD specVersion, WORD driverVersion) {
    std::vector<BYTE> b(static_cast<size_t>(size) + extra);
    // Offset k gets k + 1 modulo 256, so a part copied from the wrong place, say 32 bytes off,
    // does not match.
    std::iota(b.begin(), b.end(), BYTE{1});
    auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
    if (b.size() >= DM_SIZE_MIN) {
        dm->dmSpecVersion = specVersion;
        dm->dmDriverVersion = driverVersion;
        dm->dmSize = size;
        dm->dmDriverExtra = extra;
    }
    return b;
}

// An output buffer: `capacity` bytes for the devmode, then guard bytes.
struct Out {
    std::vector<BYTE> b;
    explicit Out(size_t capacity) : b(capacity + kGuard, kFill) {}
    DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(b.data()); }
    // Checks from the given offset to the end. Passing 0 covers the buffer itself as well, which
    // is how a refused call is shown to write nothing.
    bool GuardIntact(size_t capacity) const {
        for (size_t i = capacity; i < b.size(); ++i)
            if (b[i] != kFill) return false;
        return true;
    }
};

class ConvertTest : public IfaceTest {};

TEST_F(ConvertTest, To351AndBack) {
    std::vector<BYTE> in = Image(220, 264, DM_SPECVERSION, DRIVER_DM_VERSION);

    // Asking for the size first.
    LONG size = 0;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(in.data()), nullptr, &size, CDM_CONVERT351));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 3.51 has 188 public bytes, 32 fewer than 220; the 264 driver bytes are kept: 188 + 264 =
    // 452.
    EXPECT_EQ(size, 452);
    // One byte short must fail and still report the needed size.
    size = 451;
    Out small(451);
    EXPECT_FALSE(
        DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(in.data()), small.dm(), &size, CDM_CONVERT351));
    EXPECT_EQ(size, 452);
    EXPECT_TRUE(small.GuardIntact(0)) << "nothing written into a short buffer";

    Out old(452);
    size = 452;
    ASSERT_TRUE(DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(in.data()), old.dm(), &size, CDM_CONVERT351));
    EXPECT_EQ(size, 452);
    EXPECT_EQ(old.dm()->dmSpecVersion, DM_SPECVERSION_351);
    EXPECT_EQ(old.dm()->dmSize, 188);
    EXPECT_EQ(old.dm()->dmDriverVersion, DM_DRIVERVERSION_351);
    EXPECT_EQ(old.dm()->dmDriverExtra, 264);
    // The comparison starts at 72, past the version and size fields, some of which the conversion
    // rewrites.
    EXPECT_TRUE(std::equal(in.begin() + 72, in.begin() + 188, old.b.begin() + 72)) << "public part";
    // The driver part moves down from offset 220 to 188, right behind the shorter public part.
    EXPECT_TRUE(std::equal(in.begin() + 220, in.end(), old.b.begin() + 188)) << "driver part";
    EXPECT_TRUE(old.GuardIntact(452));

    // And back into a driver devmode: 188 public bytes and the driver part;
    // the output's own sizes and version stay, its dmSpecVersion follows its
    // size.
    std::vector<BYTE> back = Image(220, 264, 0x1234, DRIVER_DM_VERSION);
    // Snapshot for the 32 public bytes at 188 to 219, which a 3.51 input does not supply and the
    // conversion must leave as they were.
    const std::vector<BYTE> before = back;
    size = static_cast<LONG>(back.size());
    ASSERT_TRUE(DrvConvertDevMode(nullptr, old.dm(), reinterpret_cast<DEVMODEW*>(back.data()), &size, CDM_CONVERT));
    EXPECT_EQ(size, 484);
    const auto* r = reinterpret_cast<const DEVMODEW*>(back.data());
    EXPECT_EQ(r->dmSpecVersion, DM_SPECVERSION);
    EXPECT_EQ(r->dmDriverVersion, DRIVER_DM_VERSION);
    EXPECT_EQ(r->dmSize, 220);
    EXPECT_EQ(r->dmDriverExtra, 264);
    EXPECT_TRUE(std::equal(in.begin() + 72, in.begin() + 188, back.begin() + 72));
    EXPECT_TRUE(std::equal(before.begin() + 188, before.begin() + 220, back.begin() + 188)) << "kept";
    EXPECT_TRUE(std::equal(in.begin() + 220, in.end(), back.begin() + 220));
}

TEST_F(ConvertTest, IntoA400OutputCopiesTheSmallerParts) {
    std::vector<BYTE> in = Image(220, 264, DM_SPECVERSION, DRIVER_DM_VERSION);
    // 0x777 and 0x321 tell the two versions apart: the first is replaced according to the size
    // 212, the second is the output's own and stays.
    std::vector<BYTE> image = Image(212, 100, 0x777, 0x321);
    Out out(image.size());
    std::copy(image.begin(), image.end(), out.b.begin());
    LONG size = static_cast<LONG>(image.size());
    ASSERT_TRUE(DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(in.data()), out.dm(), &size, CDM_CONVERT));
    EXPECT_EQ(size, 312);
    EXPECT_EQ(out.dm()->dmSpecVersion, DM_SPECVERSION_400);
    EXPECT_EQ(out.dm()->dmDriverVersion, 0x321);
    EXPECT_EQ(out.dm()->dmSize, 212);
    EXPECT_EQ(out.dm()->dmDriverExtra, 100);
    EXPECT_TRUE(std::equal(in.begin() + 72, in.begin() + 212, out.b.begin() + 72));
    // The output has room for 100 of the 264 driver bytes, so the rest is cut: 212 + 100 = 312.
    EXPECT_TRUE(std::equal(in.begin() + 220, in.begin() + 320, out.b.begin() + 212));
    EXPECT_TRUE(out.GuardIntact(312));
}

// Calls that fail, with the error they set and what they leave.
TEST_F(ConvertTest, RefusedConversions) {
    struct Case {
        const char* what;
        WORD inSize, inExtra;  // input image (0, 0: none)
        WORD outSize, outExtra;  // output image written into the buffer (0, 0: none)
        LONG capacity;
        DWORD mode;
        DWORD error;       // last error, 0xFFFF: left alone
        LONG sizeAfter;    // *size afterwards
    };
    // 484 is 220 + 264, so 483 is one byte short. A 3.51 public part is 32 bytes smaller than its
    // source: 100 would shrink to 68, and the size fields end at 72. With the negative size the
    // call still reports the 188 bytes needed for 220 + 0.
    const Case cases[] = {
        {"convert into a buffer smaller than the output devmode", 220, 264, 220, 264, 483, CDM_CONVERT,
         ERROR_INVALID_PARAMETER, 483},
        {"convert without output", 220, 264, 0, 0, 484, CDM_CONVERT, ERROR_INVALID_PARAMETER, 484},
        {"convert without input", 0, 0, 220, 264, 484, CDM_CONVERT, ERROR_INVALID_PARAMETER, 484},
        {"convert an input whose dmSize cannot hold the size fields", 20, 0, 220, 264, 484, CDM_CONVERT,
         ERROR_INVALID_PARAMETER, 484},
        {"convert into an output whose dmSize cannot hold the size fields", 220, 264, 30, 10, 484, CDM_CONVERT,
         ERROR_INVALID_PARAMETER, 484},
        {"3.51 of a devmode below 32 bytes", 20, 0, 0, 0, 484, CDM_CONVERT351, ERROR_INVALID_PARAMETER, 484},
        {"3.51 of a devmode that would lose its size fields", 100, 40, 0, 0, 484, CDM_CONVERT351,
         ERROR_INVALID_PARAMETER, 484},
        {"3.51 with a negative size", 220, 0, 0, 0, -5, CDM_CONVERT351, ERROR_INSUFFICIENT_BUFFER, 188},
        {"an unknown mode", 220, 264, 220, 264, 484, 3, 0xFFFF, 484},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> in = c.inSize ? Image(c.inSize, c.inExtra, DM_SPECVERSION, 1) : std::vector<BYTE>();
        if (c.inSize && c.inSize < DM_SIZE_MIN) {  // too short to carry its own fields: write them at the start
            // The memory covers the header, so reading dmSize is valid, while the value found
            // there is too small.
            in.assign(DM_SIZE_MIN, 0);
            reinterpret_cast<DEVMODEW*>(in.data())->dmSize = c.inSize;
        }
        const size_t capacity = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 0;
        // At least a header's worth, so the output image copied below fits whatever the capacity.
        Out out(std::max<size_t>(capacity, DM_SIZE_MIN));
        std::vector<BYTE> image;
        if (c.outSize) {
            // A header is enough, since each of these calls is refused before any driver data is
            // copied.
            image.assign(DM_SIZE_MIN, 0);
            auto* o = reinterpret_cast<DEVMODEW*>(image.data());
            o->dmSize = c.outSize;
            o->dmDriverExtra = c.outExtra;
            std::copy(image.begin(), image.end(), out.b.begin());
        }
        const std::vector<BYTE> before = out.b;
        LONG size = c.capacity;
        // A marker value: the unknown mode must leave it, the other cases must replace it.
        SetLastError(0xFFFF);
        EXPECT_FALSE(DrvConvertDevMode(nullptr, c.inSize ? reinterpret_cast<DEVMODEW*>(in.data()) : nullptr,
                                       c.outSize ? out.dm() : nullptr, &size, c.mode));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(out.b, before) << "the output is left alone";
    }
    SetLastError(0);
    std::vector<BYTE> in = Image(220, 264, DM_SPECVERSION, 1);
    // Both the output and the size pointer are null; the call must fail with an error rather than
    // use either.
    EXPECT_FALSE(DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(in.data()), nullptr, nullptr, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Writing a devmode into a caller's output in the caller's own version,
// within the output's size.
TEST_F(ConvertTest, ConvertOutHonoursTheOutputSize) {
    // 220 + 280 = 500 bytes, with more driver data than the 264 the 3.51 caller has room for.
    const std::vector<BYTE> dm = Image(220, 280, DM_SPECVERSION, DRIVER_DM_VERSION);
    const std::vector<BYTE> old = Image(188, 264, DM_SPECVERSION_351, DM_DRIVERVERSION_351);
    const std::vector<BYTE> tiny(DM_SIZE_MIN, 0);
    auto* tinyDm = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(tiny.data()));
    tinyDm->dmSize = 40;
    struct Case {
        const char* what;
        // Null asks for a plain copy; otherwise this devmode's versions and sizes shape the
        // output.
        const std::vector<BYTE>* callerIn;
        DWORD capacity;
        BOOL ok;
        DWORD error;
        DWORD written;  // bytes of the output written on success
    };
    // For the 3.51 caller the result is 188 + 264 = 452 bytes, so the last 16 of the 280 driver
    // bytes are dropped. Each good capacity is paired with one a byte short.
    const Case cases[] = {
        {"whole copy", nullptr, 500, TRUE, 0, 500},
        {"whole copy into a short buffer", nullptr, 499, FALSE, ERROR_INSUFFICIENT_BUFFER, 0},
        {"in the caller's 3.51 sizes", &old, 452, TRUE, 0, 452},
        {"in the caller's 3.51 sizes, short buffer", &old, 451, FALSE, ERROR_INSUFFICIENT_BUFFER, 0},
        {"a caller's devmode without size fields", &tiny, 500, FALSE, ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out out(c.capacity);
        // Cleared so that a success is seen to leave the error at 0.
        SetLastError(0);
        const BOOL ok = ConvertDevmodeOut(reinterpret_cast<const DEVMODEW*>(dm.data()),
                                          c.callerIn ? reinterpret_cast<const DEVMODEW*>(c.callerIn->data()) : nullptr,
                                          out.dm(), c.capacity);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(GetLastError(), c.error);
        // On failure the check starts at 0, so not one byte may have changed.
        EXPECT_TRUE(out.GuardIntact(c.ok ? c.written : 0));
        if (c.ok && c.callerIn == &old) {
            EXPECT_EQ(out.dm()->dmSize, 188);
            EXPECT_EQ(out.dm()->dmDriverExtra, 264);
            EXPECT_EQ(out.dm()->dmSpecVersion, DM_SPECVERSION_351);
            EXPECT_TRUE(std::equal(dm.begin() + 220, dm.begin() + 484, out.b.begin() + 188));
        }
    }
    EXPECT_EQ(CheckDevmodeVersion(nullptr), 0);
    EXPECT_EQ(ConvertDevmode(nullptr, reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(dm.data()))), -1);
}

TEST_F(ConvertTest, DriverDefaultsOfTheSamplePrinter) {
    HANDLE h = Install(Model::Sample);
    const std::vector<BYTE> stored = StoredDevmode(h);
    // 220 public, 264 driver and 80 plug-in bytes.
    ASSERT_EQ(stored.size(), 564u);
    std::u16string name = u"P1";

    LONG size = 0;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 564) << "484 plus the plug-in's 80 bytes";

    Out out(564);
    size = 564;
    ASSERT_TRUE(DrvConvertDevMode(name.data(), nullptr, out.dm(), &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 564);
    EXPECT_TRUE(out.GuardIntact(564));
    const auto* dm = reinterpret_cast<const DRIVERDEVMODE*>(out.b.data());
    EXPECT_EQ(dm->wPrivSize, DRIVER_DM_SIZE);
    EXPECT_STREQ(dm->szModelName, "Varno ColorLaser 9000");
    EXPECT_EQ(dm->hConfig, 0u) << "no handle of this process leaves it";
    EXPECT_TRUE(std::equal(stored.begin() + 484, stored.end(), out.b.begin() + 484)) << "the plug-in's data";

    std::u16string unknown = u"Nobody";
    // The size is sufficient this time, so the failure can come from the printer name alone.
    size = 564;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(unknown.data(), nullptr, out.dm(), &size, CDM_DRIVER_DEFAULT));
    // A printer that cannot be opened: the spooler's error, none of the
    // conversion's own.
    EXPECT_NE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_NE(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace vn::test
