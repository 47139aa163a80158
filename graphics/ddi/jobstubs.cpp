// The DDI job calls.
#include "graphics/ddi/ddientry.h"

// Placeholder until the job and page control is built.
BOOL DrvStartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
// Placeholder until the job and page control is built.
BOOL DrvEndDoc(SURFOBJ*, FLONG) { return TRUE; }
// Placeholder until the job and page control is built.
BOOL DrvStartPage(SURFOBJ*) { return TRUE; }
// Placeholder until the job and page control is built.
BOOL DrvSendPage(SURFOBJ*) { return TRUE; }
