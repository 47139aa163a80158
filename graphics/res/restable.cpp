// Registration of the graphics library's resource table.
#include "graphics/res/restable.h"

BOOL RES_RegisterResources(HMODULE module) { return vn::RegisterModuleResources(module, gPfmResources, RES_PFM_COUNT); }
