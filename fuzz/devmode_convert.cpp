// Devmodes from applications through the conversion entry, built from the
// fuzz bytes so that most of them pass the size and version checks and reach
// the copying behind them: the public size, dmSpecVersion, dmDriverVersion and
// the driver part's size are picked from the values the driver knows (with
// a share of others), the driver part starts from a well-formed one with
// fuzzed fields patched in, and the output buffer's capacity and sizes are
// picked around what the conversion needs. Each buffer holds exactly its
// bytes, so that a read or write past one is caught, and a reported size
// must cover what was written. The calls name an installed printer (the
// sample, in a machine root of the fuzzer's own), an unknown one or none,
// so that the printer's defaults and the queued-job check against its
// configuration are reached too.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "iface/iface.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

template <typename T>
T Pick(FuzzedDataProvider& fdp, std::initializer_list<T> known) {
    // Mostly a value the driver knows; now and then any value.
    if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) return fdp.ConsumeIntegral<T>();
    const size_t i = fdp.ConsumeIntegralInRange<size_t>(0, known.size() - 1);
    return *(known.begin() + i);
}

void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (at + 2 <= b.size()) std::memcpy(b.data() + at, &v, 2);
}

// A devmode of the fuzzed version and sizes: exactly dmSize + dmDriverExtra
// bytes (at least the size fields).
std::vector<uint8_t> BuildDevmode(FuzzedDataProvider& fdp) {
    const uint16_t size = Pick<uint16_t>(fdp, {DM_SIZE_351, DM_SIZE_400, DRIVER_DM_PUBLIC_SIZE, DM_SIZE_MIN,
                                              DM_SIZE_MIN + DM_SIZE_DELTA_351, 230});
    const uint16_t extra = Pick<uint16_t>(fdp, {0, DRIVER_DM_PRIVATE_SIZE, DRIVER_DM_PRIVATE_SIZE + 16,
                                               DRIVER_DM_PRIVATE_SIZE - 1, 8});
    const uint16_t specVersion = Pick<uint16_t>(fdp, {DM_SPECVERSION_351, DM_SPECVERSION_400, DM_SPECVERSION});
    const uint16_t driver = Pick<uint16_t>(fdp, {DRIVER_DM_VERSION, DM_DRIVERVERSION_351});
    const size_t total = static_cast<size_t>(size) + extra;
    std::vector<uint8_t> b(total < DM_SIZE_MIN ? DM_SIZE_MIN : total, 0);

    // The public fields after the size words, and the field mask.
    const std::vector<uint8_t> fields = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(0, 160));
    if (size > DM_SIZE_MIN && !fields.empty())
        std::memcpy(b.data() + DM_SIZE_MIN, fields.data(), std::min<size_t>(fields.size(), b.size() - DM_SIZE_MIN));
    PutWord(b, 64, specVersion);
    PutWord(b, 66, driver);
    PutWord(b, 68, size);
    PutWord(b, 70, extra);

    // A driver part laid out as the driver's own (when there is room for
    // it), then a few of its fields overwritten.
    if (size == DRIVER_DM_PUBLIC_SIZE && extra >= DRIVER_DM_PRIVATE_SIZE && !fdp.ConsumeBool()) {
        PutWord(b, offsetof(DRIVERDEVMODE, wPrivSize), DRIVER_DM_SIZE);
        PutWord(b, offsetof(DRIVERDEVMODE, wPrivSignature), DRIVER_DM_SIGNATURE);
        b[offsetof(DRIVERDEVMODE, bVersionMajor)] = DRIVER_VERSION_MAJOR;
        b[offsetof(DRIVERDEVMODE, bVersionMinor)] = DRIVER_VERSION_MINOR;
        PutWord(b, offsetof(DRIVERDEVMODE, wVersionBuild), DRIVER_VERSION_BUILD);
        const char model[] = "Varno ColorLaser 9000";
        std::memcpy(b.data() + offsetof(DRIVERDEVMODE, szModelName), model, sizeof model - 1);
        for (int patches = fdp.ConsumeIntegralInRange<int>(0, 6); patches > 0; --patches) {
            const size_t at = fdp.ConsumeIntegralInRange<size_t>(DRIVER_DM_PUBLIC_SIZE, b.size() - 1);
            b[at] = fdp.ConsumeIntegral<uint8_t>();
        }
    }
    return b;
}

// The sample printer installed once in a machine root made for this run
// (removed at exit); its handle, 0 when the install failed.
HANDLE InstalledPrinter() {
    static HANDLE printer = [] {
        namespace fs = std::filesystem;
        static std::string root = (fs::temp_directory_path() / "vnfuzz-devmode-XXXXXX").string();
        if (!mkdtemp(root.data())) return HANDLE{0};
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        setenv("VARNO_ROOT", root.c_str(), 1);
        vn::ResetMachineRoot();
        const std::string dir = root + "/pdd";
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (const char* file : {"VNCL9000.PDD", "VNCL9000.INC", "VNCL9000.so"})
            fs::copy_file(std::string(VN_SAMPLES_DIR) + "/" + file, dir + "/" + file, ec);
        // The plug-in is loaded and freed by the driver again and again; the
        // fuzzer counts coverage in its pages, so they must stay mapped.
        dlopen((dir + "/VNCL9000.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        DllInitialize(0, DLL_PROCESS_ATTACH, nullptr);
        const std::u16string pdd = vn::FromUtf8(dir + "/VNCL9000.PDD");
        HANDLE h = 0;
        std::u16string name = u"Fuzz";
        if (!VnAddPrinter(name.c_str(), u"Varno", u"Varnograph.DLL", pdd.c_str(), u"Varnoface.DLL", nullptr) ||
            !DrvPrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0) || !OpenPrinterW(name.c_str(), &h, nullptr))
            return HANDLE{0};
        return h;
    }();
    return printer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const HANDLE printer = InstalledPrinter();
    FuzzedDataProvider fdp(data, size);
    std::u16string names[] = {u"Fuzz", u"Nobody"};
    const int which = fdp.ConsumeIntegralInRange<int>(0, 3);
    LPWSTR printerName = which < 2 ? names[which].data() : nullptr;
    const DWORD mode = Pick<DWORD>(fdp, {CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT, 0});
    std::vector<uint8_t> in = BuildDevmode(fdp);
    auto* inDm = reinterpret_cast<DEVMODEW*>(in.data());

    // The output: its own sizes, and a capacity around what is needed.
    const uint16_t outSize = Pick<uint16_t>(fdp, {DRIVER_DM_PUBLIC_SIZE, DM_SIZE_351, DM_SIZE_400, DM_SIZE_MIN, 10});
    const uint16_t outExtra = Pick<uint16_t>(fdp, {DRIVER_DM_PRIVATE_SIZE, 0, inDm->dmDriverExtra});
    const size_t wanted = mode == CDM_CONVERT351 ? in.size() - (in.size() > DM_SIZE_DELTA_351 ? DM_SIZE_DELTA_351 : 0)
                                                 : static_cast<size_t>(outSize) + outExtra;
    const int slack = fdp.ConsumeIntegralInRange<int>(-2, 2);
    const LONG capacity = static_cast<LONG>(wanted) + slack < DM_SIZE_MIN ? DM_SIZE_MIN
                                                                          : static_cast<LONG>(wanted) + slack;
    std::vector<uint8_t> out(static_cast<size_t>(capacity), 0xA5);
    auto* outDm = reinterpret_cast<DEVMODEW*>(out.data());
    outDm->dmSize = outSize;
    outDm->dmDriverExtra = outExtra;

    LONG reported = capacity;
    if (DrvConvertDevMode(printerName, inDm, fdp.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : outDm, &reported,
                          mode)) {
        if (reported < 0 || reported > capacity) std::abort();
    }

    // Writing a devmode back in the caller's version: the input as the
    // devmode, the caller's devmode (its version and sizes) built apart.
    std::vector<uint8_t> caller = BuildDevmode(fdp);
    std::vector<uint8_t> back(fdp.ConsumeIntegralInRange<size_t>(DM_SIZE_MIN, in.size() + 64), 0);
    ConvertDevmodeOut(inDm, fdp.ConsumeBool() ? reinterpret_cast<const DEVMODEW*>(caller.data()) : nullptr,
                      reinterpret_cast<DEVMODEW*>(back.data()), static_cast<DWORD>(back.size()));

    // Both read at most the devmode's own bytes, which the buffer holds.
    CheckDevModeFields(inDm);
    WCHAR message[64];
    const bool withMessage = fdp.ConsumeBool();
    DEVQUERYPRINT_INFO info{sizeof(DEVQUERYPRINT_INFO), 1, which == 0 ? printer : 0, inDm,
                            withMessage ? message : nullptr, withMessage ? 64u : 0u, 0};
    DevQueryPrintEx(&info);
    return 0;
}
