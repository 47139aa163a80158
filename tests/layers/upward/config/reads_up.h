#pragma once
#include "config/beside.h"
#include "graphics/pcl/writers.h"
#include "records/devmode.h"
#include "vnplat/types.h"
