// The plug-in interface: the entry points that a printer's plug-in library
// may export, with the arguments the driver passes and the results it relies
// on. The driver (job and interface libraries) and every plug-in compile
// against this header. Every entry point is optional; a plug-in exports the
// ones it implements as extern "C" plain names (the platform resolves a
// decorated "_Name@N" lookup to "Name").
//
// The devmode handed to a plug-in is the driver devmode (records/devmode.h)
// with the plug-in's custom data behind offset 484. A session handle is a
// 32-bit value of the plug-in's choosing; 0 means "no session".
#pragma once

#include "vnplat/types.h"

struct DRIVERDEVMODE;

// Plug-in session reasons (fifth argument of OEM_BeginSession).
constexpr DWORD OEMSESSION_DOC_PROPERTIES = 0;   // document property sheets of an application
constexpr DWORD OEMSESSION_DEV_PROPERTIES = 1;   // device property sheets
constexpr DWORD OEMSESSION_START_DOC = 2;        // start of a document
constexpr DWORD OEMSESSION_DEV_INSTALL = 3;      // printer installation
constexpr DWORD OEMSESSION_USER_DEFAULTS = 4;    // document property sheets of the user defaults
constexpr DWORD OEMSESSION_READ_CUSTDATA = 5;    // reading or updating custom data
constexpr DWORD OEMSESSION_WRITE_CUSTDATA = 6;   // writing custom data

// The size of the buffer an old-style header hook is given.
constexpr LONG kOEMHookBufferSize = 1024;

// A session handle.
typedef DWORD OEMSESSION;

extern "C" {

// Opens a session: (devmode, caller's module instance, printer name, 0,
// reason). A non-zero handle; 0 refuses the operation.
typedef OEMSESSION (*OEM_BEGINSESSION)(DRIVERDEVMODE* dm, HINSTANCE caller, LPCWSTR printerName, DWORD reserved,
                                       DWORD reason);
// OEM_EndSession, OEM_EndDoc, OEM_AbortDoc, OEM_InitUIData: (devmode).
typedef BOOL (*OEM_DEVMODEPROC)(DRIVERDEVMODE* dm);
// (devmode, 0): 0 discards the configuration just loaded.
typedef BOOL (*OEM_GETCONFIG)(DRIVERDEVMODE* dm, DWORD reserved);
// (devmode, document name): only 1 (in the low 16 bits) lets the job print.
typedef DWORD (*OEM_STARTDOC)(DRIVERDEVMODE* dm, LPCWSTR docName);
// New-style header hooks OEM_PJLCustJobHeader, OEM_PDLCustJobHeader,
// OEM_PDLCustPageHeader, OEM_PJLCustJobFooter: (devmode, hook value,
// custom-data address). The hook sends its bytes through the driver's
// PDLDeviceWrite(devmode, bytes, length). The footer's non-zero result ends
// the job with the UEL command.
typedef LONG (*OEM_CUSTHEADER)(DRIVERDEVMODE* dm, DWORD hookValue, LPVOID custData);
// Old-style header hooks OEMPJLCustJobHeader, OEMPCLCustJobHeader,
// OEMPCLCustPageHeader, OEMPJLCustJobFooter: (devmode, buffer, 1024, hook
// value, custom-data address). Returns the bytes placed (at most the buffer
// size), 0 when done; a negative result writes nothing and asks to be
// called again.
typedef LONG (*OEM_OLDHEADER)(DRIVERDEVMODE* dm, LPBYTE buffer, LONG bufferSize, DWORD hookValue, LPVOID custData);
// The device writer of the "PlugIn:" library: appends bytes to the job.
typedef LONG (*PDL_DEVICEWRITE)(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length);

// (): bytes of plug-in data after the 484 driver bytes.
typedef DWORD (*OEM_GETCUSTDATASIZE)();
// (printer name, printer handle): bytes added to that.
typedef DWORD (*OEM_GETCUSTDATASIZEEX)(LPCWSTR printerName, HANDLE printer);
// OEM_InitCustData (devmode) and OEM_InitCustDataEx (devmode, module
// instance): defaults filled; 0 fails the default devmode.
typedef BOOL (*OEM_INITCUSTDATA)(DRIVERDEVMODE* dm);
typedef BOOL (*OEM_INITCUSTDATAEX)(DRIVERDEVMODE* dm, HINSTANCE caller);
// OEM_ReadCustData, OEM_WriteCustData: (devmode); result passed on.
typedef BOOL (*OEM_CUSTDATAPROC)(DRIVERDEVMODE* dm);
// OEM_UpdateCustData: (devmode, value); result passed on.
typedef BOOL (*OEM_UPDATECUSTDATA)(DRIVERDEVMODE* dm, DWORD value);
// (device name, 0, capability index in the low 16 bits, output, devmode,
// handled flag): when the plug-in sets the flag, its result is the answer.
typedef LONG (*OEM_DEVCAPS)(LPCWSTR deviceName, DWORD reserved, DWORD capability, LPVOID output,
                            DRIVERDEVMODE* dm, LPDWORD handled);
// (devmode, 0, printer name, 0, 0, 0): installation done.
typedef BOOL (*OEM_DEVINSTALL)(DRIVERDEVMODE* dm, DWORD reserved1, LPCWSTR printerName, DWORD reserved2,
                               DWORD reserved3, DWORD reserved4);
// (devmode, out page array, out count): `count` PROPSHEETPAGEW records
// (below), back to back at this build's size of the record, in one global
// memory block (its handle), freed by the caller; a non-zero result and
// count keep the session open.
typedef BOOL (*OEM_GETPROPERTYPAGES)(DRIVERDEVMODE* dm, HGLOBAL* pages, LPDWORD count);
// DrvDocumentPropertySheets, DrvDevicePropertySheets: (PROPSHEETUI_INFO,
// LPARAM), called for every sheet call when the plug-in has no
// OEM_GetPropertyPages.
typedef LONG (*OEM_PROPSHEETS)(LPVOID info, LPARAM param);
// (devmode, value): result passed on.
typedef DWORD (*OEM_BIDIGETPRINTERDATA)(DRIVERDEVMODE* dm, DWORD value);
// (devmode, cookie (0 first), out page, out tray id, out insertion kind,
// out count): one inserted page per call; the next cookie, 0 after the last.
typedef DWORD (*OEM_GETIPPINFO)(DRIVERDEVMODE* dm, DWORD cookie, LPDWORD page, LPDWORD trayId, LPDWORD kind,
                                LPDWORD count);
// Watermark parameters: OEM_GetWmarkParamsEx takes the devmode, the
// watermark index and twelve watermark arguments; OEM_GetWmarkParams the
// same without the sixth argument. The meanings are the watermark code's.
typedef LONG (*OEM_GETWMARKPARAMSEX)(DRIVERDEVMODE* dm, DWORD index, LPVOID a3, LPVOID a4, LPVOID a5, LPVOID a6,
                                     LPVOID a7, LPVOID a8, LPVOID a9, LPVOID a10, LPVOID a11, LPVOID a12, LPVOID a13,
                                     LPVOID a14);
typedef LONG (*OEM_GETWMARKPARAMS)(DRIVERDEVMODE* dm, DWORD index, LPVOID a3, LPVOID a4, LPVOID a5, LPVOID a7,
                                   LPVOID a8, LPVOID a9, LPVOID a10, LPVOID a11, LPVOID a12, LPVOID a13, LPVOID a14);

}  // extern "C"

// The property-sheet records of the common property-sheet UI: what it
// passes to the driver's DrvDocumentPropertySheets / DrvDevicePropertySheets
// (and the driver forwards to a plug-in's own), and the pages a plug-in
// hands the driver. They are in-process records at this build's sizes;
// cbSize / dwSize is always the record's sizeof.

// The common UI's callback: (property-sheet handle, CPSFUNC_*, lParam1,
// lParam2).
typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);
constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEW = 1;  // lParam1: the PROPSHEETPAGEW
constexpr UINT CPSFUNC_SET_RESULT = 9;          // lParam1: the sheet handle, lParam2: the result
constexpr UINT CPSFUNC_INSERT_PSUIPAGEW = 17;   // lParam1: insert handle, lParam2: INSERTPSUIPAGE_INFO

struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;  // PROPSHEETUI_REASON_*
    HANDLE hComPropSheet;
    LPVOID pfnComPropSheet;  // a PFNCOMPROPSHEET
    LPARAM lParamInit;  // the property header of the call
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
constexpr WORD PROPSHEETUI_REASON_INIT = 0;
constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

// The parameter of GET_INFO_HEADER.
struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;  // PSUIHDRF_*
    LPWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    ULONG_PTR IconID;
};
constexpr WORD PSUIHDRF_NOAPPLYNOW = 0x2;
constexpr WORD PSUIHDRF_PROPTITLE = 0x4;

// The parameter of SET_RESULT.
struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};

// lParam2 of CPSFUNC_INSERT_PSUIPAGEW.
struct INSERTPSUIPAGE_INFO {
    WORD cbSize;
    BYTE Type;  // PSUIPAGEINSERT_*
    BYTE Mode;  // INSPSUIPAGE_MODE_*
    ULONG_PTR dwData1;
    ULONG_PTR dwData2;
    ULONG_PTR dwData3;
};
constexpr BYTE PSUIPAGEINSERT_PROPSHEETPAGE = 3;
constexpr BYTE INSPSUIPAGE_MODE_LAST_CHILD = 3;

// A page's dialog procedure: (dialog, message, wParam, lParam); the
// messages are those of vnplat/dialog.h.
typedef LONG_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// One property page a plug-in offers.
struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPCWSTR pszTemplate;
    LPCWSTR pszIcon;
    LPCWSTR pszTitle;  // shown as the page's title
    DLGPROC pfnDlgProc;
    LPARAM lParam;  // the page's own value
    LPVOID pfnCallback;
    UINT* pcRefParent;
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
};
constexpr DWORD PSP_USETITLE = 0x8;

struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    LPVOID pdmIn;
    LPVOID pdmOut;
    DWORD cbOut;
    DWORD fMode;
};
// DOCUMENTPROPERTYHEADER fMode bits.
constexpr DWORD DM_UPDATE = 0x1;
constexpr DWORD DM_COPY = 0x2;
constexpr DWORD DM_PROMPT = 0x4;
constexpr DWORD DM_MODIFY = 0x8;
constexpr DWORD DM_USER_DEFAULT = 0x40;

struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
};
