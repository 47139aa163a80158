// The printer's default devmode: made from the configuration, stored as the
// printer's default devmode and read back into a process.
//
// Devmodes returned here are fresh locked moveable blocks; free them with
// ENV_FreeDevmode (which also frees the long printer name).
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

// Default initialisers: each sets its part of the devmode from the loaded
// configuration (the devmode's configuration handle). Paper, tray,
// resolution, output bin and media type follow the PDD's "Default...:"
// lines.
void DefaultResolution(DRIVERDEVMODE* dm);
void DefaultPaperTray(DRIVERDEVMODE* dm);
void DefaultPaperSize(DRIVERDEVMODE* dm);
// Output-bin and media-type index: the PDD's declared default (0 when it
// names none).
void DefaultOutputBin(DRIVERDEVMODE* dm);
void DefaultMediaType(DRIVERDEVMODE* dm);
void DefaultEmulation(DRIVERDEVMODE* dm);
void DefaultDuplex(DRIVERDEVMODE* dm);
// Stored defaults are checked against the printer they are read for: on a
// printer without a duplex unit their duplex is dropped (dmDuplex 0 and
// DM_DUPLEX cleared), so that neither they nor a devmode merged over them
// send the printer a duplex command. Nothing changes where the
// configuration cannot be loaded.
void ENV_DropDuplexWithoutUnit(DRIVERDEVMODE* dm);
void DefaultCollate(DRIVERDEVMODE* dm);
void DefaultOutputFlags(DRIVERDEVMODE* dm);
void DefaultFontSize(DRIVERDEVMODE* dm);
void DefaultEnvironmentVars(DRIVERDEVMODE* dm);
void DefaultDMFlags(DRIVERDEVMODE* dm);
void DefaultFontOptions(DRIVERDEVMODE* dm);
void DefaultMonoDither(DRIVERDEVMODE* dm);
void DefaultICMOptions(DRIVERDEVMODE* dm);
void DefaultNup(DRIVERDEVMODE* dm);
// dmPrintQuality and dmYResolution from the resolution at the devmode's
// resolution index.
void SetCurrentResolution(DRIVERDEVMODE* dm);
// The colour defaults into the devmode's colour block (which must be the
// devmode's own); FALSE for a NULL block.
BOOL DRVCC_SetDefaultCorrection(DRIVERDEVMODE* dm, COLORBLOCK* color);

// Fills a buffer of `total` bytes (at least 484) with the printer's
// defaults; FALSE without a printer name, a configuration, or when the
// plug-in fails to initialise its data.
BOOL ENV_MakeRegDefaults(HANDLE printer, DRIVERDEVMODE* dm, DWORD total, LPCWSTR printerName);
// A new devmode of 484 bytes plus the plug-in's data with the defaults, or
// NULL.
DRIVERDEVMODE* ENV_MakePrinterDefaults(HANDLE printer);
// Makes a stored devmode usable in this process: run-time fields cleared
// and set again, long name attached, configuration loaded, custom data
// refreshed. FALSE only when the long name cannot be attached.
BOOL ENV_RefreshPrinterDefaults(DRIVERDEVMODE* dm, HANDLE printer, LPCWSTR printerName, DWORD reserved);
// A refreshed copy of the stored default devmode, or NULL when none is
// stored or it is not the driver's.
DRIVERDEVMODE* ENV_GetRegDefaults(HANDLE printer, DWORD reserved);
// The printer's default devmode, rebuilt and stored when missing or
// outdated; NULL on failure. Runs under the process's one defaults lock.
DRIVERDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, DWORD reserved, LPCWSTR printerName);
// Creates the defaults lock now (at a library's process attach); without
// this call it is created on first use. Deleting it (at process detach,
// when no other thread calls in) lets a later use create it again.
void ENV_InitDefaultsLock();
void ENV_DeleteDefaultsLock();

// Stores the devmode as the printer's default devmode (settings/envstore).
BOOL ENV_SetPrinterDefaults(HANDLE printer, DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Merging an application's devmode over the defaults.

// TRUE when |a - b| <= tolerance.
BOOL RoughlyEqual(LONG a, LONG b, LONG tolerance);
// The paper-size part of the merge, by the bits of inputFields.
void MergePaperSizeFields(DRIVERDEVMODE* target, const DRIVERDEVMODE* input, DWORD inputFields);
// Merges a driver devmode (the driver's own, ENV_ValidDevmode) into the
// target, field by field; the target's dmFields is kept. The input's
// dmCopies is brought into 1 ... 32767 in place.
void MergeEnvironment(DRIVERDEVMODE* target, DRIVERDEVMODE* input);
// A driver devmode made of the printer's defaults and the public fields of
// a foreign devmode. `input` is a copy made by ENV_ImportDevmode (at least
// 484 readable bytes); only the public fields that lie inside its dmSize
// are taken. NULL for a NULL input, without defaults, or when the defaults
// are not those of the named printer.
DRIVERDEVMODE* ENV_CreateInputDM(DRIVERDEVMODE* input, HANDLE printer, LPCWSTR printerName, DWORD reserved);
// The same over defaults the caller obtained (a devmode of this library that
// the call takes over: it is the result or it is freed). The graphics
// library passes the stored defaults it reads without ever rebuilding them.
DRIVERDEVMODE* ENV_CreateInputDMFrom(DRIVERDEVMODE* input, DRIVERDEVMODE* defaults, LPCWSTR printerName);
// The working devmode of a document: the printer's defaults with the input
// (inputSize readable bytes, or NULL) merged over them; NULL on failure.
// The input is read through a private copy; the caller's buffer is never
// written.
DRIVERDEVMODE* GetDM(HANDLE printer, const DEVMODEW* input, DWORD inputSize, LPCWSTR printerName);
