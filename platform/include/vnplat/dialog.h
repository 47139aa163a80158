// Headless dialogs: the stand-in for the dialog boxes of property pages.
//
// A dialog here is a handle with a list of items and no window. Each item
// has the numeric id its page gives it, a name the page gives it with
// VnDlgNameItem (the words a user would read beside the control, here the
// key by which a user names the item), and a text. A page creates and fills
// its items with SetDlgItemTextW and reads them with GetDlgItemTextW, as it
// would read edit controls. The party that plays the user (the host's
// property-sheet stand-in) finds items by name, changes their text and tells
// the page with WM_COMMAND.
#pragma once

#include "vnplat/types.h"

// Messages a page's dialog procedure receives.
constexpr UINT WM_NOTIFY = 0x004E;      // lParam: a PSHNOTIFY
constexpr UINT WM_INITDIALOG = 0x0110;  // lParam: the page's PROPSHEETPAGEW
constexpr UINT WM_COMMAND = 0x0111;     // wParam: MAKELONG(item id, EN_CHANGE)
// Notification code in the high word of WM_COMMAND's wParam: the user
// changed the item's text.
constexpr WORD EN_CHANGE = 0x0300;

struct NMHDR {
    HWND hwndFrom;
    ULONG_PTR idFrom;
    UINT code;
};
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
// Property-sheet notifications (NMHDR.code).
constexpr UINT PSN_APPLY = 0u - 202u;  // OK: apply the page's values
constexpr UINT PSN_RESET = 0u - 203u;  // cancel
// A page's answer to PSN_APPLY, set with SetWindowLongPtrW(DWLP_MSGRESULT).
constexpr LONG_PTR PSNRET_NOERROR = 0;
constexpr LONG_PTR PSNRET_INVALID = 1;
constexpr int DWLP_MSGRESULT = 0;

extern "C" {
// Sets the item's text, creating the item when the dialog has none of that
// id. FALSE for an unknown dialog or a NULL text.
VNPLAT_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// Copies the item's text into buffer (max characters with the terminator,
// cut to fit) and returns the characters copied; 0 for an unknown dialog or
// item (then buffer[0] is NUL when max > 0).
VNPLAT_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max);
// The dialog's message result (index DWLP_MSGRESULT, the only one kept):
// the previous value; 0 for an unknown dialog or index.
VNPLAT_API LONG_PTR SetWindowLongPtrW(HWND dialog, int index, LONG_PTR value);
VNPLAT_API LONG_PTR GetWindowLongPtrW(HWND dialog, int index);

// Gives the item its name, creating it (with an empty text) when missing.
// FALSE for an unknown dialog or a NULL or empty name.
VNPLAT_API BOOL VnDlgNameItem(HWND dialog, int id, LPCWSTR name);

// The user's side.
// A new empty dialog; 0 when handle numbers ran out.
VNPLAT_API HWND VnDlgCreate();
// Forgets the dialog and its items; FALSE for an unknown handle.
VNPLAT_API BOOL VnDlgDestroy(HWND dialog);
// Items in the order they were created; -1 for an unknown dialog.
VNPLAT_API int VnDlgItemCount(HWND dialog);
// The id of the index-th item, or -1.
VNPLAT_API int VnDlgItemId(HWND dialog, int index);
// The item's name as GetDlgItemTextW copies a text.
VNPLAT_API UINT VnDlgItemName(HWND dialog, int id, LPWSTR buffer, int max);
// The id of the first item of that name (compared ignoring case), or -1.
VNPLAT_API int VnDlgFindItem(HWND dialog, LPCWSTR name);
}
