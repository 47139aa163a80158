// The owner of a driver devmode: the record of the job that uses it. In the
// graphics library that is the device record, in the job library the job
// record. The devmode's owner field (offset 236) holds the pointer-registry
// id of a DevmodeOwner* (registered as that exact type) or 0; the driver-data
// keys that describe the running job, the graphics library's configuration
// loader and the plug-ins' device writer reach the job through it.
#pragma once

#include "records/devmode.h"
#include "records/sink.h"
#include "vnplat/memory.h"
#include "vnplat/types.h"

class DevmodeOwner {
public:
    // The 1-based number of the page being composed: the count of pages the
    // graphics library has sent, plus one.
    virtual LONG CurrentPage() const = 0;
    // The job's N-up layout record (pages per sheet, paper selection and the
    // keep-orientation flag of the current sheet), or NULL when the owner has
    // none.
    virtual const LayoutRecord* JobLayout() const = 0;
    // The PDD path of the owner's printer driver (NUL-terminated), or NULL
    // when the owner does not know it.
    virtual LPCWSTR PddPath() const = 0;
    // Appends printer-language bytes to the owner's job, as the plug-in's
    // header hooks do through PDLDeviceWrite. TRUE when they were taken;
    // FALSE when the owner takes no such bytes or the write failed.
    virtual BOOL DeviceWrite(const void* bytes, LONG length) = 0;

protected:
    DevmodeOwner() = default;
    ~DevmodeOwner() = default;
    DevmodeOwner(const DevmodeOwner&) = default;
    DevmodeOwner& operator=(const DevmodeOwner&) = default;
};

// The devmode's owner, or NULL without a devmode, with an owner field of 0
// or an id that is no longer registered.
inline DevmodeOwner* DevmodeOwnerOf(const DRIVERDEVMODE* dm) {
    return dm && dm->dwOwner ? static_cast<DevmodeOwner*>(VnPtrLookup(dm->dwOwner)) : nullptr;
}
