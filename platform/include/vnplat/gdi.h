// The engine side of the graphics device interface, as the driver sees it:
// the DDI types and the Eng* services that the host's GDI stand-in provides.
// Sizes are those of this 64-bit build; none of these types is stored or sent.
#pragma once

#include "vnplat/types.h"

// POINTL, RECTL and SIZEL are in vnplat/types.h.

// A brush as GDI hands it to a drawing call. iSolidColor is the colour of a
// solid brush, or 0xFFFFFFFF when the brush must be realized.
struct BRUSHOBJ {
    ULONG iSolidColor;
    void* pvRbrush;      // the realized brush, once realized
    ULONG flColorType;
};

// Returns the realized brush, asking the driver to realize it when needed
// (through the realizer the GDI stand-in has installed); null when it cannot.
extern "C" VNPLAT_API void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);

namespace vn {
// The GDI stand-in's hook that realizes a brush for BRUSHOBJ_pvGetRbrush.
using BrushRealizer = void* (*)(BRUSHOBJ* brush);
VNPLAT_API void SetBrushRealizer(BrushRealizer realizer);
}  // namespace vn
