// DrvEscape on application input, as a sequence of calls built from the
// fuzz bytes: each picks an escape (mostly one the driver answers), and for
// it the queried escape, the copy count or the pass-through length, a
// declared input size around the bytes given and an output size; each
// input and output buffer holds exactly its bytes, so that a read or write
// past one is caught. The device starts with a fuzzed copy count and sends
// its printer bytes as records to a stand-in that may refuse a write part
// way. Behind the calls: the copy count always stays within 1-999, and the
// bytes that reach the stand-in are exactly the pass-through bytes the
// driver accepted, in order, up to the first refused write.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/ddi/ddientry.h"
#include "graphics/device/channel.h"
#include "graphics/device/pdev.h"
#include "graphics/device/splimports.h"

namespace {

// What the stand-in received, and how many more writes it takes.
std::vector<uint8_t> g_received;
long g_writesLeft = -1;  // -1: every write succeeds

BOOL Receive(SplJob, LPVOID block, DWORD size, LPDWORD written) {
    if (g_writesLeft == 0) return FALSE;
    if (g_writesLeft > 0) --g_writesLeft;
    const auto* b = static_cast<const uint8_t*>(block);
    if (size > 0 && b[0] == SPLREC_DATA) g_received.insert(g_received.end(), b + 1, b + size);
    if (written != nullptr) *written = size;
    return TRUE;
}

constexpr ULONG kFailed = 0xFFFFFFFFu;

// One escape call with the buffers built from the fuzz bytes; the bytes
// of a pass-through that the driver reports as sent go to `accepted`.
void OneCall(FuzzedDataProvider& fdp, SURFOBJ* so, PDEV* pdev, std::vector<uint8_t>& accepted) {
    const ULONG escapes[] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, PASSTHROUGH};
    const ULONG escape = fdp.ConsumeIntegralInRange<int>(0, 15) == 0 ? fdp.ConsumeIntegral<ULONG>()
                                                                      : escapes[fdp.ConsumeIntegralInRange<int>(0, 3)];
    std::vector<uint8_t> in;
    if (escape == QUERYESCSUPPORT || escape == SETCOPYCOUNT) {
        const DWORD known[] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, 0, 1, 999, 1000, 0xFFFFFFFFu};
        DWORD value = fdp.ConsumeBool() ? known[fdp.ConsumeIntegralInRange<int>(0, 7)] : fdp.ConsumeIntegral<DWORD>();
        in.resize(fdp.ConsumeIntegralInRange<size_t>(0, 6));
        if (!in.empty()) std::memcpy(in.data(), &value, in.size() < 4 ? in.size() : 4);
    } else {
        // A length word and bytes; the word mostly tells their number.
        const size_t n = fdp.ConsumeIntegralInRange<size_t>(0, fdp.ConsumeBool() ? 64 : 5000);
        const std::vector<uint8_t> bytes = fdp.ConsumeBytes<uint8_t>(n);
        const int how = fdp.ConsumeIntegralInRange<int>(0, 5);
        const WORD length = how == 0 ? fdp.ConsumeIntegral<WORD>() : how == 1 ? static_cast<WORD>(bytes.size() + 1)
                                                                           : static_cast<WORD>(bytes.size());
        in.resize(2 + bytes.size());
        std::memcpy(in.data(), &length, 2);
        if (!bytes.empty()) std::memcpy(in.data() + 2, bytes.data(), bytes.size());
        if (how == 2 && !in.empty()) in.pop_back();  // the input one byte short of its word
    }
    const bool noInput = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::vector<uint8_t> out(fdp.ConsumeIntegralInRange<size_t>(0, 8));
    const bool failedBefore = pdev->WriteFailed();
    const ULONG r = DrvEscape(so, escape, static_cast<ULONG>(in.size()), noInput || in.empty() ? nullptr : in.data(),
                              static_cast<ULONG>(out.size()), out.empty() ? nullptr : out.data());

    if (escape == SETCOPYCOUNT && r == 1) {
        const SHORT copies = pdev->devmode->dm.dmCopies;
        if (copies < 1 || copies > 999) __builtin_trap();
        DWORD told = 0;
        if (out.size() >= 4) std::memcpy(&told, out.data(), 4);
        if (out.size() >= 4 && told != static_cast<DWORD>(copies)) __builtin_trap();
    }
    if (escape == PASSTHROUGH && !failedBefore && in.size() >= 2) {
        WORD length = 0;
        std::memcpy(&length, in.data(), 2);
        // Accepted bytes were all there; bytes of the call whose write was
        // refused may have gone in part, and nothing goes after them.
        const bool sent = r != kFailed && r != 0;
        const bool cut = r == kFailed && pdev->WriteFailed();
        if (sent && (r != length || in.size() < 2u + length)) __builtin_trap();
        if ((sent || cut) && in.size() >= 2u + length)
            accepted.insert(accepted.end(), in.begin() + 2, in.begin() + 2 + length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SplImports table = {nullptr, nullptr, Receive, nullptr, nullptr, nullptr};
    static bool once = [] {
        SetSplImportsForTest(&table);
        return true;
    }();
    (void)once;
    if (size > 0x20000) return 0;
    FuzzedDataProvider fdp(data, size);

    PDEV* pdev = PDEV_New();
    if (pdev == nullptr) return 0;
    DRIVERDEVMODE dm{};
    dm.dm.dmCopies = fdp.ConsumeBool() ? 1 : fdp.ConsumeIntegral<SHORT>();
    pdev->devmode = &dm;
    pdev->signature = pdev->signature2 = PDEV_SIGNATURE;
    pdev->layout.info.v[LI_SortWord] = 1;  // printer bytes as records, to the stand-in
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    g_received.clear();
    g_writesLeft = fdp.ConsumeBool() ? -1 : fdp.ConsumeIntegralInRange<long>(0, 4);

    std::vector<uint8_t> accepted;
    for (int calls = 0; calls < 64 && fdp.remaining_bytes() > 0; ++calls) {
        OneCall(fdp, &so, pdev, accepted);
        if (pdev->outputCount >= OUTPUT_BUFFER_SIZE) __builtin_trap();
    }
    DevWrite(pdev, nullptr, DW_FLUSH);

    // What arrived is what was accepted, all of it unless a write was refused.
    if (g_received.size() > accepted.size() ||
        (!g_received.empty() && std::memcmp(g_received.data(), accepted.data(), g_received.size()) != 0))
        __builtin_trap();
    if (!pdev->WriteFailed() && g_received.size() != accepted.size()) __builtin_trap();
    pdev->devmode = nullptr;
    PDEV_Delete(pdev);
    return 0;
}
