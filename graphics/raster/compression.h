// Raster row compression: every raster row leaves the driver through
// PDLWriteRasterScan / PDLWriteCompressedScan, which send it as PCL
// compression method 3 (delta row against the seed row), method 2 (PackBits)
// or method 0 (as it is), whichever is shortest, and write the
// compression-method command only when the method changes.
#pragma once

#include "records/sink.h"
#include "vnplat/types.h"

// PCL raster compression methods used here.
constexpr BYTE RASTER_COMP_NONE = 0;
constexpr BYTE RASTER_COMP_PACKBITS = 2;
constexpr BYTE RASTER_COMP_DELTA_ROW = 3;
// Cached method value meaning "not known": the next row writes its method.
constexpr BYTE RASTER_COMP_UNSET = 255;

// Delta-row (method 3) encoding of row against seed, length bytes each.
// Returns the length of the encoded data, 0 for a row equal to the seed, or
// length itself when the data would not be shorter than length - 1 bytes.
// out must hold length bytes; at most length - 2 bytes are written. Reads
// exactly length bytes of row and seed (nothing for length 0) and leaves
// the seed unchanged. A missing pointer gives length (no gain).
LONG DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, LONG length);

// PackBits (method 2) encoding of row. Returns the length of the encoded
// data, or length itself when the data would not be shorter than length.
// Length 0 gives 0; length 1 gives 2 (a literal block of one byte). out must
// hold max(length, 2) bytes; at most length - 1 bytes are written for a row
// of 2 bytes or more. A missing pointer gives length (no gain).
LONG TIFFComp(BYTE* out, const BYTE* row, LONG length);

// Writes "\x1b*b%dm" with the method and caches it when it differs from the
// cached method: 1 when written, 0 when the method was already current.
LONG SetPCLRastComp(OutputSink* sink, BYTE method);

// Sends one raster row: chooses the method, writes the method command (only
// on a change) and the transfer command, then the data; copies the row into
// seed and sets the raster state-valid bit. Uses the sink's method-2 and
// method-3 buffers. Returns the transfer command writer's result, or FALSE
// without writing when the sink has no compression buffers, the row is
// longer than they were made for, or a pointer is missing. planeFlag does
// not change the output (rows are always sent with 'W').
LONG PDLWriteCompressedScan(OutputSink* sink, const BYTE* row, BYTE* seed, LONG length,
                            LONG planeFlag);

// The stretchers' entry: PDLWriteCompressedScan against the sink's own seed
// row. newSourceRow and bitsPerPixel do not change the output.
LONG PDLWriteRasterScan(OutputSink* sink, const BYTE* row, LONG length, BOOL newSourceRow,
                        LONG bitsPerPixel);
