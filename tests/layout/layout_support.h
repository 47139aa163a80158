// The sample printer installed with a plug-in that exports nothing, its
// stored defaults, and an output sink that records what the layout writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "defaults/defaults_support.h"
#include "graphics/pcl/layout.h"
#include "records/sink.h"

namespace vn::test {

// Records every byte written; a write fails once `failAfter` writes were made.
class RecordingSink : public OutputSink {
public:
    RecordingSink() { commandBuffer = buffer_; }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;
    BOOL Write(const void* data, LONG length) override {
        if (length < 0) return FALSE;
        if (WriteFailed()) return FALSE;
        bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
        return TRUE;
    }
    std::string bytes;

private:
    char buffer_[COMMAND_BUFFER_SIZE] = {};
};

// The sample printer with its stored defaults, as the defaults tests install it.
using SamplePrinterTest = DefaultsTest;

}  // namespace vn::test
