#include "graphics/ddi/engines.h"
#include "tests/support/runner.h"
