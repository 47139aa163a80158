// Stand-ins for the gray-brush maker and the realized-pattern download,
// which belong to the colour-correction and brush code: the setters tests
// link these in their place to see what the setters do around them.
#pragma once

#include "graphics/pcl/brush.h"

namespace vn::test {

struct BrushFakes {
    bool grayBrushFails = false;  // CreateGrayBrush returns null
    int liveGrayBrushes = 0;
    LONG lastLevel = -1;
    int patternDownloads = 0;     // PCLNTWritePattern calls
    // The cell every gray brush gets: 8 x 8 pixels, rows of 2 bytes of which
    // only the first is pattern data.
    LONG cellWidth = 8;
    LONG cellHeight = 8;
    LONG cellRowBytes = 2;
};
BrushFakes& Fakes();

}  // namespace vn::test
