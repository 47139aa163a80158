// The record stream: what the graphics library hands the job library through
// DrvSplWritePrinter, one block per call: a type byte, then its payload. The
// types are the one contract both libraries read them by.
#pragma once

#include "vnplat/types.h"

constexpr BYTE SPLREC_DEVICE = 1;      // the device-record image (records/pdev_image.h)
constexpr BYTE SPLREC_DEVMODE = 2;     // the device record's devmode
constexpr BYTE SPLREC_DATA = 4;        // printer-language bytes
constexpr BYTE SPLREC_DOCNAME = 8;     // UTF-16 document name without NUL
constexpr BYTE SPLREC_ANSI = 16;       // ANSI text, printer data
constexpr BYTE SPLREC_OBJECTS = 100;   // object stream (object-stream mode)
