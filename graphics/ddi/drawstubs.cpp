// Entries of renderers that are not built yet: each draws nothing.
#include "graphics/ddi/engines.h"
