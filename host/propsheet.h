// The stand-in for the system's common property-sheet UI: it runs one
// property sheet of a printer driver headless. It calls the driver's sheet
// entry with a PROPSHEETUI_INFO and its reasons (INIT, GET_INFO_HEADER,
// SET_RESULT, DESTROY), collects the pages the driver adds through its
// callback, gives each page a headless dialog (vnplat/dialog.h) and plays
// the user: it sets named items, tells the page of each change, and presses
// OK or cancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/oemplugin.h"
#include "vnplat/types.h"

namespace host {

// A driver's DrvDocumentPropertySheets or DrvDevicePropertySheets.
using SheetEntry = LONG (*)(PROPSHEETUI_INFO*, LPARAM);

struct SheetItem {
    int id = 0;
    std::string name;
    std::string value;
};

struct SheetPage {
    std::string title;
    std::vector<SheetItem> items;  // as the page showed them, before any edit
};

// One change the user makes: the item of that name gets that text.
struct SheetEdit {
    std::string name;
    std::string value;
};

// What one sheet gave.
struct SheetRun {
    LONG init = 0, header = 0, setResult = 0, destroy = 0;  // the entry's answers
    std::string title;                                        // the header's title
    WORD headerFlags = 0;
    std::vector<SheetPage> pages;
    // The callback calls in order: "add TITLE", "insert TITLE type=T mode=M
    // handle=H", "result R".
    std::vector<std::string> calls;
    ULONG_PTR result = 0;  // reported through CPSFUNC_SET_RESULT
    bool accepted = false; // OK was pressed and every page took it
    // Why the sheet was cancelled instead of accepted: an unknown item
    // name, or the page that refused its values. Empty otherwise.
    std::string error;
};

// Runs one sheet: INIT, GET_INFO_HEADER, the pages' dialogs, the user's
// edits, then OK (when `ok` and every edit found its item) or cancel,
// SET_RESULT and DESTROY. `header` is the DOCUMENTPROPERTYHEADER or
// DEVICEPROPERTYHEADER the entry expects. `whileOpen`, when given, runs
// after the edits and before the sheet closes (what else happens while a
// user looks at the sheet). FALSE when INIT failed (then nothing else runs).
bool RunPropertySheet(SheetEntry entry, LPARAM header, const std::vector<SheetEdit>& edits, bool ok,
                      SheetRun* run, const std::function<void()>& whileOpen = {});

}  // namespace host
