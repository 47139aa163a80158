// The headless common property-sheet UI (see propsheet.h).
#include "host/propsheet.h"

#include "host/shown.h"

#include <map>
#include <mutex>

#include "vnplat/dialog.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace host {
namespace {

// Plays one driver property sheet from opening to closing without a window. RunPropertySheet
// registers a collector under a fresh handle and calls the driver's entry. During those calls the
// driver calls back into Callback, which looks the handle up and stores pages and results in that
// collector. The pages then get dialogs, the edits, and the apply or reset notifications sent by
// Notify. The map of open sheets is the only state shared between runs, and g_lock guards it. A
// sheet must be registered before INIT and stay registered until DESTROY has returned.
struct OpenPage {
    PROPSHEETPAGEW page;  // the driver's array is freed once the pages are added
    std::string title;
    HWND dialog = 0;
};

// The sheet the callback serves, by its property-sheet handle.
struct Collector {
    // Open dialogs may hold pointers into this vector, so it must not grow once the first page has
    // received WM_INITDIALOG.
    std::vector<OpenPage> pages;
    SheetRun* run;
};
std::mutex g_lock;
std::map<HANDLE, Collector*> g_open;

// A null title becomes an empty string, since a u16string cannot be built from a null pointer.
std::string Narrow(LPCWSTR s) { return s ? vn::ToUtf8(std::u16string(s)) : std::string(); }

void AddPage(Collector* c, const PROPSHEETPAGEW* page) {
    OpenPage p{};
    p.page = *page;
    p.title = Narrow(page->pszTitle);
    c->pages.push_back(p);
}

// The lock covers only the lookup, and an unknown handle gets 0. An added page is answered with
// the new page count, so the first gives 1 and 0 is left to mean failure.
LONG_PTR Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
    Collector* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_open.find(sheet);
        if (it != g_open.end()) c = it->second;
    }
    if (!c) return 0;
    switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
        if (!page) return 0;
        AddPage(c, page);
        c->run->calls.push_back("add " + c->pages.back().title);
        return static_cast<LONG_PTR>(c->pages.size());
    }
    case CPSFUNC_INSERT_PSUIPAGEW: {
        const auto* insert = reinterpret_cast<const INSERTPSUIPAGE_INFO*>(lParam2);
        if (!insert || insert->cbSize != sizeof *insert || insert->Type != PSUIPAGEINSERT_PROPSHEETPAGE ||
            !insert->dwData1)
            return 0;
        // Mode and handle are only recorded in the call log; the page goes to the end whatever
        // position they ask for.
        AddPage(c, reinterpret_cast<const PROPSHEETPAGEW*>(insert->dwData1));
        c->run->calls.push_back("insert " + c->pages.back().title + " type=" + std::to_string(insert->Type) +
                                " mode=" + std::to_string(insert->Mode) + " handle=" + std::to_string(lParam1));
        return static_cast<LONG_PTR>(c->pages.size());
    }
    case CPSFUNC_SET_RESULT:
        c->run->result = static_cast<ULONG_PTR>(lParam2);
        c->run->calls.push_back("result " + std::to_string(lParam2));
        return 1;
    default: return 0;
    }
}

std::string ItemText(HWND dialog, int id, bool name) {
    WCHAR buffer[512];
    if (name)
        VnDlgItemName(dialog, id, buffer, 512);
    else
        GetDlgItemTextW(dialog, id, buffer, 512);
    return Narrow(buffer);
}

LONG_PTR Notify(OpenPage& p, UINT code) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = p.dialog;
    n.hdr.code = code;
    // Presetting the answer clears the one from an earlier notification and makes a page that
    // ignores this one count as agreeing.
    SetWindowLongPtrW(p.dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
    p.page.pfnDlgProc(p.dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    return GetWindowLongPtrW(p.dialog, DWLP_MSGRESULT);
}

}  // namespace

bool RunPropertySheet(SheetEntry entry, LPARAM header, const std::vector<SheetEdit>& edits, bool ok,
                      SheetRun* run, const std::function<void()>& whileOpen) {
    *run = SheetRun{};
    Collector collector{{}, run};
    const HANDLE sheet = VnNewHandleNumber();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_open[sheet] = &collector;
    }
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = 0x100;
    info.hComPropSheet = sheet;
    info.pfnComPropSheet = reinterpret_cast<LPVOID>(&Callback);
    info.lParamInit = header;
    // Every reason gets the same info block, so what the driver stores in it during INIT is still
    // there for DESTROY.
    auto call = [&](WORD reason, LPARAM param) {
        info.Reason = reason;
        return entry(&info, param);
    };

    run->init = call(PROPSHEETUI_REASON_INIT, 0);
    if (run->init != 1) {
        std::lock_guard<std::mutex> lock(g_lock);
        // The collector lives on this stack frame, so its entry must leave the map before any
        // return.
        g_open.erase(sheet);
        return false;
    }
    PROPSHEETUI_INFO_HEADER head{};
    head.cbSize = sizeof head;
    run->header = call(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&head));
    run->title = Narrow(head.pTitle);
    run->headerFlags = head.Flags;

    // Each page gets its dialog and shows its items.
    for (OpenPage& p : collector.pages) {
        p.dialog = VnDlgCreate();
        SheetPage shown;
        shown.title = p.title;
        if (p.page.pfnDlgProc) p.page.pfnDlgProc(p.dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&p.page));
        const int n = VnDlgItemCount(p.dialog);
        for (int i = 0; i < n; ++i) {
            const int id = VnDlgItemId(p.dialog, i);
            const std::string name = ItemText(p.dialog, id, true);
            if (!name.empty()) shown.items.push_back({id, name, ItemText(p.dialog, id, false)});
        }
        run->pages.push_back(shown);
    }

    // The user's changes.
    for (const SheetEdit& e : edits) {
        const std::u16string name = vn::FromUtf8(e.name);
        OpenPage* target = nullptr;
        int id = -1;
        for (OpenPage& p : collector.pages) {
            if (!p.page.pfnDlgProc) continue;
            // Pages are searched in the order they were added, and the first one holding the name
            // takes the edit.
            id = VnDlgFindItem(p.dialog, name.c_str());
            if (id >= 0) {
                target = &p;
                break;
            }
        }
        if (!target) {
            std::string items;
            for (const SheetPage& page : run->pages)
                for (const SheetItem& item : page.items) items += (items.empty() ? "" : ", ") + host::Shown(item.name);
            run->error = "no setting named '" + host::Shown(e.name) + "'; the sheet's items are " +
                         (items.empty() ? std::string("none") : items);
            break;
        }
        const std::u16string value = vn::FromUtf8(e.value);
        SetDlgItemTextW(target->dialog, id, value.c_str());
        // Setting the text alone does not run the page's change handling here, so the message an
        // edit control would send follows. The id is in the low word and the code in the high: id
        // 5 with EN_CHANGE (0x300) gives 0x03000005.
        target->page.pfnDlgProc(target->dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), EN_CHANGE), 0);
    }

    if (whileOpen) whileOpen();

    // OK asks every page to apply; a page that refuses cancels the sheet.
    bool accepted = ok && run->error.empty();
    if (accepted) {
        // Asking stops at the first refusal. If the second of three pages refuses, the first has
        // already applied and the third is never asked, yet all three then get PSN_RESET.
        for (OpenPage& p : collector.pages) {
            if (!p.page.pfnDlgProc || Notify(p, PSN_APPLY) == PSNRET_NOERROR) continue;
            accepted = false;
            run->error = "page '" + host::Shown(p.title) + "' refused its values";
            break;
        }
    }
    if (!accepted)
        for (OpenPage& p : collector.pages)
            if (p.page.pfnDlgProc) Notify(p, PSN_RESET);
    run->accepted = accepted;

    SETRESULT_INFO result{};
    result.cbSize = sizeof result;
    result.hSetResult = sheet;
    result.Result = accepted ? 1 : 0;
    run->setResult = call(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&result));
    // The settings command reads this answer as whether the driver stored the settings, so it is
    // kept apart from `accepted`.
    run->destroy = call(PROPSHEETUI_REASON_DESTROY, 0);

    for (OpenPage& p : collector.pages) VnDlgDestroy(p.dialog);
    std::lock_guard<std::mutex> lock(g_lock);
    g_open.erase(sheet);
    return true;
}

}  // namespace host
