// Engine services of the GDI stand-in.
#include "vnplat/gdi.h"

namespace {
vn::BrushRealizer g_realizer = nullptr;
}

namespace vn {
void SetBrushRealizer(BrushRealizer realizer) { g_realizer = realizer; }
}  // namespace vn

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
    if (brush == nullptr) return nullptr;
    if (brush->pvRbrush == nullptr && g_realizer != nullptr) brush->pvRbrush = g_realizer(brush);
    return brush->pvRbrush;
}
