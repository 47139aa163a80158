// The record stream's type dispatch: what each block type does in normal and
// object-stream mode, and the blocks that must be refused.
#include "job_support.h"

namespace vn::test {
namespace {

// Sends single blocks to an open job through DrvSplWritePrinter and compares the return value, the
// written count and the bytes SpoolCapture recorded. A table drives one parameterised test for the
// block types, while separate tests cover absent arguments, the object consumer and document
// names. StartJob sends its own records first, so the table test empties the capture before its
// block goes out. Where Leaked is read, the job has been closed first, since an open job still
// holds blocks that would count.
struct DispatchCase {
    const char* label;
    BYTE type;
    bool objectMode;
    size_t payload;     // bytes after the type byte
    BOOL result;
    // Data rows count the payload alone, so an 11-byte block reports 10. An accepted document name
    // counts its type byte as well, 10 + 1 = 11, which -1 stands for.
    long written;       // -1: the block's size
    bool reachesPrinter;
};

// In normal mode a type without a meaning of its own passes through as data; in object-stream mode
// data is accepted and counted but not output. One byte less than a PdevImage pins the lower bound
// of the device record.
const DispatchCase kCases[] = {
    {"Data", SPLREC_DATA, false, 10, TRUE, 10, true},
    {"Ansi", SPLREC_ANSI, false, 10, TRUE, 10, true},
    {"Type0", 0, false, 10, TRUE, 10, true},
    {"Type3", 3, false, 10, TRUE, 10, true},
    {"Type99", 99, false, 10, TRUE, 10, true},
    {"Type101", 101, false, 10, TRUE, 10, true},
    {"Type255", 255, false, 10, TRUE, 10, true},
    {"ObjectsWithoutObjectMode", SPLREC_OBJECTS, false, 10, TRUE, 10, true},
    {"EmptyData", SPLREC_DATA, false, 0, TRUE, 0, false},
    {"DocName", SPLREC_DOCNAME, false, 10, TRUE, -1, false},
    {"ShortDeviceRecord", SPLREC_DEVICE, false, 100, FALSE, 0, false},
    {"DeviceRecordOneShort", SPLREC_DEVICE, false, sizeof(PdevImage) - 1, FALSE, 0, false},
    {"ShortDevmode", SPLREC_DEVMODE, false, 300, FALSE, 0, false},
    {"DataInObjectMode", SPLREC_DATA, true, 10, TRUE, 10, false},
    {"AnsiInObjectMode", SPLREC_ANSI, true, 10, TRUE, 10, false},
    {"ObjectsWithoutConsumer", SPLREC_OBJECTS, true, 10, FALSE, 0, false},
    {"DocNameInObjectMode", SPLREC_DOCNAME, true, 10, TRUE, -1, false},
};

class Dispatch : public JobTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, BlockGivesResultWrittenCountAndOutput) {
    const DispatchCase& c = GetParam();
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer, c.objectMode ? DMPDL_PCL5 | DMPDL_OBJECTSTREAM : DMPDL_PCL5);
    ASSERT_NE(job, nullptr);
    SpoolCapture::Writes().clear();

    std::string payload(c.payload, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    const Sent s = Send(job, Block(c.type, payload));
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(static_cast<long>(s.written), c.written < 0 ? static_cast<long>(c.payload + 1) : c.written);
    EXPECT_EQ(SpoolCapture::All(), c.reachesPrinter ? payload : std::string());
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, Dispatch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(JobTest, RefusesMissingAndEmptyBlocksAndAcceptsWithoutHandle) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    // 77 is a value that neither outcome produces, so a count of 0 proves that the refusal stored
    // it.
    DWORD written = 77;
    BYTE one = SPLREC_DATA;
    EXPECT_FALSE(DrvSplWritePrinter(job, nullptr, 10, &written));
    EXPECT_EQ(written, 0u);
    written = 77;
    EXPECT_FALSE(DrvSplWritePrinter(job, &one, 0, &written)) << "a block without its type byte";
    EXPECT_EQ(written, 0u);
    // No handle: the block is accepted and dropped.
    written = 0;
    EXPECT_TRUE(DrvSplWritePrinter(nullptr, &one, 1, &written));
    EXPECT_EQ(written, 1u);
    EXPECT_TRUE(DrvSplWritePrinter(job, &one, 1, nullptr)) << "no count wanted";
    EXPECT_TRUE(SpoolCapture::Writes().empty());
    DrvSplClose(job);
}

// An object consumer that takes at most `limit` bytes of each call.
struct Taker {
    // The user pointer is null until a test points it at the Taker itself. Take casts it back
    // without a check, so it has to be set before an object block is sent.
    ObjectConsumer consumer{&Taker::Take, nullptr};
    std::string got;
    DWORD limit = 0xFFFFFFFF;
    static BOOL Take(ObjectConsumer*, void* user, const BYTE* bytes, DWORD length, DWORD* written) {
        auto* self = static_cast<Taker*>(user);
        const DWORD n = length < self->limit ? length : self->limit;
        self->got.append(reinterpret_cast<const char*>(bytes), n);
        *written = n;
        // Success is returned even for a short take, so the count alone tells the job that bytes
        // were left over.
        return TRUE;
    }
};

TEST_F(JobTest, ObjectBlocksGoToTheConsumerWhole) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer, DMPDL_PCL5 | DMPDL_OBJECTSTREAM);
    ASSERT_NE(job, nullptr);
    Taker taker;
    taker.consumer.userData = &taker;
    ASSERT_TRUE(vn::job::SetObjectConsumer(job, &taker.consumer));
    Sent s = Send(job, Block(SPLREC_OBJECTS, std::string("OBJECTS")));
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.written, 7u);
    EXPECT_EQ(taker.got, "OBJECTS");

    // A consumer that takes part of the block fails it.
    taker.limit = 3;
    taker.got.clear();
    s = Send(job, Block(SPLREC_OBJECTS, std::string("OBJECTS")));
    EXPECT_FALSE(s.result);
    // The count is what the consumer took, min(7, 3) = 3, even though the call fails.
    EXPECT_EQ(s.written, 3u);

    // The object sink frames its bytes: 16-bit type, 32-bit length, bytes.
    taker.limit = 0xFFFFFFFF;
    taker.got.clear();
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(DevWriteADS(rec, "xy", 2, 9));
    // Type 9 is 09 00 and length 2 is 02 00 00 00, low byte first, so the frame is 2 + 4 + 2 = 8
    // bytes. The explicit length keeps the zeros from ending the string.
    EXPECT_EQ(taker.got, std::string("\x09\x00\x02\x00\x00\x00xy", 8));
    EXPECT_TRUE(SpoolCapture::Writes().empty());
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTest, ObjectSinkNeedsObjectStreamMode) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    Taker taker;
    taker.consumer.userData = &taker;
    // A consumer is attached so that the refusal can only come from the missing object-stream
    // flag.
    vn::job::SetObjectConsumer(job, &taker.consumer);
    EXPECT_FALSE(DevWriteADS(vn::job::JobRecordOf(job), "xy", 2, 9));
    EXPECT_TRUE(taker.got.empty());
    DrvSplClose(job);
}

TEST_F(JobTest, DocumentNameKeepsWholeCharacters) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer, DMPDL_PCL5, u"");
    ASSERT_NE(job, nullptr);
    struct {
        std::string bytes;
        std::u16string name;
    } cases[] = {
        {std::string("A\0B\0C\0D", 7), u"ABC"},  // odd length: the half character is dropped
        {std::string(), u""},
        {std::string("Z\0", 2), u"Z"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Send(job, Block(SPLREC_DOCNAME, c.bytes)).result);
        ASSERT_NE(job->docName, 0u);
        const auto* text = static_cast<const char16_t*>(GlobalLock(job->docName));
        // Whole characters plus a two-byte terminator: 7 bytes give 7 / 2 * 2 + 2 = 8, and an
        // empty name still gets a block of 2.
        EXPECT_EQ(GlobalSize(job->docName), c.bytes.size() / 2 * 2 + 2);
        EXPECT_EQ(std::u16string(text), c.name);
        GlobalUnlock(job->docName);
    }
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0) << "each name block replaces the one before";
}

}  // namespace
}  // namespace vn::test
