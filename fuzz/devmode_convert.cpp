// Devmodes from applications through the conversion entry: arbitrary input
// devmodes (holding the bytes their size fields claim, as the caller
// promises), arbitrary output sizes and output devmodes. Nothing may be
// read or written past either buffer, and a reported size must cover what
// was written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iface/iface.h"

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Header: mode, output capacity (2), output dmSize (2), output
    // dmDriverExtra (2); then the input devmode.
    constexpr size_t kHeader = 7;
    if (size < kHeader + DM_SIZE_MIN || size > 0x30000) return 0;
    const DWORD modes[] = {CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT, 0, 3};
    const DWORD mode = modes[data[0] % 5];
    const LONG capacity = Word(data + 1);
    const WORD outSize = Word(data + 3), outExtra = Word(data + 5);

    // The input, in a buffer of exactly its own bytes.
    std::vector<uint8_t> in(data + kHeader, data + size);
    const auto* inDm = reinterpret_cast<const DEVMODEW*>(in.data());
    const size_t inTotal = static_cast<size_t>(inDm->dmSize) + inDm->dmDriverExtra;
    if (inTotal > in.size()) return 0;  // the caller's promise is broken: not a call the driver can check
    in.resize(inTotal < DM_SIZE_MIN ? DM_SIZE_MIN : inTotal);
    inDm = reinterpret_cast<const DEVMODEW*>(in.data());

    // The output buffer holds exactly `capacity` bytes (and at least its
    // own size fields, which the caller has filled in).
    std::vector<uint8_t> out(capacity < DM_SIZE_MIN ? DM_SIZE_MIN : static_cast<size_t>(capacity), 0xA5);
    auto* outDm = reinterpret_cast<DEVMODEW*>(out.data());
    outDm->dmSize = outSize;
    outDm->dmDriverExtra = outExtra;

    LONG reported = capacity;
    if (DrvConvertDevMode(nullptr, const_cast<DEVMODEW*>(inDm), outDm, &reported, mode)) {
        if (reported < 0 || static_cast<size_t>(reported) > out.size()) std::abort();
    }

    // Writing a devmode back in the caller's version: the input as the
    // devmode, the output's header as the caller's devmode.
    std::vector<uint8_t> caller(out.begin(), out.begin() + DM_SIZE_MIN);
    std::vector<uint8_t> back(out.size(), 0);
    ConvertDevmodeOut(inDm, data[0] & 0x80 ? reinterpret_cast<const DEVMODEW*>(caller.data()) : nullptr,
                      reinterpret_cast<DEVMODEW*>(back.data()), static_cast<DWORD>(back.size()));

    CheckDevModeFields(inDm);
    DEVQUERYPRINT_INFO info{sizeof(DEVQUERYPRINT_INFO), 1, 0, const_cast<DEVMODEW*>(inDm), nullptr, 0, 0};
    DevQueryPrintEx(&info);
    return 0;
}
