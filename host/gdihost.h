// The application side of GDI for the graphics library, which the platform
// holds (vnplat/gdidriver.h) so that its printer device contexts can report
// the driver's device fonts too.
#pragma once

#include "vnplat/gdidriver.h"

namespace vn::host {
using vn::DeviceContext;
using vn::DeviceFont;
using vn::GraphicsDriver;
}  // namespace vn::host
