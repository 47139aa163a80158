// Everything the platform stand-in offers.
#pragma once

#include "vnplat/types.h"
#include "vnplat/strings.h"
#include "vnplat/memory.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/files.h"
#include "vnplat/profile.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
