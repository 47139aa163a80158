#include "fonts.h"
#include "graphics/device/pdev.h"
#include "graphics/text/fonts.h"
