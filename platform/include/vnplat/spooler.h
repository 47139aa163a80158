// The printer store and the spooler functions.
#pragma once

#include <string>
#include <vector>

#include "vnplat/types.h"

// The driver devmode; its layout belongs to the driver. The store keeps a
// devmode as dmSize + dmDriverExtra bytes (the WORDs at offsets 68 and 70).
struct DEVMODEW;
typedef DEVMODEW* PDEVMODEW;
typedef DEVMODEW* LPDEVMODEW;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x4;
constexpr DWORD PRINTER_ACCESS_USE = 0x8;
constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    LPDEVMODEW pDevMode;
    DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
};

struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    LPDEVMODEW pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct PRINTER_INFO_3W {
    void* pSecurityDescriptor;
};

struct PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
};

struct PRINTER_INFO_5W {
    LPWSTR pPrinterName;
    LPWSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};

struct PRINTER_INFO_7W {
    LPWSTR pszObjectGUID;
    DWORD dwAction;
};

// Level 8 is the printer's global default devmode, level 9 the user's; the
// store keeps one default devmode for both.
struct PRINTER_INFO_8W {
    LPDEVMODEW pDevMode;
};
typedef PRINTER_INFO_8W PRINTER_INFO_9W;

struct DRIVER_INFO_1W {
    LPWSTR pName;
};

struct DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
};

struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};

struct DRIVER_INFO_4W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
};

struct DRIVER_INFO_5W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    DWORD dwDriverAttributes;
    DWORD dwConfigVersion;
    DWORD dwDriverVersion;
};

struct DRIVER_INFO_6W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    ULONGLONG dwlDriverVersion;
    LPWSTR pszMfgName;
    LPWSTR pszOEMUrl;
    LPWSTR pszHardwareID;
    LPWSTR pszProvider;
};

struct DRIVER_INFO_7W {  // no such level exists; refused
    DWORD unused;
};

struct DRIVER_INFO_1A {
    LPSTR pName;
};

// Form sizes and areas in thousandths of a millimetre.
struct FORM_INFO_1W {
    DWORD Flags;
    LPWSTR pName;
    SIZEL Size;
    RECTL ImageableArea;
};
constexpr DWORD FORM_USER = 0;
constexpr DWORD FORM_BUILTIN = 1;
constexpr DWORD FORM_PRINTER = 2;

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

extern "C" {
// Installs (or replaces) a printer in the store: driver version 3, the
// given driver name, driver path, data file (the PDD) and configuration file.
// The name may not be empty, longer than 220 characters, contain a path
// separator or be "." or "..". FALSE with ERROR_INVALID_PRINTER_NAME.
VNPLAT_API BOOL VnAddPrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR driverPath, LPCWSTR dataFile,
                             LPCWSTR configFile, LPCWSTR portName);
VNPLAT_API BOOL VnDeletePrinter(LPCWSTR printerName);

VNPLAT_API BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
VNPLAT_API BOOL ClosePrinter(HANDLE printer);
// Levels 1, 2, 4, 5, 7, 8 and 9 (8 and 9 give the stored default devmode).
// A NULL buffer or one smaller than needed: FALSE, *needed set,
// ERROR_INSUFFICIENT_BUFFER.
VNPLAT_API BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Levels 2, 8 and 9 store the devmode they carry as the default devmode;
// level 2 also the port name. Command must be 0.
VNPLAT_API BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command);
// Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or ERROR_MORE_DATA with
// *needed set when the buffer is short; the value's type is set either way.
VNPLAT_API DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                                 LPDWORD needed);
// Stores the value atomically; an error code when it could not be written.
VNPLAT_API DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD size);
VNPLAT_API DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName);
// Levels 1 to 6 (environment NULL or the current one).
VNPLAT_API BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                  LPDWORD needed);
// Level 1: the printer-driver directory (no trailing separator).
VNPLAT_API BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level, LPBYTE buffer,
                                           DWORD size, LPDWORD needed);
VNPLAT_API BOOL GetPrinterDriverDirectoryA(LPCSTR server, LPCSTR environment, DWORD level, LPBYTE buffer,
                                           DWORD size, LPDWORD needed);
// Starts a job on the handle: its bytes go to pOutputFile when given, else to
// "output.prn" in the printer's folder (truncated at each job start). Returns
// a job number (> 0) or 0.
VNPLAT_API DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
// Ends the handle's job. FALSE when the job lost bytes: a write to it failed
// or was short (last error ERROR_WRITE_FAULT or ERROR_DISK_FULL), or the
// driver aborted it (ERROR_PRINT_CANCELLED); its file is closed either way.
VNPLAT_API BOOL EndDocPrinter(HANDLE printer);
// Marks the handle's job as not printed: its end reports
// ERROR_PRINT_CANCELLED and it takes no more bytes.
VNPLAT_API BOOL AbortPrinter(HANDLE printer);
// Without a started job, bytes are appended to "output.prn". Once a write to
// a job has failed, every later write to it fails too.
VNPLAT_API BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written);
// FALSE with ERROR_FILE_EXISTS when a form of that name exists.
VNPLAT_API BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form);
VNPLAT_API BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                           LPDWORD returned);
VNPLAT_API BOOL DeleteFormW(HANDLE printer, LPCWSTR formName);
}

namespace vn {
// The printer's folder under the machine root ("" for a refused name).
VNPLAT_API std::string PrinterDir(LPCWSTR printerName);
// A printer handle's printer name, or nullptr for an unknown handle.
VNPLAT_API const WCHAR* PrinterNameOf(HANDLE printer);
// The devmode GetPrinterW answers at level 2 or 8, whole (dmSize +
// dmDriverExtra bytes); empty when there is none or it does not lie whole
// in the answer.
VNPLAT_API std::vector<BYTE> PrinterDevmode(HANDLE printer, DWORD level);
}  // namespace vn
