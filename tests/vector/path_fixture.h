// A device record that the HP-GL/2 path output can draw on, with no printer
// behind it: its printer bytes are caught from the output channel. Helpers
// build 28.4 paths from points in dots.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device/pdev.h"
#include "records/devmode.h"
#include "support/pdl_tokens.h"
#include "support/pe_decoder.h"
#include "vnplat/gdi.h"

namespace vn::test {

// A point in dots as a 28.4 path point.
inline POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }
std::vector<POINTFIX> Fxs(const std::vector<POINTL>& dots);

class PathTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A colour (default) or monochrome device at 600 dpi, layout off,
    // already in HP-GL/2 mode.
    void MakeMonochrome();
    // N-up mapping: x' = x * scale / 1000 + dx, y' likewise; turned
    // exchanges the axes as a logical page turned against the sheet.
    void MapNup(LONG scale, LONG dx, LONG dy, bool turned);

    // Every printer byte written so far (sent or waiting in the buffer),
    // and forget them.
    std::string Take();
    // The same, parsed: the stream must be well formed.
    PlotTrace TakeTrace();

    PDEV* pdev_ = nullptr;
    DRIVERDEVMODE dm_{};
    char command_[COMMAND_BUFFER_SIZE] = {};
};

// Only the commands that draw or clip paths.
std::string PathCommands(const PlotTrace& trace);

}  // namespace vn::test
