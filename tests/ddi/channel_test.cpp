// The output channel: buffering, the two routes, records and the write-error
// latch.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "ddi/ddi_support.h"
#include "graphics/device/channel.h"
#include "graphics/device/pdev.h"
#include "support/machine_root.h"
#include "vnplat/spooler.h"

namespace vn::test {
namespace {

// Byte i is (start + i) * 7 + 3 modulo 256: 3, 10, 17 and so on. Since 7 is odd, the values repeat
// only after 256 bytes, so lost or swapped pieces show up in a comparison. `start` continues the
// sequence from a later position.
std::vector<BYTE> Pattern(size_t n, size_t start = 0) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>((start + i) * 7 + 3);
    return v;
}

// Gives each test a PDEV on an opened printer, with the recorder in place of the job library. The
// sort word selects the route: not zero sends printer bytes to the recorder, zero sends them to
// the printer itself.
class ChannelTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        InstallRecorder();
        ASSERT_TRUE(VnAddPrinter(u"Chan", u"Varno Colour", u"Varnograph.DLL", u"x.pdd", u"Varnoface.DLL", nullptr));
        ASSERT_TRUE(OpenPrinterW(u"Chan", &printer_, nullptr));
        pdev_ = PDEV_New();
        ASSERT_NE(pdev_, nullptr);
        pdev_->printer = printer_;
        SetSortWord(1);
    }
    void TearDown() override {
        // Undoes SetUp from the end: the PDEV goes while the printer handle it holds is still
        // open.
        PDEV_Delete(pdev_);
        RemoveRecorder();
        ClosePrinter(printer_);
        MachineRootTest::TearDown();
    }
    void SetSortWord(LONG w) { pdev_->layout.info.v[LI_SortWord] = w; }
    // Only the first `outputCount` bytes wait to be sent; what lies behind them in the buffer is
    // left over.
    std::vector<BYTE> BufferBytes() const {
        return std::vector<BYTE>(pdev_->outBuf, pdev_->outBuf + pdev_->outputCount);
    }
    std::string PrinterFile() const { return Root() + "/printers/Chan/output.prn"; }

    HANDLE printer_ = 0;
    PDEV* pdev_ = nullptr;
};

// The buffer holds 2048 bytes. A write first fills it and sends it when full; of the remainder,
// 2048 bytes or more go out as one piece and less stays in the buffer. With 100 waiting and 5000
// more, 1948 fill the buffer, 2048 are sent, and the other 3052 follow directly. With 3000 on an
// empty buffer, 2048 are sent and 952 wait.
struct BufferCase {
    LONG prefill;
    LONG length;
    std::vector<size_t> sends;  // sizes of the type-4 pieces, in order
    WORD count;                 // bytes left in the buffer
};

class BufferTest : public ChannelTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferTest, PiecesAndOrder) {
    const BufferCase& c = GetParam();
    const std::vector<BYTE> all = Pattern(static_cast<size_t>(c.prefill + c.length));
    if (c.prefill > 0) {
        ASSERT_TRUE(DevWrite(pdev_, all.data(), c.prefill));
    }
    // Each prefill is below 2048 bytes, so nothing may have been sent yet and the pieces counted
    // below come from the second write alone.
    ASSERT_TRUE(Recorder().blocks.empty());
    EXPECT_TRUE(DevWrite(pdev_, all.data() + c.prefill, c.length));
    EXPECT_EQ(Recorder().PrinterSizes(), c.sends);
    EXPECT_EQ(pdev_->outputCount, c.count);
    // Nothing lost, nothing reordered: what was sent plus what waits is the
    // whole stream.
    std::vector<BYTE> seen = Recorder().PrinterBytes();
    const std::vector<BYTE> waiting = BufferBytes();
    seen.insert(seen.end(), waiting.begin(), waiting.end());
    EXPECT_EQ(seen, all);
    EXPECT_FALSE(pdev_->WriteFailed());
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferTest,
                         ::testing::Values(BufferCase{0, 2047, {}, 2047}, BufferCase{2047, 1, {2048}, 0},
                                           BufferCase{0, 2048, {2048}, 0}, BufferCase{100, 5000, {2048, 3052}, 0},
                                           BufferCase{0, 3000, {2048}, 952}, BufferCase{0, 4096, {2048, 2048}, 0},
                                           BufferCase{1000, 1048, {2048}, 0}, BufferCase{1, 6143, {2048, 4096}, 0}));

TEST_F(ChannelTest, FlushSendsWhatWaitsAndEmptyFlushFails) {
    const std::vector<BYTE> data = Pattern(10);
    // The length argument also carries commands such as DW_FLUSH, for which no data pointer is
    // needed.
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_FLUSH));  // empty
    EXPECT_TRUE(Recorder().blocks.empty());
    ASSERT_TRUE(DevWrite(pdev_, data.data(), 10));
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DW_FLUSH));
    EXPECT_EQ(Recorder().PrinterBytes(), data);
    EXPECT_EQ(pdev_->outputCount, 0);
    // A length code the channel does not know sends nothing and keeps the
    // buffer.
    ASSERT_TRUE(DevWrite(pdev_, data.data(), 10));
    EXPECT_FALSE(DevWrite(pdev_, data.data(), -3));
    EXPECT_FALSE(DevWrite(pdev_, data.data(), -100000));
    // The one block is from the flush above; the two refused calls added none.
    EXPECT_EQ(Recorder().blocks.size(), 1u);
    EXPECT_EQ(pdev_->outputCount, 10);
}

// The PE number writer raises the count itself; a full or overstated count
// never makes the channel read or write past the buffer.
TEST_F(ChannelTest, CountRaisedFromOutsideStaysInsideTheBuffer) {
    const std::vector<BYTE> data = Pattern(10);
    std::memset(pdev_->outBuf, 'x', OUTPUT_BUFFER_SIZE);
    // The buffer counts as full before the write, so its 2048 bytes go out first and the new 10
    // start at the front.
    pdev_->outputCount = OUTPUT_BUFFER_SIZE;
    EXPECT_TRUE(DevWrite(pdev_, data.data(), 10));
    EXPECT_EQ(Recorder().PrinterSizes(), (std::vector<size_t>{2048}));
    EXPECT_EQ(BufferBytes(), data);
    // Far beyond the buffer, yet the flush sends 2048 bytes, not 60000.
    pdev_->outputCount = 60000;
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DW_FLUSH));
    EXPECT_EQ(Recorder().PrinterSizes(), (std::vector<size_t>{2048, 2048}));
    EXPECT_EQ(pdev_->outputCount, 0);
}

TEST_F(ChannelTest, ZeroSortWordSendsPrinterBytesStraightToThePrinter) {
    SetSortWord(0);
    DRIVERDEVMODE dm{};
    dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
    pdev_->devmode = &dm;
    WCHAR name[] = u"Doc";
    pdev_->docName = name;

    const std::vector<BYTE> data = Pattern(3500);
    // The two writes together cross the 2048-byte limit, and the flush brings out what is left.
    // The file must then hold all 3500 bytes in order.
    ASSERT_TRUE(DevWrite(pdev_, data.data(), 1500));
    ASSERT_TRUE(DevWrite(pdev_, data.data() + 1500, 2000));
    ASSERT_TRUE(DevWrite(pdev_, nullptr, DW_FLUSH));
    // The records still go to the job library.
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_PDEV));
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_DEVMODE));
    EXPECT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_DOC_NAME));

    const std::string file = ReadTextFile(PrinterFile());
    EXPECT_EQ(std::vector<BYTE>(file.begin(), file.end()), data);
    EXPECT_EQ(Recorder().Types(), (std::vector<BYTE>{SPLREC_DEVICE, SPLREC_DEVMODE, SPLREC_DOCNAME}));
    // Both point at locals of this test. They are cleared here because TearDown deletes the PDEV
    // after those locals are gone.
    pdev_->devmode = nullptr;
    pdev_->docName = nullptr;
}

TEST_F(ChannelTest, FailedDirectWriteLatches) {
    SetSortWord(0);
    pdev_->printer = 0x7FFFFFF0u;  // not a printer: WritePrinter fails
    // Exactly one full buffer, so the write reaches the printer at once. A shorter one would only
    // wait and succeed.
    const std::vector<BYTE> data = Pattern(2048);
    EXPECT_FALSE(DevWrite(pdev_, data.data(), 2048));
    EXPECT_TRUE(pdev_->WriteFailed());
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_SEND_PDEV));
    EXPECT_TRUE(Recorder().blocks.empty());
}

TEST_F(ChannelTest, AfterAFailedSendNothingMoreIsWritten) {
    DRIVERDEVMODE dm{};
    dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
    pdev_->devmode = &dm;
    const std::vector<BYTE> data = Pattern(3000);
    ASSERT_TRUE(DevWrite(pdev_, data.data(), 2000));
    // The next send fails. 2000 bytes already wait, so the following 1000 cross 2048 and force
    // one.
    Recorder().failFrom = 1;
    EXPECT_FALSE(DevWrite(pdev_, data.data() + 2000, 1000));
    EXPECT_TRUE(pdev_->WriteFailed());
    const int calls = Recorder().calls;

    EXPECT_FALSE(DevWrite(pdev_, data.data(), 10));
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_FLUSH));
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_SEND_PDEV));
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_SEND_DEVMODE));
    EXPECT_TRUE(DevWrite(pdev_, data.data(), 0));  // length 0 still succeeds, without effect
    // The recorder would accept calls again, but the latch stays set. The unchanged call count
    // proves that the channel did not even try.
    Recorder().failFrom = 0;
    EXPECT_FALSE(DevWrite(pdev_, data.data(), 10));  // sticky
    EXPECT_EQ(Recorder().calls, calls);
    EXPECT_TRUE(Recorder().blocks.empty());
    pdev_->devmode = nullptr;
}

// Only lost printer bytes set the latch. A record that fails returns FALSE, and later output still
// goes through.
TEST_F(ChannelTest, FailedRecordDoesNotLatch) {
    Recorder().failFrom = 1;
    EXPECT_FALSE(DevWrite(pdev_, nullptr, DW_SEND_PDEV));
    EXPECT_FALSE(pdev_->WriteFailed());
    Recorder().failFrom = 0;
    const std::vector<BYTE> data = Pattern(2048);
    EXPECT_TRUE(DevWrite(pdev_, data.data(), 2048));
    EXPECT_EQ(Recorder().PrinterBytes(), data);
}

TEST_F(ChannelTest, RecordsCarryTheirPayloads) {
    DRIVERDEVMODE dm{};
    dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE + 6;  // with plug-in data behind it
    // The six bytes of 0xA5 stand for the plug-in data. They must arrive as well, so the record's
    // length has to come from dmSize plus dmDriverExtra, not from the size of the structure.
    std::vector<BYTE> block(sizeof(dm) + 6, 0xA5);
    std::memcpy(block.data(), &dm, sizeof(dm));
    pdev_->devmode = reinterpret_cast<DRIVERDEVMODE*>(block.data());
    WCHAR name[] = u"R\u00e9sum\u00e9";
    pdev_->docName = name;
    pdev_->pageCounter = 7;

    ASSERT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_PDEV));
    ASSERT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_DEVMODE));
    ASSERT_TRUE(DevWrite(pdev_, nullptr, DW_SEND_DOC_NAME));
    const auto& b = Recorder().blocks;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].type, SPLREC_DEVICE);
    ASSERT_EQ(b[0].payload.size(), static_cast<size_t>(PDEV_IMAGE_SIZE));
    LONG page = 0;
    // The page counter lies at offset 224 of the device image; finding 7 there checks the layout
    // as well as the length.
    std::memcpy(&page, b[0].payload.data() + 224, 4);
    EXPECT_EQ(page, 7);
    EXPECT_EQ(b[1].type, SPLREC_DEVMODE);
    EXPECT_EQ(b[1].payload, block);
    EXPECT_EQ(b[2].type, SPLREC_DOCNAME);
    std::vector<BYTE> expected(12);
    std::memcpy(expected.data(), name, 12);  // six code units, no terminator
    EXPECT_EQ(b[2].payload, expected);
    pdev_->devmode = nullptr;
    pdev_->docName = nullptr;
}

}  // namespace
}  // namespace vn::test
