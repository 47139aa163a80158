// An output sink that records the bytes it is given, for the writer and
// setter tests. It keeps the sink contract: length 0 succeeds without
// effect, and once a write has failed (failAfter writes reached) every later
// call fails.
#pragma once

#include <cstring>
#include <string>

#include "records/devmode.h"
#include "records/sink.h"

namespace vn::test {

class RecordingSink : public OutputSink {
public:
    // A colour or monochrome device at 600 dpi, layout off, HP-GL/2 mode
    // unless told otherwise.
    explicit RecordingSink(bool color = true, BYTE mode = OUTMODE_HPGL) {
        std::memset(&dm_, 0, sizeof dm_);
        dm_.dm.dmPrintQuality = 600;
        dm_.dm.dmYResolution = 600;
        dm_.wPDL = color ? 0x8001 : 1;
        devmode = &dm_;
        commandBuffer = command_;
        layout.pagesPerSheet = -1;
        gs.outputMode = mode;
    }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    BOOL Write(const void* data, LONG length) override {
        ++calls;
        if (length == 0) return TRUE;
        if (WriteFailed()) return FALSE;
        if (length < 0) {
            ++negativeLengths;
            return FALSE;
        }
        if (failAfter >= 0 && writes >= failAfter) {
            jobFlags |= JF_WRITE_ERROR;
            return FALSE;
        }
        ++writes;
        bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
        return TRUE;
    }

    // The bytes since the last call, and forget them.
    std::string Take() {
        std::string b;
        b.swap(bytes);
        return b;
    }
    DRIVERDEVMODE& Devmode() { return dm_; }

    std::string bytes;
    int calls = 0;
    int writes = 0;
    int negativeLengths = 0;
    int failAfter = -1;  // successful writes before every write fails; -1 never

private:
    DRIVERDEVMODE dm_;
    char command_[COMMAND_BUFFER_SIZE];
};

// Byte strings with embedded zero bytes: "\x1b*c1g16W\0\0"_b.
inline std::string operator""_b(const char* s, size_t n) { return std::string(s, n); }

}  // namespace vn::test
