// Validation of devmodes: a table of broken devmodes and what each yields.
// Every devmode sits in a heap buffer of exactly its given size, so that a
// read past the end shows in the sanitizer build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "devmode_util.h"
#include "records/devmode.h"

using namespace dmtest;

namespace {

// One row of the table: a builder and the verdicts expected from the size, version and model
// checks. The verdict of the combined check has no column, because the test derives it as the
// conjunction of the three.
struct Case {
    const char* name;
    std::function<Bytes()> make;
    DWORD total;       // the total the caller expects (the defaults' total)
    bool size, version, model;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the row's name instead of
// a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Damages one 16-bit field of an otherwise valid devmode, so that a row differs from the valid one
// in that field alone.
Bytes WithWord(size_t at, uint16_t v, size_t custom = 0) {
    Bytes b = MakeDriverDevmode(kModel, custom);
    Put16(b, at, v);
    return b;
}
Bytes WithByte(size_t at, uint8_t v) {
    Bytes b = MakeDriverDevmode();
    Put8(b, at, v);
    return b;
}
// Cuts the buffer but leaves the header as it was. As long as the header survives the cut, it
// still claims 220 + 264 = 484 bytes, more than the buffer holds.
Bytes Truncated(size_t n) {
    Bytes b = MakeDriverDevmode();
    b.resize(n);
    return b;
}
Bytes WithModel(const char* model) { return MakeDriverDevmode(model); }

// Offset 68 is dmSize, 70 dmDriverExtra and 220 the private size word. With dmDriverExtra 300, 220
// + 300 = 520 equals the expected total, yet the buffer has 484 bytes, so only the size check
// fails. With 263 the private part is one byte short of 264, and all three checks fail although
// the expected total of 483 agrees. A wrong size word spoils the size verdict only. A wrong
// version field spoils only the version verdict, and a wrong model only the model verdict.
const Case kCases[] = {
    {"valid", [] { return MakeDriverDevmode(); }, 484, true, true, true},
    {"valid_with_custom_data", [] { return MakeDriverDevmode(kModel, 16); }, 500, true, true, true},
    {"custom_data_but_defaults_have_none", [] { return MakeDriverDevmode(kModel, 16); }, 484, false, true, true},
    {"dmSize_212", [] { return WithWord(68, 212); }, 484, false, false, false},
    {"dmSize_0", [] { return WithWord(68, 0); }, 484, false, false, false},
    {"dmDriverExtra_263", [] { return WithWord(70, 263); }, 483, false, false, false},
    {"dmDriverExtra_past_buffer", [] { return WithWord(70, 300); }, 520, false, true, true},
    {"dmDriverExtra_65535", [] { return WithWord(70, 0xFFFF); }, 220 + 0xFFFF, false, true, true},
    {"size_word_483", [] { return WithWord(220, 483); }, 484, false, true, true},
    {"size_word_0", [] { return WithWord(220, 0); }, 484, false, true, true},
    {"public_only_220", [] { Bytes b = Truncated(220); Put16(b, 70, 0); return b; }, 220, false, false, false},
    {"public_only_claiming_private", [] { return Truncated(220); }, 484, false, false, false},
    {"truncated_300", [] { return Truncated(300); }, 484, false, false, false},
    {"truncated_483", [] { return Truncated(483); }, 484, false, false, false},
    {"truncated_71", [] { return Truncated(71); }, 484, false, false, false},
    {"truncated_10", [] { return Truncated(10); }, 484, false, false, false},
    {"empty", [] { return Bytes(); }, 484, false, false, false},
    {"spec_version_0x400", [] { return WithWord(64, 0x400); }, 484, true, false, true},
    {"driver_version_0x50C", [] { return WithWord(66, 0x50C); }, 484, true, false, true},
    {"version_major_6", [] { return WithByte(376, 6); }, 484, true, false, true},
    {"version_minor_1", [] { return WithByte(377, 1); }, 484, true, false, true},
    {"version_build_59", [] { return WithWord(378, 59); }, 484, true, false, true},
    {"model_other_case", [] { return WithModel("vno COLOUR 9000"); }, 484, true, true, true},
    {"model_other", [] { return WithModel("VNO Mono 9000"); }, 484, true, true, false},
    {"model_prefix", [] { return WithModel("VNO Colour"); }, 484, true, true, false},
    {"model_longer", [] { return WithModel("VNO Colour 90000"); }, 484, true, true, false},
    {"model_empty", [] { return WithModel(""); }, 484, true, true, false},
};

class DevmodeValidation : public ::testing::TestWithParam<Case> {};

TEST_P(DevmodeValidation, Yields) {
    const Case& c = GetParam();
    const Bytes image = c.make();
    // An exact-size heap copy: no slack behind the devmode.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[image.size() ? image.size() : 1]);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes. The "empty" row therefore passes a real pointer with a length of 0.
    if (!image.empty()) std::memcpy(buf.get(), image.data(), image.size());
    const auto* dm = reinterpret_cast<const DEVMODEW*>(buf.get());
    const DWORD n = static_cast<DWORD>(image.size());

    // Comparing with 0 first turns the BOOL into a bool, so that any nonzero result counts as true
    // against the table.
    EXPECT_EQ(ENV_ValidSize(dm, n, c.total) != 0, c.size);
    EXPECT_EQ(ENV_ValidVersion(dm, n) != 0, c.version);
    EXPECT_EQ(ENV_ValidModelName(dm, n, kModel) != 0, c.model);
    // The combined check must agree with the three single ones: one false column is enough to make
    // it false.
    EXPECT_EQ(ENV_ValidDevmode(dm, n, kModel, c.total) != 0, c.size && c.version && c.model);
}

// Row names become test names unchanged, so a new row needs a unique name made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, DevmodeValidation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The null calls still claim the full 484 bytes, so the pointer and not the length has to cause
// the refusal.
TEST(DevmodeValidationMore, NullAndMissingModel) {
    const Bytes b = MakeDriverDevmode();
    EXPECT_FALSE(ENV_ValidSize(nullptr, 484, 484));
    EXPECT_FALSE(ENV_ValidVersion(nullptr, 484));
    EXPECT_FALSE(ENV_ValidModelName(nullptr, 484, kModel));
    EXPECT_FALSE(ENV_ValidDevmode(nullptr, 484, kModel, 484));
    EXPECT_FALSE(ENV_ValidModelName(Pub(b), 484, nullptr));
    // A real buffer size smaller than the devmode: nothing is valid.
    EXPECT_FALSE(ENV_ValidDevmode(Pub(b), 483, kModel, 484));
}

// The model field covers bytes 240 to 271, and 32 characters fill it completely. The comparison
// has to stop at the field's end by itself.
TEST(DevmodeValidationMore, ModelOfThirtyTwoCharactersHasNoTerminator) {
    const char* model32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(std::strlen(model32), 32u);
    Bytes b = MakeDriverDevmode(model32);
    Put8(b, 272, 1);  // the byte after the field is not a terminator
    EXPECT_TRUE(ENV_ValidModelName(Pub(b), 484, model32));
    EXPECT_TRUE(ENV_ValidModelName(Pub(b), 484, "abcdefghijklmnopqrstuvwxyz012345"));
    // 33 characters, then 31: a name that merely begins with the field's text is refused, and so
    // is one that the field's text merely begins with.
    EXPECT_FALSE(ENV_ValidModelName(Pub(b), 484, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"));
    EXPECT_FALSE(ENV_ValidModelName(Pub(b), 484, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"));
}

// A device name is accepted on either of two grounds: it equals dmDeviceName in any case, or it
// equals the model name in the same case.
TEST(DevmodeValidationMore, DeviceNameAgainstPrinterOrModel) {
    Bytes b = MakeDriverDevmode(kModel, 0, u"Office Laser");
    const DEVMODEW* dm = Pub(b);
    EXPECT_TRUE(ENV_ValidDeviceName(dm, 484, u"Office Laser"));
    EXPECT_TRUE(ENV_ValidDeviceName(dm, 484, u"OFFICE laser"));
    EXPECT_FALSE(ENV_ValidDeviceName(dm, 484, u"Office Laser 2"));
    EXPECT_FALSE(ENV_ValidDeviceName(dm, 484, u"Office"));
    // The model name matches only exactly.
    EXPECT_TRUE(ENV_ValidDeviceName(dm, 484, u"VNO Colour 9000"));
    EXPECT_FALSE(ENV_ValidDeviceName(dm, 484, u"vno colour 9000"));
    EXPECT_FALSE(ENV_ValidDeviceName(dm, 484, nullptr));
    EXPECT_FALSE(ENV_ValidDeviceName(nullptr, 484, u"Office Laser"));

    // A full dmDeviceName has no terminator; the name is bounded by 32.
    const std::u16string name32 = u"Printer-name-of-32-characters-xy";
    // Guards the literal: with 31 characters the field would keep a terminator and the check below
    // would no longer test the bound.
    ASSERT_EQ(name32.size(), 32u);
    Bytes full = MakeDriverDevmode(kModel, 0, name32);
    EXPECT_TRUE(ENV_ValidDeviceName(Pub(full), 484, name32.c_str()));

    // Public part only: the printer name counts, nothing behind it is read.
    std::unique_ptr<uint8_t[]> pub(new uint8_t[220]);
    // Copying into a separate 220-byte block puts the private part out of bounds, where a stray
    // read can be detected.
    std::memcpy(pub.get(), b.data(), 220);
    const auto* p = reinterpret_cast<const DEVMODEW*>(pub.get());
    EXPECT_TRUE(ENV_ValidDeviceName(p, 220, u"office laser"));
    // The model name starts at offset 240, behind the 220 bytes given, so the name that matched in
    // the full devmode cannot match here.
    EXPECT_FALSE(ENV_ValidDeviceName(p, 220, u"VNO Colour 9000"));
    // One byte less than the public part is refused outright, even though dmDeviceName itself lies
    // within the 219 bytes.
    EXPECT_FALSE(ENV_ValidDeviceName(p, 219, u"office laser"));
}

}  // namespace
