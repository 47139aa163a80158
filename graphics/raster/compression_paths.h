// The delta-row encoders behind DeltaRowComp, so that tests can hold each
// of them to the same output: a wide one for processors with AVX-512 byte
// compress (chosen at run time) and a portable one for the rest.
#pragma once

#include "vnplat/types.h"

// DeltaRowComp's portable encoder, with the same contract.
LONG DeltaRowCompPortable(BYTE* out, const BYTE* seed, const BYTE* row, LONG length);

// Whether DeltaRowComp runs the wide encoder on this processor.
bool DeltaRowCompIsWide();
