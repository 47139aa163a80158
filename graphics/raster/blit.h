// BitBlt and brush realization (graphics/raster/blit.cpp).
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/pcl/brush.h"
#include "vnplat/gdi.h"

BOOL PDLBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, PDEV* pdev);
// The raster copy of a BitBlt at unit scale: OutputRaster's result, or -1
// when the stretch information cannot be had.
LONG DrvRasterBlt(PDEV* pdev, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, BRUSHOBJ* pbo,
                  ROP4 rop4, POINTL* pptlSrc);
BOOL PDLRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch, PDEV* pdev);
// A realized brush of the current screen's cell for a two-colour 8 x 8
// 1-bit pattern on a monochrome device: the foreground's gray where the
// pattern is 1, the background's where it is 0; palette {white, black}.
BOOL SetMergedPatternAndColor(PDEV* pdev, RealizedBrush** brush, SURFOBJ* pattern, DWORD foreground,
                              DWORD background, XLATEOBJ* pxlo, BRUSHOBJ* pbo);
// Keeps a gray brush's cell bits where the pattern bit is 1 (keepSet) or 0;
// at 600 dpi and more the pattern is doubled first. TRUE.
BOOL MergeBits(PDEV* pdev, GrayBrush* grayBrush, SURFOBJ* pattern, BOOL keepSet, BOOL invert);
// ORs other's cell into target's; FALSE when the cells differ in size.
BOOL CombineBrushes(PDEV* pdev, GrayBrush* target, GrayBrush* other);
// A copy of a 1-bit pattern doubled both ways (rows of (2 x width + 7) / 8
// bytes, free with std::free); the sizes become the copy's. Null when it
// cannot be made.
BYTE* DoublePattern(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height, LONG* stride, BOOL invert);
