// The family enumeration a printer device context of the application-side
// GDI answers (the fonts folder's TrueType families and the device
// families the printer's graphics library offers).
#pragma once

#include "vnplat/appgdi.h"
#include "vnplat/fonts.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct DEVMODEW;

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;

// tmPitchAndFamily bit of a device font (the others are in vnplat/appgdi.h).
constexpr BYTE TMPF_DEVICE = 0x08;

static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(NEWTEXTMETRICW, tmCharSet) == offsetof(TEXTMETRICW, tmCharSet));

namespace vnplat {
// EnumFontFamiliesW on a printer context of CreateDCW (vnplat/appgdi.h),
// by the context's printer and devmode: with a NULL family one call per
// family (TrueType families first, in font-file order, each with its most
// regular style; then the device families in the driver's font order, each
// with its first font), else each style of the named family. The metrics
// are in font units: for a TrueType face its em, for a device font the
// driver's IFIMETRICS units. A NULL devmode is the printer's default. 0
// without a printer name or callback.
VNPLAT_API int EnumPrinterFamilies(LPCWSTR printer, const void* devmode, LPCWSTR family, FONTENUMPROCW proc,
                                   LPARAM data);
}  // namespace vnplat
