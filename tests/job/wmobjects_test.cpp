// The watermark as object records: the brush, the glyph bitmaps and their
// placements checked field by field through an attached consumer, a glyph
// that cannot be rendered, the printer's DC by its long name, the size under
// N-up and a sorted job whose pages carry their own records.
#include "job/wmobjects.h"

#include <cmath>
#include <map>

#include "job/watermark.h"
#include "job/wmdraw.h"
#include "job_support.h"
#include "support/ttf_writer.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

struct Object {
    WORD type;
    std::vector<BYTE> bytes;
};

WORD Get16(const std::vector<BYTE>& b, size_t at) { return static_cast<WORD>(b.at(at) | b.at(at + 1) << 8); }
LONG Get32(const std::vector<BYTE>& b, size_t at) {
    return static_cast<LONG>(static_cast<DWORD>(b.at(at)) | static_cast<DWORD>(b.at(at + 1)) << 8 |
                             static_cast<DWORD>(b.at(at + 2)) << 16 | static_cast<DWORD>(b.at(at + 3)) << 24);
}

// Takes every whole object of what it is given: [type][length][bytes].
struct Collector {
    std::vector<Object> objects;
    ObjectConsumer consumer{&Take, this};
    static BOOL Take(ObjectConsumer*, void* user, const BYTE* bytes, DWORD length, DWORD* written) {
        auto* self = static_cast<Collector*>(user);
        DWORD at = 0;
        while (length - at >= 6) {
            DWORD n = 0;
            std::memcpy(&n, bytes + at + 2, 4);
            if (n > length - at - 6) break;
            WORD type = 0;
            std::memcpy(&type, bytes + at, 2);
            self->objects.push_back({type, std::vector<BYTE>(bytes + at + 6, bytes + at + 6 + n)});
            at += 6 + n;
        }
        *written = at;
        return TRUE;
    }
    std::vector<WORD> Types() const {
        std::vector<WORD> t;
        for (const Object& o : objects) t.push_back(o.type);
        return t;
    }
};

struct Glyph {
    WCHAR ch;
    WORD ordinal;
    LONG width, height;
    std::vector<BYTE> row;  // every row of the glyph
};
struct Place {
    LONG x, y;
    WORD ordinal;
};

void ExpectGlyph(const Object& o, const Glyph& g) {
    ASSERT_EQ(o.type, vn::job::WMOBJ_GLYPH);
    const LONG rowBytes = (g.width + 7) / 8;
    ASSERT_EQ(static_cast<LONG>(g.row.size()), rowBytes);
    ASSERT_EQ(o.bytes.size(), 26u + rowBytes * g.height);
    EXPECT_EQ(Get32(o.bytes, 0), 0);
    EXPECT_EQ(Get32(o.bytes, 4), rowBytes * g.height);
    EXPECT_EQ(Get32(o.bytes, 8), 0);
    EXPECT_EQ(Get16(o.bytes, 12), g.ch);
    EXPECT_EQ(Get16(o.bytes, 14), g.ordinal);
    EXPECT_EQ(Get16(o.bytes, 16), 0);
    EXPECT_EQ(Get32(o.bytes, 18), g.width);
    EXPECT_EQ(Get32(o.bytes, 22), g.height);
    for (LONG y = 0; y < g.height; ++y)
        ASSERT_TRUE(std::equal(g.row.begin(), g.row.end(), o.bytes.begin() + 26 + y * rowBytes)) << "row " << y;
}

void ExpectPlacements(const Object& o, LONG sx, LONG sy, const std::vector<Place>& places) {
    ASSERT_EQ(o.type, vn::job::WMOBJ_PLACEMENTS);
    ASSERT_EQ(o.bytes.size(), 12 + 12 * places.size());
    EXPECT_EQ(Get32(o.bytes, 0), sx);
    EXPECT_EQ(Get32(o.bytes, 4), sy);
    EXPECT_EQ(Get32(o.bytes, 8), static_cast<LONG>(places.size()));
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Get32(o.bytes, 12 + 12 * i), places[i].x);
        EXPECT_EQ(Get32(o.bytes, 16 + 12 * i), places[i].y);
        EXPECT_EQ(Get16(o.bytes, 20 + 12 * i), places[i].ordinal);
        EXPECT_EQ(Get16(o.bytes, 22 + 12 * i), 0);
    }
}

class WatermarkObjectsTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        std::filesystem::create_directories(vn::FontsDir());
        const FontBytes font = BuildTtf(BoxFontRecipe());
        WriteTextFile(vn::FontsDir() + "/boxsans.ttf", std::string(font.begin(), font.end()));
        gdiLive_ = vn::AppGdiLiveObjects();
    }
    void TearDown() override {
        if (job_) DrvSplClose(job_);
        EXPECT_EQ(vn::AppGdiLiveObjects(), gdiLive_) << "a DC or font was left";
        JobTest::TearDown();
    }
    static void SetText(const std::u16string& text) {
        std::fill(std::begin(vn::job::WM.text), std::end(vn::job::WM.text), 0);
        std::copy(text.begin(), text.end(), vn::job::WM.text);
    }
    // The fixed watermark: "A B" in Box Sans at 48 points, which the
    // printer's DC (300 dpi) makes 200 pixels to the em.
    static void FixedWatermark() {
        vn::job::WM = {};
        vn::job::WM.size = 48;
        vn::job::WM.red = 0x11, vn::job::WM.green = 0x22, vn::job::WM.blue = 0x33;
        std::u16string face = u"Box Sans";
        std::copy(face.begin(), face.end(), vn::job::WM.face);
        SetText(u"A B");
    }
    // An object-stream job with its first page begun, the page 2000 x 3000
    // pixels, the collector attached.
    _UMPDDATA* Begin(const std::u16string& name = u"J1") {
        if (!printer_) printer_ = Install(true, name);
        job_ = StartJob(printer_, DMPDL_PCL5 | DMPDL_OBJECTSTREAM);
        if (!job_) return nullptr;
        EXPECT_TRUE(vn::job::SetObjectConsumer(job_, &collector_.consumer));
        EXPECT_TRUE(DrvSplStartPage(job_));
        _UMPDDATA* rec = vn::job::JobRecordOf(job_);
        rec->paper.pixelsX = 2000;
        rec->paper.pixelsY = 3000;
        FixedWatermark();
        collector_.objects.clear();
        SpoolCapture::Writes().clear();
        return rec;
    }
    SplJobHandle* job_ = nullptr;
    HANDLE printer_ = 0;
    Collector collector_;
    size_t gdiLive_ = 0;
};

const std::vector<BYTE> kFull5(5, 0xFF);

// Centre (1000, 1500); the drawn glyphs are 50 + 30 pixels wide (the blank
// only moves the pen) and the font 200 high: the text box starts at
// (960, 1400).
TEST_F(WatermarkObjectsTest, TwoGlyphsAndABlank) {
    const struct {
        const char* name;
        LONG angle;
        Glyph a, b;
        LONG sx, sy;
        std::vector<Place> places;
    } cases[] = {
        {"level", 0, {'A', 0, 40, 40, kFull5}, {'B', 1, 20, 60, {0xFF, 0xFF, 0xF0}}, 960, 1400,
         {{960, 1400, 0}, {960 + 50 + 25, 1400, 1}}},
        // A quarter turn: the glyphs turn, the pen goes up; the start moves
        // down by sin x 40 (truncated: 39) and not across (cos is -4e-8).
        {"quarter turn", 900, {'A', 0, 40, 40, kFull5}, {'B', 1, 60, 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
         1000, 1439, {{1000, 1439, 0}, {1000, 1439 - 50 - 25, 1}}},
        // 3600 tenths are not taken modulo a turn here: 360 degrees, drawn
        // as level, the start one pixel right (cos x 40 truncates to 39).
        {"full turn", 3600, {'A', 0, 40, 40, kFull5}, {'B', 1, 20, 60, {0xFF, 0xFF, 0xF0}}, 961, 1400,
         {{961, 1400, 0}, {961 + 50 + 25, 1400, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _UMPDDATA* rec = Begin();
        ASSERT_NE(rec, nullptr);
        vn::job::WM.angle = c.angle;
        EXPECT_EQ(vn::job::DrawWaterMark(rec), 1);
        EXPECT_EQ(SpoolCapture::All(), "") << "no printer commands";
        ASSERT_EQ(collector_.Types(), (std::vector<WORD>{122, 130, 130, 131}));
        const Object& brush = collector_.objects[0];
        ASSERT_EQ(brush.bytes.size(), 88u);
        EXPECT_EQ(Get32(brush.bytes, 0), 0x8800);
        EXPECT_EQ(Get32(brush.bytes, 4), 0);
        EXPECT_EQ(Get32(brush.bytes, 8), 0x332211);
        EXPECT_TRUE(std::all_of(brush.bytes.begin() + 12, brush.bytes.end(), [](BYTE v) { return v == 0; }));
        ExpectGlyph(collector_.objects[1], c.a);
        ExpectGlyph(collector_.objects[2], c.b);
        ExpectPlacements(collector_.objects[3], c.sx, c.sy, c.places);
        DrvSplClose(job_);
        job_ = nullptr;
    }
}

// A glyph that GDI cannot render abandons the watermark: what was sent
// stays sent, nothing stays allocated, and the next page tries again.
TEST_F(WatermarkObjectsTest, UnrenderableGlyphAbandons) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    SetText(u"AXB");
    EXPECT_EQ(vn::job::HandleADSWaterMark(rec), 0);
    ASSERT_EQ(collector_.Types(), (std::vector<WORD>{122, 130}));
    ExpectGlyph(collector_.objects[1], {'A', 0, 40, 40, kFull5});
    EXPECT_EQ(vn::AppGdiLiveObjects(), gdiLive_);
    // The page's end ignores the result; the next page draws again.
    collector_.objects.clear();
    job_->watermarkFont = 1;
    EXPECT_TRUE(DrvSplEndPage(job_));
    EXPECT_EQ(collector_.Types(), (std::vector<WORD>{122, 130}));
    SetText(u"B");
    collector_.objects.clear();
    EXPECT_EQ(vn::job::HandleADSWaterMark(rec), 1);
    EXPECT_EQ(collector_.Types(), (std::vector<WORD>{122, 130, 131}));
    DrvSplClose(job_);
    job_ = nullptr;
    EXPECT_EQ(Leaked(), 0);
}

// The printer's DC is found by its whole name: the devmode holds the first
// 31 characters of a longer one, the rest comes with the long name.
TEST_F(WatermarkObjectsTest, PrinterByItsLongName) {
    const std::u16string name = u"A printer whose name is longer than thirty-two characters";
    _UMPDDATA* rec = Begin(name);
    ASSERT_NE(rec, nullptr);
    const struct {
        bool attach;
        std::vector<WORD> types;
    } cases[] = {{false, {}}, {true, {122, 130, 130, 131}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attach);
        ENV_FreeLongPrinterName(rec->devmode);
        if (c.attach) {
            ASSERT_TRUE(ENV_AttachLongPrinterName(rec->devmode, name.c_str()));
        }
        collector_.objects.clear();
        EXPECT_EQ(vn::job::HandleADSWaterMark(rec), 1) << "without a DC: nothing drawn, done";
        EXPECT_EQ(collector_.Types(), c.types);
    }
    EXPECT_EQ(vn::job::CreatePrinterDC(u"no such printer"), 0u);
    EXPECT_EQ(vn::job::CreatePrinterDC(nullptr), 0u);
}

// Under N-up the watermark's size is the sub-page's already (the font
// download scaled it, as the label's "SD" carries it): the glyphs come out
// at that size, not scaled a second time, and are placed around the
// sub-page's centre.
TEST_F(WatermarkObjectsTest, NupScalesTheSizeOnce) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    rec->devmode->dwOptions |= DMOPT_DEVICE_SCALING;
    rec->layout.pagesPerSheet = 2;
    rec->layout.scaleDenominator = 1000;
    rec->layout.geometry.xScale = rec->layout.geometry.yScale = 500;
    rec->layout.translateX = 100;
    rec->layout.translateY = 200;
    rec->layout.turned = 0;
    vn::job::WM.size = 24;  // 48 points on the sub-page
    EXPECT_EQ(vn::job::HandleADSWaterMark(rec), 1);
    ASSERT_EQ(collector_.Types(), (std::vector<WORD>{122, 130, 130, 131}));
    ExpectGlyph(collector_.objects[1], {'A', 0, 20, 20, {0xFF, 0xFF, 0xF0}});
    // Centre (600, 950); drawn width 25 + 15, height 100; the blank moves
    // 12.5 pixels, rounded up.
    ExpectPlacements(collector_.objects[3], 580, 900, {{580, 900, 0}, {580 + 25 + 13, 900, 1}});

    // The font maker itself scales for the job given, and not without one.
    HDC dc = vn::job::CreatePrinterDC(u"J1");
    ASSERT_NE(dc, 0u);
    const struct {
        _UMPDDATA* job;
        BOOL logical;
        LONG height;
    } cases[] = {{rec, TRUE, 100}, {nullptr, TRUE, 200}, {nullptr, FALSE, 200}};
    std::vector<HFONT> fonts;
    for (const auto& c : cases) {
        fonts.push_back(vn::job::EzCreateFont(c.job, dc, u"Box Sans", 480, 0, 0, c.logical));
        ASSERT_NE(fonts.back(), 0u);
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.height);
    }
    EXPECT_FALSE(DeleteObject(fonts.back())) << "the last one stays selected";
    EXPECT_TRUE(DeleteDC(dc));
    for (HFONT f : fonts) EXPECT_TRUE(DeleteObject(f));
}

TEST(WatermarkObjects, FixedFromDoubleAndRepacking) {
    const struct {
        double v;
        WORD fract;
        SHORT value;
    } fixed[] = {{1.0, 0, 1}, {0.5, 0x8000, 0}, {-0.5, 0x8000, -1}, {-1.0, 0, -1}, {-4.37e-8, 0, 0},
                 {0.9999999999, 0xFFFF, 0}, {1.0e9, 0xFFFF, 0x7FFF}};
    for (const auto& c : fixed) {
        const FIXED f = vn::job::FixedFromDouble(c.v);
        EXPECT_EQ(f.fract, c.fract) << c.v;
        EXPECT_EQ(f.value, c.value) << c.v;
    }
    // Rows of 4 bytes repacked to their width; a size that gives rows
    // narrower than the width, or a glyph without height or width, cannot be.
    const BYTE bits[12] = {0xAB, 0xC0, 0, 0, 0x12, 0x30, 0, 0, 0xFE, 0xD0, 0, 0};
    const struct {
        DWORD size;
        UINT width, height;
        bool ok;
        std::vector<BYTE> out;
    } repack[] = {
        {12, 12, 3, true, {0xAB, 0xC0, 0x12, 0x30, 0xFE, 0xD0}},
        {12, 8, 3, true, {0xAB, 0x12, 0xFE}},
        {12, 12, 0, false, {}},
        {12, 0, 3, false, {}},
        {2, 12, 3, false, {}},   // rows of 0 bytes
        {12, 40, 3, false, {}},  // rows of 4 bytes for 5
    };
    for (const auto& c : repack) {
        std::vector<BYTE> out = {0x55};
        EXPECT_EQ(vn::job::RepackGlyphRows(bits, c.size, c.width, c.height, &out), c.ok) << c.size << " " << c.width;
        EXPECT_EQ(out, c.ok ? c.out : std::vector<BYTE>{0x55});
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// A booklet of four pages in object-stream mode: the job is recorded and
// played back in booklet order, and each page's watermark records come back
// with that page, after its own objects.
TEST_F(WatermarkObjectsTest, BookletPlaysEachPagesRecordsWithIt) {
    HANDLE printer = Install(true);
    setenv("VN_OEMREC_WMARK", "face=Box Sans|text=AB|size=48", 1);
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(vn::job::SetObjectConsumer(job, &collector_.consumer));
    auto SendState = [&](LONG counter) {
        PdevImage img = Image(printer);
        img.layout.info.v[LI_SortWord] = 1;
        img.layout.pagesPerSheet = 2;
        img.pageCounter = counter;
        img.paper.pixelsX = 2000;
        img.paper.pixelsY = 3000;
        std::vector<BYTE> dm = DevmodeBytes(DMPDL_PCL5 | DMPDL_OBJECTSTREAM);
        auto* d = reinterpret_cast<DRIVERDEVMODE*>(dm.data());
        d->wWatermarkIndex = 1;
        d->dm.dmDuplex = 2;  // a booklet
        ASSERT_TRUE(Send(job, Block(img)).result);
        ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, dm)).result);
    };
    for (LONG page = 0; page < 4; ++page) {
        SendState(page);
        ASSERT_TRUE(DrvSplStartPage(job));
        // The page's own drawing: one object that names the page.
        const BYTE marker[7] = {7, 0, 1, 0, 0, 0, static_cast<BYTE>('1' + page)};
        ASSERT_TRUE(Send(job, Block(SPLREC_OBJECTS, marker, sizeof marker)).result);
        SendState(page + 1);
        ASSERT_TRUE(DrvSplEndPage(job));
    }
    EXPECT_TRUE(collector_.objects.empty()) << "recorded, not sent";
    EXPECT_NE(SpoolCapture::All().find("\x1b&l"), std::string::npos) << "page commands go to the printer";
    EXPECT_EQ(SpoolCapture::All().find("\x07\x00\x01\x00"), std::string::npos) << "objects do not";
    job->pageFlags |= PF_DOC_STARTED;
    DrvSplEndDoc(job);
    std::string order, sequence;
    for (const Object& o : collector_.objects) {
        if (o.type == 7) {
            order += static_cast<char>(o.bytes.at(0));
            sequence += static_cast<char>(o.bytes.at(0));
        } else {
            sequence += o.type == 122 ? "b" : o.type == 130 ? "g" : o.type == 131 ? "p" : "?";
        }
    }
    // Two one-sided sheets of two sub-pages, booklet sides 4 1 and 2 3,
    // each sheet's front swapped: 4 1 and 3 2.
    EXPECT_EQ(order, "4132");
    EXPECT_EQ(sequence, "4bggp1bggp3bggp2bggp");
    DrvSplClose(job);
    EXPECT_TRUE(SortFilesLeft().empty());
}

}  // namespace
}  // namespace vn::test
