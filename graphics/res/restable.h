// The graphics library's resources: the 45 font-metric resources of the
// resident fonts (type 258, names 1 to 45, in the PFM layout), generated at
// build time from fonts.txt and registered under the library's module when
// it attaches.
#pragma once

#include "vnplat/resource.h"
#include "vnplat/types.h"

constexpr WORD RT_PFM = 258;
constexpr size_t RES_PFM_COUNT = 45;

// The generated table (pfmdata.cpp in the build folder).
extern const vn::ResourceEntry gPfmResources[RES_PFM_COUNT];

// Registers every resource of the library under its module handle.
BOOL RES_RegisterResources(HMODULE module);
