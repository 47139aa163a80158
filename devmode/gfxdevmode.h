// The graphics library's devmode access. The graphics library never makes
// or stores a printer's default devmode: it reads the defaults that the
// interface library stored at installation and combines them with the
// devmode the application passes when a device record is made.
//
// These share names with the defaults store's functions and behave
// differently, so they live in the graphics library's namespace.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

namespace vn::graph {

// The printer's stored default devmode, refreshed for this process and
// bound to the configuration read through the PDD path (which names the
// printer's configuration cache). NULL when no defaults are stored or they
// are not the driver's own (size word or driver version): nothing is built
// or stored in their place. Free with ENV_FreeDevmode.
DRIVERDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, LPCWSTR pddPath, LPCWSTR printerName);

// Modes of ENV_CreateInputDMExt.
constexpr LONG CREATEDM_PUBLIC = 1;       // the stored defaults with the input's public fields
constexpr LONG CREATEDM_DEVICE_SETUP = 2; // and the input's private part when it is this model's

// The driver devmode of a device record made from an application's devmode
// (inputSize readable bytes at input): the stored defaults with the public
// fields of the input over them; in mode 2 also the input's private part and
// custom data when the input is a valid driver devmode of this model and
// size, after which the long printer name and the printer handle are set
// again. NULL for a missing or unreadable input, missing defaults, defaults
// of another printer, a failed allocation or an unknown mode.
DRIVERDEVMODE* ENV_CreateInputDMExt(const DEVMODEW* input, DWORD inputSize, HANDLE printer, LPCWSTR printerName,
                                    LONG mode, LPCWSTR pddPath);

}  // namespace vn::graph
