// The output channel: every byte the graphics library produces leaves
// through DevWrite on the device record. Printer-language bytes gather in
// the record's 2048-byte output buffer; snapshots go as typed records of the
// record stream to the job library.
#pragma once

#include "graphics/device/pdev.h"
#include "records/recstream.h"
#include "vnplat/types.h"

// Negative DevWrite lengths: codes that send a record or flush.
constexpr LONG DW_SEND_PDEV = -1;
constexpr LONG DW_SEND_DEVMODE = -2;
constexpr LONG DW_SEND_DOC_NAME = -4;
constexpr LONG DW_FLUSH = -5;

// Job flag of this library: the job library refused the job (its page start
// failed). Printer-language bytes are then dropped instead of going to the
// printer by the direct route; records still go (the job library drops
// them). Cleared when the job is closed.
constexpr DWORD JF_JOB_REFUSED = 0x20;

// Length 0: TRUE at once. Once a write has failed, every other length fails
// at once. Lengths >= 1 are printer-language bytes (buffered); -1, -2 and
// -4 send record 1, 2 or 8 and ignore data; -5 flushes the buffer (FALSE
// when it was empty). Any other negative length is refused (FALSE) and
// nothing is sent. After the job was refused (JF_JOB_REFUSED), bytes and
// flushes fail and the buffer is emptied without sending.
BOOL DevWrite(PDEV* pdev, const void* data, LONG length);

// Sends one piece: printer-language bytes (type 4) straight to WritePrinter
// while the layout's sort word is 0; everything else as one record block
// through DrvSplWritePrinter. Does not touch the write-error latch.
BOOL WriteData(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD length);
