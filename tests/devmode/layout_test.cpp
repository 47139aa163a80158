// The devmode's bytes: every field written through the struct lands at the
// offset that stored and exchanged devmodes use.
#include <gtest/gtest.h>

#include "devmode_util.h"
#include "records/devmode.h"
#include "vnplat/spooler.h"  // declares DEVMODEW; devmode.h completes it

using namespace dmtest;

namespace {

// sizeof does not evaluate its operand, so the null pDevMode is never followed. The check fails to
// compile if DEVMODEW is still incomplete or has another size.
static_assert(sizeof(*PRINTER_INFO_2W{}.pDevMode) == 220, "spooler's DEVMODEW is the public part");

// Fills the fields by name, while ExpectedImage writes the same values by offset. A field added or
// changed here needs its counterpart there, or the byte comparison fails.
DRIVERDEVMODE KnownDevmode() {
    DRIVERDEVMODE d;
    // Bytes that no assignment below reaches, such as 222 and 223, are compared too, so they have
    // to start as zero.
    std::memset(&d, 0, sizeof d);
    const char16_t name[] = u"Printer";
    std::memcpy(d.dm.dmDeviceName, name, sizeof name);
    d.dm.dmSpecVersion = 0x401;
    d.dm.dmDriverVersion = 0x50D;
    d.dm.dmSize = 220;
    // 264 private bytes plus the 16 custom bytes that dwCustDataSize states below. The custom data
    // itself is not part of this struct.
    d.dm.dmDriverExtra = 280;
    d.dm.dmFields = 0x16B43;
    d.dm.dmOrientation = 2;
    d.dm.dmPaperSize = 256;
    d.dm.dmPaperLength = 2794;
    d.dm.dmPaperWidth = 2159;
    d.dm.dmScale = 100;
    d.dm.dmCopies = 3;
    d.dm.dmDefaultSource = 260;
    d.dm.dmPrintQuality = 600;
    d.dm.dmColor = 2;
    d.dm.dmDuplex = 3;
    d.dm.dmYResolution = 1200;
    d.dm.dmTTOption = 2;
    d.dm.dmCollate = 1;
    const char16_t form[] = u"Letter";
    std::memcpy(d.dm.dmFormName, form, sizeof form);
    d.dm.dmLogPixels = 0x1111;
    d.dm.dmBitsPerPel = 0x22222222;
    d.dm.dmPelsWidth = 0x33333333;
    d.dm.dmPelsHeight = 0x44444444;
    d.dm.dmNup = 1;
    d.dm.dmDisplayFrequency = 0x55555555;
    d.dm.dmICMMethod = 2;
    d.dm.dmICMIntent = 0x66666666;
    d.dm.dmMediaType = 0x77777777;
    d.dm.dmDitherType = 0x88888888;
    d.dm.dmReserved1 = 0x99999999;
    d.dm.dmReserved2 = 0xAAAAAAAA;
    d.dm.dmPanningWidth = 0xBBBBBBBB;
    d.dm.dmPanningHeight = 0xCCCCCCCC;

    d.wPrivSize = 484;
    d.hPrinter = 0x01020304;
    d.dwCustDataSize = 16;
    d.lHTPatSize = -7;
    d.dwOwner = 0x0A0B0C0D;
    // Copies the 15 characters without a terminator; the memset has already supplied the zeros
    // after them.
    std::memcpy(d.szModelName, "VNO Colour 9000", 15);
    d.bFontSubSession = 1;
    d.sFontSubDevCount = 12;
    d.sFontSubHostCount = -2;
    // The handles here and below are made-up, distinct numbers, so that two swapped fields show
    // up. None names a real block, so this devmode must not be handed to code that locks or frees
    // them.
    d.hFontSubDevNames = 0x1001;
    d.hFontSubHostNames = 0x1002;
    d.hFontSubMap = 0x1003;
    d.wTrayIndex = 4;
    d.wPaperIndex = 5;
    d.wResIndex = 6;
    d.wBinIndex = 7;
    d.wMediaIndex = 8;
    d.sPaperFeed = -1;
    d.sBookletPaperID = 9;
    d.wPrivSignature = 0x1010;
    d.dwHookValue = 0xDEADBEEF;
    d.wPDL = 0xC002;
    // Only a recognisable number for the layout check, not an address; nothing here follows it.
    d.dwCustDataPtr = 484;
    d.hFontSubTable = 0x1004;
    d.bFontMapping = 3;
    d.bDownloadMethod = 0x11;
    d.bOrientation = 3;
    d.bCfgCacheState = 1;
    d.hJobName = 0x1005;
    d.bGrayOverride = 1;
    d.bNup = 0x84;
    // Neighbouring margins differ by one, so an exchange of two of them changes the image.
    d.wNupLeftMargin = 360;
    d.wNupRightMargin = 361;
    d.wNupTopMargin = 362;
    d.wNupBottomMargin = 363;
    d.wNupCenterMargin = 364;
    d.bOutputPaper = 2;
    d.sZoomPercent = -50;
    d.wFrontCover = 0x1102;
    d.wBackCover = 0x1201;
    d.wBooklet = 0x0203;
    d.hConfig = 0x1006;
    d.bJobStatus = 5;
    d.bOutputFlags = 0x0C;
    d.wCustomWidth = 6120;
    d.wCustomLength = 7920;
    d.sPlatform = 10;
    d.bVersionMajor = 7;
    d.bVersionMinor = 0;
    d.wVersionBuild = 60;
    d.wWatermarkIndex = 2;
    d.bWatermarkFirstPage = 1;
    d.hPlugInSession = 0x1007;
    d.dwOEMTable = 0x1008;
    d.hSavedSession = 0x1009;
    d.bDefaultFontSize = 12;
    d.dwFontCacheSize = 1000;
    d.bPaperSourceControl = 1;
    d.dwFirstSheetSource = 4;
    d.hLongPrinterName = 0x100A;
    d.dwOptions = 0x00400203;
    d.dwDialogResult = 0x8001;
    d.color.dwPreset = 0x12345678;
    d.color.sGamma = 2200;
    d.color.sCCMode = 1;
    // The class number is added to most values, so each record can be told apart: class 1 holds
    // 0x11, 0x21, 101, 151 and 0x0A01. ENV_CCRecord returns a record for all of 0 to 3, hence no
    // null check.
    for (int cls = 0; cls < 4; ++cls) {
        CCRECORD* r = ENV_CCRecord(&d, cls);
        r->bColorMap = static_cast<BYTE>(0x10 + cls);
        r->bRendering = static_cast<BYTE>(0x20 + cls);
        r->bLightness = static_cast<BYTE>(100 + cls);
        r->bSaturation = static_cast<BYTE>(150 + cls);
        r->wKind = static_cast<WORD>(0x0A00 + cls);
        r->bColorSpace = 3;
    }
    d.dwSavedDevmode = 0x100B;
    d.sChangeCounter = -3;
    return d;
}

// Builds the expected bytes from literal offsets and never through the struct, so a moved field
// cannot shift both sides of the comparison alike.
Bytes ExpectedImage() {
    // Offsets not written below stay zero, which makes the gaps between fields part of the check.
    Bytes b(484, 0);
    PutWide(b, 0, u"Printer", 32);
    Put16(b, 64, 0x401);
    Put16(b, 66, 0x50D);
    Put16(b, 68, 220);
    Put16(b, 70, 280);
    Put32(b, 72, 0x16B43);
    Put16(b, 76, 2);
    Put16(b, 78, 256);
    Put16(b, 80, 2794);
    Put16(b, 82, 2159);
    Put16(b, 84, 100);
    Put16(b, 86, 3);
    Put16(b, 88, 260);
    Put16(b, 90, 600);
    Put16(b, 92, 2);
    Put16(b, 94, 3);
    Put16(b, 96, 1200);
    Put16(b, 98, 2);
    Put16(b, 100, 1);
    // 32 characters take 64 bytes, from 102 up to 166, where the next field begins.
    PutWide(b, 102, u"Letter", 32);
    Put16(b, 166, 0x1111);
    Put32(b, 168, 0x22222222);
    Put32(b, 172, 0x33333333);
    Put32(b, 176, 0x44444444);
    Put32(b, 180, 1);
    Put32(b, 184, 0x55555555);
    Put32(b, 188, 2);
    Put32(b, 192, 0x66666666);
    Put32(b, 196, 0x77777777);
    Put32(b, 200, 0x88888888);
    Put32(b, 204, 0x99999999);
    Put32(b, 208, 0xAAAAAAAA);
    Put32(b, 212, 0xBBBBBBBB);
    Put32(b, 216, 0xCCCCCCCC);

    // The private part starts here, directly after the 220 public bytes.
    Put16(b, 220, 484);
    Put32(b, 224, 0x01020304);
    Put32(b, 228, 16);
    // Negative values are stored in two's complement, so -7 becomes F9 FF FF FF.
    Put32(b, 232, static_cast<uint32_t>(-7));
    Put32(b, 236, 0x0A0B0C0D);
    std::memcpy(&b[240], "VNO Colour 9000", 15);
    Put8(b, 272, 1);
    Put16(b, 274, 12);
    Put16(b, 276, static_cast<uint16_t>(-2));
    Put32(b, 280, 0x1001);
    Put32(b, 284, 0x1002);
    Put32(b, 288, 0x1003);
    Put16(b, 294, 4);
    Put16(b, 296, 5);
    Put16(b, 298, 6);
    Put16(b, 300, 7);
    Put16(b, 302, 8);
    // The same 16 bits as the -1 assigned to sPaperFeed.
    Put16(b, 304, 0xFFFF);
    Put16(b, 306, 9);
    Put16(b, 310, 0x1010);
    Put32(b, 312, 0xDEADBEEF);
    Put16(b, 316, 0xC002);
    Put32(b, 320, 484);
    Put32(b, 328, 0x1004);
    Put8(b, 332, 3);
    Put8(b, 333, 0x11);
    Put8(b, 334, 3);
    Put8(b, 335, 1);
    Put32(b, 336, 0x1005);
    Put8(b, 340, 1);
    Put8(b, 341, 0x84);
    Put16(b, 342, 360);
    Put16(b, 344, 361);
    Put16(b, 346, 362);
    Put16(b, 348, 363);
    Put16(b, 350, 364);
    Put8(b, 352, 2);
    Put16(b, 354, static_cast<uint16_t>(-50));
    Put16(b, 356, 0x1102);
    Put16(b, 358, 0x1201);
    Put16(b, 360, 0x0203);
    Put32(b, 364, 0x1006);
    Put8(b, 368, 5);
    Put8(b, 369, 0x0C);
    Put16(b, 370, 6120);
    Put16(b, 372, 7920);
    Put16(b, 374, 10);
    Put8(b, 376, 7);
    Put8(b, 377, 0);
    Put16(b, 378, 60);
    Put16(b, 380, 2);
    Put8(b, 382, 1);
    Put32(b, 384, 0x1007);
    Put32(b, 388, 0x1008);
    Put32(b, 392, 0x1009);
    Put8(b, 396, 12);
    Put32(b, 400, 1000);
    Put8(b, 404, 1);
    Put32(b, 408, 4);
    Put32(b, 412, 0x100A);
    Put32(b, 416, 0x00400203);
    Put32(b, 420, 0x8001);
    Put32(b, 424, 0x12345678);
    Put16(b, 428, 2200);
    Put16(b, 430, 1);
    // Colour-correction records: class 3 at 432, classes 0, 1, 2 at 440, 448, 456.
    const size_t recordAt[4] = {440, 448, 456, 432};
    // Each record takes eight bytes, of which seven are written; the last one stays zero. Class 2
    // ends at 464, and the bytes from there to 476 must be zero as well.
    for (int cls = 0; cls < 4; ++cls) {
        const size_t at = recordAt[cls];
        Put8(b, at + 0, static_cast<uint8_t>(0x10 + cls));
        Put8(b, at + 1, static_cast<uint8_t>(0x20 + cls));
        Put8(b, at + 2, static_cast<uint8_t>(100 + cls));
        Put8(b, at + 3, static_cast<uint8_t>(150 + cls));
        Put16(b, at + 4, static_cast<uint16_t>(0x0A00 + cls));
        Put8(b, at + 6, 3);
    }
    Put32(b, 476, 0x100B);
    // The last field ends at 482; two zero bytes complete the 484.
    Put16(b, 480, static_cast<uint16_t>(-3));
    return b;
}

}  // namespace

TEST(DevmodeLayout, KnownFieldsGiveTheExactImage) {
    const DRIVERDEVMODE d = KnownDevmode();
    const Bytes expected = ExpectedImage();
    Bytes actual(sizeof d);
    std::memcpy(actual.data(), &d, sizeof d);
    for (size_t i = 0; i < expected.size(); ++i) {
        // ASSERT stops at the first difference, because one shifted field would make many later
        // bytes differ. The reported number is the offset to look up in ExpectedImage: byte 294,
        // for example, belongs to wTrayIndex.
        ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
    }
}

TEST(DevmodeLayout, SizesAndCustomData) {
    EXPECT_EQ(ENV_DevmodeSize(), 484u);
    Bytes b = MakeDriverDevmode(kModel, 0);
    EXPECT_EQ(ENV_DevmodeTotal(Pub(b)), 484u);
    ENV_SetCustDataPointer(Drv(b));
    // No custom data: the pointer field stays 0.
    EXPECT_EQ(Get32(b, 320), 0u);
    EXPECT_EQ(ENV_CustDataPointer(Drv(b)), nullptr);

    Bytes c = MakeDriverDevmode(kModel, 24);
    // 220 public bytes plus 264 + 24 extra.
    EXPECT_EQ(ENV_DevmodeTotal(Pub(c)), 508u);
    ENV_SetCustDataPointer(Drv(c));
    // The stored form is left open: the field only has to be nonzero, and the address is checked
    // through ENV_CustDataPointer.
    EXPECT_NE(Get32(c, 320), 0u);
    EXPECT_EQ(ENV_CustDataPointer(Drv(c)), c.data() + 484);
    // Both ways of reaching the custom data must agree on the first byte after the private part.
    EXPECT_EQ(ENV_CustDataOffset(Drv(c)), c.data() + 484);
}

TEST(DevmodeLayout, ColourRecordsByObjectClass) {
    DRIVERDEVMODE d{};
    // Gives a record's distance in bytes from the start of the devmode, so the results compare
    // directly with the offsets in ExpectedImage.
    auto at = [&](int cls) { return reinterpret_cast<BYTE*>(ENV_CCRecord(&d, cls)) - reinterpret_cast<BYTE*>(&d); };
    EXPECT_EQ(at(0), 440);
    EXPECT_EQ(at(1), 448);
    EXPECT_EQ(at(2), 456);
    // Class 3 comes first in memory, so the offset is 432 + 8 * ((cls + 1) % 4): class 0 gives 440
    // and class 3 gives 432. Indexing the records directly by class would pick the wrong one.
    EXPECT_EQ(at(3), 432);
    // The classes just outside 0 to 3 give null on either side instead of an address in
    // neighbouring fields.
    EXPECT_EQ(ENV_CCRecord(&d, 4), nullptr);
    EXPECT_EQ(ENV_CCRecord(&d, -1), nullptr);
}
