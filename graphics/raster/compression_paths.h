// The delta-row encoders behind DeltaRowComp, so that tests can hold each
// of them to the same output: a wide one for processors with AVX-512 byte
// compress (chosen at run time) and a portable one for the rest.
#pragma once

#include "vnplat/types.h"

// DeltaRowComp's portable encoder, with the same contract.
LONG DeltaRowCompPortable(BYTE* out, const BYTE* seed, const BYTE* row, LONG length);

// Whether DeltaRowComp runs the wide encoder on this processor.
bool DeltaRowCompIsWide();

// Turns the wide encoders (and the row writer's path built on them) on,
// where the processor has them, or off; returns whether they were on. For
// tests that run the portable path on a processor with the wide one.
bool UseWideCompression(bool on);
