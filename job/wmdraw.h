// Watermark drawing at each page end: on the PCL 5 languages an HP-GL/2
// label in the downloaded watermark font, rotated, coloured and placed from
// the centre of the printable area into the current N-up sub-page.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

// Draws the watermark by the job devmode's PDL word (the object-stream bit
// aside): the PCL 5 languages draw; PCL XL and PostScript give 1 with
// nothing drawn; other words 0.
LONG DrawWaterMark(_UMPDDATA* job);
// The label of the current watermark (WM): 1 when drawn; 0 when not (no
// job, or a page after the first when the devmode asks for the first page
// only). In object-stream mode the object records are made instead and
// their result returned.
LONG PCL5_DrawWaterMark(_UMPDDATA* job);

// The direction command of an angle in whole degrees: run and rise of the
// angle times 1000, truncated, each with its sign.
void WaterMarkDirection(LONG degrees, char* out, size_t size);

}  // namespace vn::job
