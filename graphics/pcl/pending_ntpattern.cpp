// Download of a realized pattern brush as PCL user pattern 1.
#include "graphics/pcl/brush.h"

// Placeholder until the brush realizer and its pattern download are built:
// nothing is downloaded and the colours are left as the caller set them.
BOOL PCLNTWritePattern(OutputSink*, RealizedBrush*, DWORD*, DWORD*) { return FALSE; }
