// The printer interface library's entry points for the spooler and
// applications: process start and end, devmode conversion between DEVMODEW
// versions, printer installation (default devmode, spooler-side library
// name, gray transfer tables, spooler forms, the plug-in's own install
// step), driver upgrade, device capabilities and the queued-job check.
//
// Of these exports only DrvConvertDevMode (ERROR_INVALID_PARAMETER,
// ERROR_INSUFFICIENT_BUFFER) and DrvUpgradePrinter (ERROR_INVALID_PARAMETER)
// set the thread's last error; the others answer by their result alone.
#pragma once

#include "records/devmode.h"
#include "vnplat/spooler.h"
#include "vnplat/types.h"

// DllInitialize reasons.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// DrvConvertDevMode modes.
constexpr DWORD CDM_CONVERT = 1;
constexpr DWORD CDM_CONVERT351 = 2;
constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// DrvPrinterEvent events.
constexpr INT PRINTER_EVENT_CONFIGURATION_CHANGE = 0;
constexpr INT PRINTER_EVENT_ADD_CONNECTION = 1;
constexpr INT PRINTER_EVENT_DELETE_CONNECTION = 2;
constexpr INT PRINTER_EVENT_INITIALIZE = 3;
constexpr INT PRINTER_EVENT_DELETE = 4;
constexpr INT PRINTER_EVENT_CACHE_REFRESH = 5;
constexpr INT PRINTER_EVENT_CACHE_DELETE = 6;

// DEVMODEW versions by dmSize.
constexpr WORD DM_SPECVERSION_351 = 0x320;
constexpr WORD DM_SPECVERSION_400 = 0x400;
constexpr WORD DM_SIZE_351 = 188;
constexpr WORD DM_SIZE_400 = 212;
constexpr WORD DM_DRIVERVERSION_351 = 0x350;
// Bytes by which an NT 3.51 public part is shorter than the driver's.
constexpr WORD DM_SIZE_DELTA_351 = 32;
// The fields every DEVMODEW has: the device name and the four size and
// version words (bytes 0-71). A devmode claiming a smaller dmSize is refused.
constexpr WORD DM_SIZE_MIN = 72;

// Device capability indexes.
constexpr WORD DC_FIELDS = 1;
constexpr WORD DC_PAPERS = 2;
constexpr WORD DC_PAPERSIZE = 3;
constexpr WORD DC_MINEXTENT = 4;
constexpr WORD DC_MAXEXTENT = 5;
constexpr WORD DC_BINS = 6;
constexpr WORD DC_DUPLEX = 7;
constexpr WORD DC_SIZE = 8;
constexpr WORD DC_EXTRA = 9;
constexpr WORD DC_VERSION = 10;
constexpr WORD DC_DRIVER = 11;
constexpr WORD DC_BINNAMES = 12;
constexpr WORD DC_ENUMRESOLUTIONS = 13;
constexpr WORD DC_FILEDEPENDENCIES = 14;
constexpr WORD DC_TRUETYPE = 15;
constexpr WORD DC_PAPERNAMES = 16;
constexpr WORD DC_ORIENTATION = 17;
constexpr WORD DC_COPIES = 18;
constexpr WORD DC_COLLATE = 22;
constexpr WORD DC_PERSONALITY = 25;
constexpr WORD DC_PRINTRATE = 26;
constexpr WORD DC_PRINTRATEUNIT = 27;
constexpr WORD DC_PRINTERMEM = 28;
constexpr WORD DC_MEDIAREADY = 29;
constexpr WORD DC_STAPLE = 30;
constexpr WORD DC_PRINTRATEPPM = 31;
constexpr WORD DC_COLORDEVICE = 32;
constexpr WORD DC_NUP = 33;

// DC_TRUETYPE answer: download and substitute.
constexpr DWORD DCTT_BITMAP = 0x1;
constexpr DWORD DCTT_DOWNLOAD = 0x2;
constexpr DWORD DCTT_SUBDEV = 0x4;
// DC_PRINTRATEUNIT answer.
constexpr DWORD PRINTRATEUNIT_PPM = 1;
// Slots of the name lists, in characters.
constexpr DWORD kCapsPaperNameChars = 64;
constexpr DWORD kCapsBinNameChars = 24;
constexpr DWORD kCapsNupCount = 6;

// The answer of an unsupported capability.
constexpr DWORD DC_UNSUPPORTED = 0xFFFFFFFFu;

// Field-check codes of the queued-job check, in the order the checks run.
constexpr LONG DQP_OK = 0;
constexpr LONG DQP_BAD_ORIENTATION = 19007;
constexpr LONG DQP_BAD_PAPER_DIMENSIONS = 19010;
constexpr LONG DQP_BAD_SCALE = 19006;
constexpr LONG DQP_BAD_COPIES = 19005;
constexpr LONG DQP_BAD_COLOR = 19003;
constexpr LONG DQP_BAD_DUPLEX = 19002;
constexpr LONG DQP_BAD_SIZE = 19001;
constexpr LONG DQP_BAD_QUALITY = 19004;

struct DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    LPWSTR pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
};

struct DRIVER_UPGRADE_INFO_1W {
    LPWSTR pPrinterName;
    LPWSTR pOldDriverDirectory;
};

// ---------------------------------------------------------------------------
// Exports

// The library's entry point. Attach: creates the defaults lock, installs
// the configuration loader that goes through the plug-in, clears the
// process globals and records the module handle. Detach: discards the
// configuration block. Always TRUE.
VN_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, LPVOID reserved);

// Converts between DEVMODEW versions (CDM_CONVERT, CDM_CONVERT351) or hands
// out the printer's default devmode (CDM_DRIVER_DEFAULT). The input devmode
// must hold dmSize + dmDriverExtra readable bytes; the output `*size` bytes.
VN_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);

// PRINTER_EVENT_INITIALIZE installs the printer; every other event is TRUE.
// FALSE only when the default devmode cannot be made.
VN_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM param);

// Level 1 only: reads the printer's defaults, rebuilding them when outdated.
VN_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info);

// The answer to one capability query (index in the low 16 bits); -1 when
// unsupported or when no devmode can be had. A buffer, when given, must hold
// the whole answer (ask first with NULL for the count).
VN_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, DWORD capability, LPVOID output,
                                      DEVMODEW* devmode);

// TRUE when the queued job's devmode can be printed as it is (or there is
// none).
VN_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);

// ---------------------------------------------------------------------------
// Process state and start-up

// Runs the process attach once when no one has (the loader of this platform
// does not call DllInitialize by itself); every export calls it first.
void IFACE_EnsureAttached();
// The module handle handed to the plug-in as this library's instance.
HINSTANCE IFACE_Instance();

// ---------------------------------------------------------------------------
// Conversion

// The DEVMODEW version by dmSize (188: 0x320, 212: 0x400, 220: 0x401, else
// its own dmSpecVersion); 0 for NULL.
WORD CheckDevmodeVersion(const DEVMODEW* dm);
// Copies the public part (the smaller of the two dmSize) and the driver part
// (the smaller of the two dmDriverExtra) from in to out, keeping out's
// dmDriverVersion, dmSize and dmDriverExtra and setting its dmSpecVersion
// by its size. Returns the bytes copied, -1 when either is NULL or either
// claims a dmSize below DM_SIZE_MIN.
LONG ConvertDevmode(const DEVMODEW* in, DEVMODEW* out);
// Writes dm into the caller's output (outSize bytes) in the caller's own
// version and sizes (callerIn, when given, says which). FALSE with
// ERROR_INSUFFICIENT_BUFFER when the result does not fit outSize, with
// ERROR_INVALID_PARAMETER for a caller's devmode below DM_SIZE_MIN.
BOOL ConvertDevmodeOut(const DEVMODEW* dm, const DEVMODEW* callerIn, DEVMODEW* callerOut, DWORD outSize);
// 1 converted, 2 the printer's defaults are to be copied, 0 failed.
LONG CommonDrvConvertDevmode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);

// ---------------------------------------------------------------------------
// Install

BOOL AddPrinterForms(DRIVERDEVMODE* dm, HANDLE printer);
BOOL FormsAlreadyPresent(DRIVERDEVMODE* dm, HANDLE printer);
BOOL MarkFormsPresent(DRIVERDEVMODE* dm, HANDLE printer);
// TRUE on a colour device, else the result of storing the devmode's gray
// transfer tables.
BOOL Reg_CreateXferArrays(DRIVERDEVMODE* dm);
BOOL RegisterPrintProcessor(HANDLE printer);
// Stores the printer's port name as printer data "OldPort".
BOOL RegSavePortName(HANDLE printer);
// A spooler form length (thousandths of a millimetre, a multiple of 100)
// from a length in 1/720 inch.
LONG FormUnitsFrom720(LONG v);

// ---------------------------------------------------------------------------
// Capabilities and queued-job check

// 0 or the first failing DQP_* code. `dm` must hold dmSize readable bytes.
LONG CheckDevModeFields(const DEVMODEW* dm);
// The packed extent of DC_MINEXTENT or DC_MAXEXTENT.
DWORD CalcMinMaxExtent(DRIVERDEVMODE* dm, HANDLE printer, WORD capability);
// The printer's form database as a new locked block (free with
// DRVLIB_FreeBuffer), or NULL; *count receives the number of forms.
FORM_INFO_1W* GetDatabaseForms(HANDLE printer, DWORD* count);
// The index of the paper whose display name equals the form's name exactly,
// or -1.
LONG FormSupportedOnPrinter(DRIVERDEVMODE* dm, const FORM_INFO_1W* form);
LONG GetPagesPerMinute(const DRIVERDEVMODE* dm);
LONG GetPersonality(DRIVERDEVMODE* dm, LPVOID buffer);
LONG GetNupList(DRIVERDEVMODE* dm, LPVOID buffer);
