/*
 * Builds a sorted print job by hand, catches what it sends to the printer and cuts its sort files
 * into pieces a test can compare. SetUp installs PrinterLog::Proc and resets the shared log and
 * counter, so it has to run before a job writes anything. A SortJob then supplies the job record,
 * and RecordSmallJob drives a fixed sequence of writes and markers through it. Afterwards a test
 * reads the files with ReadBytes and passes the tag bytes through Tags, whose result Sections uses
 * to split the data bytes.
 */
#include "sort_support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace vn::test {

std::vector<std::string>& PrinterLog::Writes() {
    static std::vector<std::string> w;
    return w;
}

int& PrinterLog::FailAt() {
    static int n = 0;
    return n;
}

std::string PrinterLog::All() {
    std::string s;
    for (const std::string& w : Writes()) s += w;
    return s;
}

// Logs the bytes before deciding on failure, so the failing write is in the log too. With FailAt()
// at 2, the second write brings the size to 2 and returns FALSE with 0 bytes written; the third
// makes it 3 and succeeds again.
BOOL PrinterLog::Proc(HANDLE, LPVOID bytes, DWORD length, LPDWORD written) {
    Writes().emplace_back(static_cast<const char*>(bytes), length);
    const bool fail = FailAt() != 0 && static_cast<int>(Writes().size()) == FailAt();
    *written = fail ? 0 : length;
    return fail ? FALSE : TRUE;
}

// When CreateUMPDDev gives null, job stays null and nothing else is set, which the destructor
// checks as well.
SortJob::SortJob() {
    job = CreateUMPDDev();
    if (!job) return;
    // GHND memory is movable and zeroed, so it needs GlobalLock to get an address. Only that
    // address is kept.
    HGLOBAL buffer = GlobalAlloc(GHND, COMMAND_BUFFER_SIZE);
    job->commandBuffer = static_cast<char*>(GlobalLock(buffer));
    job->sort = vn::job::SORTCreateRecord();
    dm.dm.dmOrientation = 1;
    dm.dm.dmPrintQuality = 300;
    dm.dm.dmYResolution = 300;
    // The job points at members of this object from here on, so it must not outlive the object.
    job->devmode = &dm;
    job->handle = &handle;
    job->printer = 77;
    job->layout.pagesPerSheet = -1;
    job->layout.info.v[LI_SortWord] = 1;
    job->gs.outputMode = OUTMODE_PCL;
}

SortJob::~SortJob() {
    if (!job) return;
    // These two point into this object and were not allocated for the job, so they are cleared
    // before FreeUMPDDev gets the record.
    job->devmode = nullptr;
    job->handle = nullptr;
    vn::job::SORTFreeRecord(job->sort);
    job->sort = nullptr;
    if (job->commandBuffer) {
        // The constructor kept no handle, so it is recovered from the locked address; the unlock
        // comes before the free.
        HGLOBAL h = GlobalHandle(job->commandBuffer);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    job->commandBuffer = nullptr;
    FreeUMPDDev(job);
}

// The log and FailAt() are statics that outlive a test, so without the reset one test's writes
// would shift the numbering of the next.
void SortTest::SetUp() {
    MachineRootTest::SetUp();
    std::filesystem::create_directories(TempDir());
    PrinterLog::Writes().clear();
    PrinterLog::FailAt() = 0;
    vn::job::SetPrinterWriteProc(&PrinterLog::Proc);
    vn::job::SetSortCounter(0);
}

void SortTest::TearDown() {
    vn::job::SetPrinterWriteProc(nullptr);
    MachineRootTest::TearDown();
}

std::string SortTest::DataPath(int number) const {
    char name[32];
    // Pads to four digits, so 7 gives /VNXD0007.SRT; a longer number is not cut and still fits the
    // buffer.
    std::snprintf(name, sizeof name, "/VNXD%04d.SRT", number);
    return TempDir() + name;
}

std::string SortTest::TagPath(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/VNXT%04d.SRT", number);
    return TempDir() + name;
}

void SortTest::KeepSortFiles(bool keep) const {
    WriteTextFile(Root() + "/windows/Kelvane.INI", keep ? "[DebugFlags]\nKEEPSORT=1\n" : "[DebugFlags]\nKEEPSORT=0\n");
}

std::vector<std::string> SortTest::SortFilesLeft() const {
    std::vector<std::string> left;
    for (const std::string& dir : {TempDir(), Root() + "/windows"}) {
        // directory_iterator throws on a folder that does not exist.
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            // With position 0, rfind matches only at the start of the name; VNX covers both data
            // and tag files.
            if (n.rfind("VNX", 0) == 0) left.push_back(n);
        }
    }
    return left;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string SortTest::ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<SortTagRecord> SortTest::Tags(const std::string& tagFile) {
    std::vector<SortTagRecord> tags;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The loop then leaves out a partial record at the end.
    EXPECT_EQ(tagFile.size() % sizeof(SortTagRecord), 0u) << "the tag file holds whole records";
    for (size_t at = 0; at + sizeof(SortTagRecord) <= tagFile.size(); at += sizeof(SortTagRecord)) {
        const auto* b = reinterpret_cast<const unsigned char*>(tagFile.data() + at);
        SortTagRecord t;
        // Low byte first: 03 01 00 00 gives 259. The top byte is widened to DWORD before the shift
        // so that it does not land in the sign bit of an int.
        t.type = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
        t.offset = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<DWORD>(b[7]) << 24);
        tags.push_back(t);
    }
    return tags;
}

std::vector<std::string> SortTest::Sections(const std::vector<SortTagRecord>& tags, const std::string& data) {
    std::vector<std::string> out;
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t from = tags[i].offset;
        const size_t to = i + 1 < tags.size() ? tags[i + 1].offset : data.size();
        EXPECT_LE(from, to);
        EXPECT_LE(to, data.size());
        // Offsets 0, 7, 7 over 20 bytes give sections of 7, 0 and 13 bytes. A bad range still adds
        // an empty string, so out[i] keeps belonging to tags[i].
        out.push_back(from <= to && to <= data.size() ? data.substr(from, to - from) : std::string());
    }
    return out;
}

std::vector<std::string> SortTest::Comments(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t at = bytes.find("CO\""); at != std::string::npos; at = bytes.find("CO\"", at)) {
        const size_t end = bytes.find('"', at + 3);
        if (end == std::string::npos) break;
        out.push_back(bytes.substr(at + 3, end - at - 3));
        // Goes on behind the closing quote, so that quote cannot be taken as part of the next
        // opening.
        at = end + 1;
    }
    return out;
}

// A failed ASSERT returns from this function only; the caller runs on unless it checks for a fatal
// failure.
void SortTest::RecordSmallJob(SortJob& j) {
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(j.Write("PJLHDR;"));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Write("PLUGIN;"));
    ASSERT_TRUE(j.Mark(SORTTAG_SHEET));
    ASSERT_TRUE(j.Mark(SORTTAG_PAGE_HEADER));
    ASSERT_TRUE(j.Write("PAGEHDR;"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_SUBPAGE));
    ASSERT_TRUE(j.Mark(SORTTAG_ORIGIN));
    ASSERT_TRUE(vn::job::SORTStoreOriginData(j.job, 100, 200));
    // Closes the origin only. The sub-page stays open for its drawing and is closed by the end
    // marker after it.
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Write("DRAWING;"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_PAGE_FOOTER));
    ASSERT_TRUE(j.Write("\f"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_FOOTER));
    ASSERT_TRUE(j.Write("DOCFTR;"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Write("UEL;"));
}

}  // namespace vn::test
