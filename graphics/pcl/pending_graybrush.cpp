// Gray pattern brushes are made from the current halftone screen, which the
// colour-correction code owns.
#include "graphics/pcl/brush.h"

// Placeholder until the colour-correction gray brushes are built: no brush
// can be made, so gray fills fall back to black.
GrayBrush* CreateGrayBrush(OutputSink*, LONG) { return nullptr; }

// Placeholder until the colour-correction gray brushes are built: there is
// no brush to free; only a gray brush is accepted.
BOOL DestroyGrayBrush(GrayBrush* brush) { return brush != nullptr && brush->type == GRAYBRUSH_TYPE; }
