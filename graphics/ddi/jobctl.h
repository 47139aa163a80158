// Job and page control: the four DDI job calls drive a print job on the job
// library (DrvSplStartDoc ... DrvSplClose), send the device-record and
// devmode snapshots the job library builds its headers from, and keep the
// shared page state in step with the job handle.
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/pcl/colorcc.h"  // PDL_ResetPaletteArray
#include "vnplat/types.h"

// The shared page state in the job handle (records/jobhandle.h), read and
// written by position: page flags and pages per sheet go out (the two are
// the same), page flags, pages per sheet and the sub-page counter come
// back. A null handle or record does nothing.
void UpdateUMData(void* jobHandle, const PDEV* pdev);
void UpdateUMData1(void* jobHandle, const PDEV* pdev);
void UpdateKMLpDev(PDEV* pdev, const void* jobHandle);
// Hook at the end of every page; nothing to do.
void UpdateKMLpDev1(PDEV* pdev, void* jobHandle);

// The configuration made current for the devmode and the dither list built;
// FALSE when either fails. FreeDeviceDither deletes the list.
BOOL InitDeviceDither(PDEV* pdev);
void FreeDeviceDither(PDEV* pdev);

// The stretcher table of the raster output, built at document start.
BOOL DIBFUNC_InitTable(PDEV* pdev);
BOOL DIBFUNC_FreeTable(PDEV* pdev);
