// DevWrite and WriteData.
#include "graphics/device/channel.h"

#include <cstring>

#include "graphics/device/splimports.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"

BOOL PDEV::Write(const void* data, LONG length) { return DevWrite(this, data, length); }

BOOL PDEV::DeviceWrite(const void* bytes, LONG length) {
    if (bytes == nullptr || length <= 0) return FALSE;
    return DevWrite(this, bytes, length);
}

namespace {

DWORD SortWord(const PDEV* pdev) { return static_cast<DWORD>(pdev->layout.info.v[LI_SortWord]); }

// Sends printer-language bytes; a failure latches the write error.
BOOL SendPrinterBytes(PDEV* pdev, const void* data, DWORD length) {
    if (WriteData(pdev, SPLREC_DATA, pdev->printer, data, length)) return TRUE;
    pdev->jobFlags |= JF_WRITE_ERROR;
    return FALSE;
}

// Length of the name without its terminator, in characters.
DWORD NameLength(LPCWSTR name) {
    DWORD n = 0;
    while (name[n] != 0) ++n;
    return n;
}

BOOL SendRecord(PDEV* pdev, LONG code) {
    switch (code) {
    case DW_SEND_PDEV: {
        // The image is large; build it on the heap.
        const HGLOBAL h = GlobalAlloc(GHND, sizeof(PdevImage));
        auto* image = h != 0 ? static_cast<PdevImage*>(GlobalLock(h)) : nullptr;
        if (image == nullptr) {
            if (h != 0) GlobalFree(h);
            return FALSE;
        }
        PDEV_WriteImage(*pdev, image);
        const BOOL ok = WriteData(pdev, SPLREC_DEVICE, pdev->printer, image, sizeof(PdevImage));
        GlobalUnlock(h);
        GlobalFree(h);
        return ok;
    }
    case DW_SEND_DEVMODE: {
        if (pdev->devmode == nullptr) return FALSE;
        const DWORD size = static_cast<DWORD>(pdev->devmode->dm.dmSize) + pdev->devmode->dm.dmDriverExtra;
        return WriteData(pdev, SPLREC_DEVMODE, pdev->printer, pdev->devmode, size);
    }
    case DW_SEND_DOC_NAME: {
        if (pdev->docName == nullptr) return FALSE;
        const DWORD chars = NameLength(pdev->docName);
        return WriteData(pdev, SPLREC_DOCNAME, pdev->printer, pdev->docName, chars * sizeof(WCHAR));
    }
    case DW_FLUSH: {
        // The count is raised directly by the PE number writer too; never
        // read past the buffer whatever it says.
        const WORD count = pdev->outputCount > OUTPUT_BUFFER_SIZE ? OUTPUT_BUFFER_SIZE : pdev->outputCount;
        pdev->outputCount = 0;
        if (count == 0) return FALSE;
        return SendPrinterBytes(pdev, pdev->outBuf, count);
    }
    default:
        return FALSE;
    }
}

}  // namespace

BOOL DevWrite(PDEV* pdev, const void* data, LONG length) {
    if (length == 0) return TRUE;
    if (pdev == nullptr || pdev->WriteFailed()) return FALSE;
    if ((pdev->jobFlags & JF_JOB_REFUSED) != 0 && (length > 0 || length == DW_FLUSH)) {
        pdev->outputCount = 0;
        return FALSE;
    }
    if (length < 0) return SendRecord(pdev, length);
    if (data == nullptr) return FALSE;

    const auto* bytes = static_cast<const BYTE*>(data);
    DWORD n = static_cast<DWORD>(length);
    DWORD count = pdev->outputCount;
    if (count >= static_cast<DWORD>(OUTPUT_BUFFER_SIZE)) {
        // A direct appender left the buffer full: send it before anything
        // else, so that no byte is written past it and none is lost.
        pdev->outputCount = 0;
        if (!SendPrinterBytes(pdev, pdev->outBuf, OUTPUT_BUFFER_SIZE)) return FALSE;
        count = 0;
    }
    if (count + n < static_cast<DWORD>(OUTPUT_BUFFER_SIZE)) {
        std::memcpy(pdev->outBuf + count, bytes, n);
        pdev->outputCount = static_cast<WORD>(count + n);
        return TRUE;
    }
    // Top the buffer up and send it whole.
    const DWORD room = OUTPUT_BUFFER_SIZE - count;
    std::memcpy(pdev->outBuf + count, bytes, room);
    pdev->outputCount = 0;
    if (!SendPrinterBytes(pdev, pdev->outBuf, OUTPUT_BUFFER_SIZE)) return FALSE;
    bytes += room;
    n -= room;
    // A large rest goes at once from the caller's bytes, without a copy.
    if (n >= static_cast<DWORD>(OUTPUT_BUFFER_SIZE)) return SendPrinterBytes(pdev, bytes, n);
    std::memcpy(pdev->outBuf, bytes, n);
    pdev->outputCount = static_cast<WORD>(n);
    return TRUE;
}

BOOL WriteData(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD length) {
    if (pdev == nullptr) return FALSE;
    if (type == SPLREC_DATA && SortWord(pdev) == 0) {
        DWORD written = 0;
        const BOOL ok = WritePrinter(printer, const_cast<void*>(data), length, &written);
        return ok && written == length ? TRUE : FALSE;
    }
    if (length >= 0xFFFFFFFFu) return FALSE;
    const HGLOBAL h = GlobalAlloc(GHND, static_cast<SIZE_T>(length) + 1);
    auto* block = h != 0 ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (block == nullptr) {
        if (h != 0) GlobalFree(h);
        return FALSE;
    }
    block[0] = type;
    if (length != 0) std::memcpy(block + 1, data, length);
    DWORD written = 0;
    const BOOL ok = SplApi().WritePrinter(pdev->jobHandle, block, length + 1, &written);
    GlobalUnlock(h);
    GlobalFree(h);
    return ok ? TRUE : FALSE;
}
