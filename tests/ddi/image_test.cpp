// The record-1 image carries the device record's fields at the offsets the
// job library reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/pdev.h"
#include "records/jobhandle.h"
#include "vnplat/memory.h"

namespace {

// Copies the bytes out instead of casting the pointer, so any offset can be read without regard to
// alignment or aliasing.
template <typename T>
T At(const std::vector<BYTE>& bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Fills a record with telling values, writes its image and reads the bytes back at fixed offsets.
// Moving a field in the image breaks the job library's reading, and shows here as a mismatch.
TEST(PdevImage, FieldsSitAtTheirOffsets) {
    PDEV* p = PDEV_New();
    ASSERT_NE(p, nullptr);
    p->signature = p->signature2 = PDEV_SIGNATURE;
    p->printer = 0x01020304;
    // The two margins differ, 120 and 121, so that swapping them would be noticed.
    p->paper = {6120, 7920, 5880, 7680, 120, 121, 4800, 6240};
    p->reserved160[0] = 0x11;
    p->reserved160[4] = 0x15;
    p->jobFlags = JF_DOC_OPEN | JF_DOC_SNAPSHOT;
    p->pageCounter = 42;
    p->subPageCounter = 3;
    p->commentLevel = 2;
    p->reserved276[2] = p->reserved276[3] = 0xFF;
    BYTE tables[3][256] = {};
    p->xfer[0] = tables[0];
    p->xfer[1] = tables[1];
    p->xfer[2] = tables[2];
    p->reserved7852 = 0x7852;
    p->reserved7905 = 0x79;
    p->reserved7912 = 0x7912;
    p->gs.reserved7916 = 0x16;
    p->pageFlags = PF_PAGE_OPEN | PF_HAS_MARKS;
    p->gs.outputMode = OUTMODE_HPGL;
    p->gs.validBits = 0x0D90;
    p->gs.penColor[0] = 0xAA;
    p->gs.penColor[1] = 0xBB;
    p->gs.penColor[2] = 0xCC;
    p->gs.pen = -1;
    p->gs.lineCap = 4;
    p->gs.lineJoin = 5;
    p->gs.miterLimit = 6;
    p->gs.ccObjectType = 9;
    p->gs.lastPatternId = 1003;
    p->layout.pagesPerSheet = 4;
    p->layout.info.v[LI_SortWord] = 0x0402;
    p->softFontCapacity = 5;
    p->nextSoftFontId = 50;
    p->gs.cursorX = -12;
    p->gs.cursorY = 34;
    p->outputCount = 17;
    SplJobHandle job{};
    PDEV_SetJobHandle(p, &job);
    DRIVERDEVMODE dm{};
    p->devmode = &dm;
    // The devmode is registered by hand because the record was not made by an enable; the image
    // carries this id in place of the pointer.
    p->devmodeId = VnPtrRegister(&dm);

    std::vector<BYTE> b(sizeof(PdevImage));
    PDEV_WriteImage(*p, reinterpret_cast<PdevImage*>(b.data()));

    EXPECT_EQ(At<DWORD>(b, 0), PDEV_SIGNATURE);
    EXPECT_EQ(At<DWORD>(b, 9772), PDEV_SIGNATURE);
    EXPECT_EQ(At<DWORD>(b, 12), 0x01020304u);
    EXPECT_EQ(At<LONG>(b, 28), 6120);
    // The paper fields are 4-byte values starting at offset 28. Five of them take 20 bytes, so the
    // sixth, marginY, is at 48, and the eighth is at 28 + 28 = 56.
    EXPECT_EQ(At<LONG>(b, 28 + 20), 121);
    EXPECT_EQ(At<LONG>(b, 28 + 28), 6240);
    EXPECT_EQ(At<DWORD>(b, 160), 0x11u);
    // The fifth 4-byte element of the array that starts at 160: 160 + 4 * 4 = 176.
    EXPECT_EQ(At<DWORD>(b, 176), 0x15u);
    EXPECT_EQ(At<DWORD>(b, 216), JF_DOC_OPEN | JF_DOC_SNAPSHOT);
    EXPECT_EQ(At<DWORD>(b, 220), 5u);
    EXPECT_EQ(At<LONG>(b, 116), 50);
    EXPECT_EQ(At<LONG>(b, 224), 42);
    EXPECT_EQ(At<LONG>(b, 228), 3);
    EXPECT_EQ(b[232], 2);
    EXPECT_EQ(At<WORD>(b, 264), 17);
    EXPECT_EQ(At<LONG>(b, 268), -12);
    EXPECT_EQ(At<LONG>(b, 272), 34);
    EXPECT_EQ(b[278], 0xFF);
    EXPECT_EQ(b[279], 0xFF);
    // The table pointers travel as marks, so the check is for non-zero and not for a particular
    // value.
    EXPECT_NE(At<DWORD>(b, 7836), 0u);
    EXPECT_NE(At<DWORD>(b, 7840), 0u);
    EXPECT_NE(At<DWORD>(b, 7844), 0u);
    EXPECT_EQ(At<DWORD>(b, 7852), 0x7852u);
    EXPECT_EQ(b[7905], 0x79);
    EXPECT_EQ(At<DWORD>(b, 7912), 0x7912u);
    EXPECT_EQ(b[7916], 0x16);
    EXPECT_EQ(b[7917], PF_PAGE_OPEN | PF_HAS_MARKS);
    EXPECT_EQ(b[7924], OUTMODE_HPGL);
    EXPECT_EQ(At<DWORD>(b, 7928), 0x0D90u);
    EXPECT_EQ(At<DWORD>(b, 7936), 0xAAu);
    EXPECT_EQ(At<DWORD>(b, 7940), 0xBBu);
    EXPECT_EQ(At<DWORD>(b, 7944), 0xCCu);
    // Read as a signed 16-bit value, so that -1 survives the trip.
    EXPECT_EQ(At<SHORT>(b, 7956), -1);
    EXPECT_EQ(b[8000], 4);
    EXPECT_EQ(b[8001], 5);
    EXPECT_EQ(b[8002], 6);
    EXPECT_EQ(b[8012], 9);
    EXPECT_EQ(At<WORD>(b, 8044), 1003);
    EXPECT_EQ(At<LONG>(b, 8052 + 316), 4);
    EXPECT_EQ(At<LONG>(b, 8052 + 512), 0x0402);
    // Pointers never travel: the devmode and the job handle as registry
    // ids that lead back to them, the other pointers as marks.
    EXPECT_EQ(VnPtrLookup(At<DWORD>(b, 4)), &dm);
    EXPECT_EQ(VnPtrLookup(At<DWORD>(b, 9788)), &job);
    EXPECT_EQ(At<DWORD>(b, 7920), 0u);  // no command buffer
    EXPECT_EQ(At<DWORD>(b, 24), 0u);    // no document name

    // Without the tables the job library sees null.
    p->xfer[1] = nullptr;
    // Written over the same buffer, where this mark was non-zero a moment ago. The writer must
    // therefore store the zero and not just skip the field.
    PDEV_WriteImage(*p, reinterpret_cast<PdevImage*>(b.data()));
    EXPECT_EQ(At<DWORD>(b, 7840), 0u);

    // The devmode and the job handle are locals of this test, not the record's own. Both are
    // detached and the id is released before the record is deleted, so that no registry entry or
    // pointer to them is left.
    VnPtrRelease(p->devmodeId);
    PDEV_SetJobHandle(p, nullptr);
    p->devmode = nullptr;
    PDEV_Delete(p);
}

}  // namespace
