// The sample plug-in's custom data: the record it keeps behind the driver's
// 484 devmode bytes and saves in the printer's data. varno print writes its
// insert list. The layout (little-endian, packed):
//   0  DWORD signature     "VNSP" (0x50534E56)
//   4  WORD  version       2
//   6  WORD  copiesStamp   non-zero: the job header names the copies count
//   8  DWORD accountId     job accounting number, 0 none
//  12  WORD  insertCount   entries of the insert list in use, 0 to 16
//  14  WORD  reserved
//  16  16 insert entries of 4 bytes:
//        0 WORD page (1-based document page), 2 BYTE tray (input-bin index),
//        3 BYTE kind (0 separator sheet, 1 page printed from the tray,
//        2 tab sheet)
// 80 bytes in all.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

namespace vncl9000 {

#pragma pack(push, 1)
struct SampleInsert {
    WORD page;
    BYTE tray;
    BYTE kind;
};
struct SampleCustData {
    DWORD signature;
    WORD version;
    WORD copiesStamp;
    DWORD accountId;
    WORD insertCount;
    WORD reserved;
    SampleInsert inserts[16];
};
#pragma pack(pop)
static_assert(sizeof(SampleInsert) == 4);
static_assert(sizeof(SampleCustData) == 80);
static_assert(offsetof(SampleCustData, accountId) == 8);
static_assert(offsetof(SampleCustData, insertCount) == 12);
static_assert(offsetof(SampleCustData, inserts) == 16);

constexpr DWORD kSignature = 0x50534E56;  // "VNSP"
constexpr WORD kVersion = 2;
constexpr WORD kMaxInserts = 16;

}  // namespace vncl9000
