// Headless dialogs: item lists behind dialog handles (see vnplat/dialog.h).
#include "vnplat/dialog.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// The id identifies an item within its dialog. Name and text are independent, and either stays
// empty until it is set.
struct Item {
    int id;
    std::u16string name;
    std::u16string text;
};

struct Dialog {
    // Kept in order of first use, which is the order that VnDlgItemId indexes. Items are not
    // removed one by one, so an index stays valid while the dialog lives.
    std::vector<Item> items;
    LONG_PTR msgResult = 0;

    Item* Find(int id) {
        for (Item& i : items)
            if (i.id == id) return &i;
        return nullptr;
    }
    // Adds the item when the id is new. That can move the vector's storage, so a reference from an
    // earlier call must not be kept.
    Item& Get(int id) {
        if (Item* i = Find(id)) return *i;
        items.push_back({id, {}, {}});
        return items.back();
    }
};

std::mutex g_lock;
std::map<HWND, Dialog> g_dialogs;

// Call with g_lock held; the pointer is good only until the lock is released, since VnDlgDestroy
// may erase the dialog.
Dialog* Lookup(HWND h) {
    auto it = g_dialogs.find(h);
    return it == g_dialogs.end() ? nullptr : &it->second;
}

// A null string is written as an empty one, so a missing item still leaves a terminated buffer.
// "Printer" with a max of 4 becomes "Pri" and returns 3.
UINT CopyOut(const std::u16string* s, LPWSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    const size_t n = s ? std::min(s->size(), static_cast<size_t>(max - 1)) : 0;
    if (n) s->copy(buffer, n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

}  // namespace

extern "C" {

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    if (!d || !text) return FALSE;
    // Setting a text creates the item if needed, so no separate step has to declare it; reading
    // never creates one.
    d->Get(id).text = text;
    return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    const Item* i = d ? d->Find(id) : nullptr;
    return CopyOut(i ? &i->text : nullptr, buffer, max);
}

LONG_PTR SetWindowLongPtrW(HWND dialog, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    // Only the message result slot exists. A return of 0 can mean a failure or a previous value of
    // 0.
    if (!d || index != DWLP_MSGRESULT) return 0;
    const LONG_PTR old = d->msgResult;
    d->msgResult = value;
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND dialog, int index) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    return d && index == DWLP_MSGRESULT ? d->msgResult : 0;
}

BOOL VnDlgNameItem(HWND dialog, int id, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    if (!d || !name || !name[0]) return FALSE;
    d->Get(id).name = name;
    return TRUE;
}

HWND VnDlgCreate() {
    const HWND h = VnNewHandleNumber();
    if (!h) return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    // Indexing the map creates the empty dialog.
    g_dialogs[h];
    return h;
}

BOOL VnDlgDestroy(HWND dialog) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_dialogs.erase(dialog) ? TRUE : FALSE;
}

int VnDlgItemCount(HWND dialog) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    // -1 tells an unknown dialog from one with no items, which gives 0.
    return d ? static_cast<int>(d->items.size()) : -1;
}

int VnDlgItemId(HWND dialog, int index) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    if (!d || index < 0 || static_cast<size_t>(index) >= d->items.size()) return -1;
    return d->items[static_cast<size_t>(index)].id;
}

UINT VnDlgItemName(HWND dialog, int id, LPWSTR buffer, int max) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    const Item* i = d ? d->Find(id) : nullptr;
    return CopyOut(i ? &i->name : nullptr, buffer, max);
}

int VnDlgFindItem(HWND dialog, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(g_lock);
    Dialog* d = Lookup(dialog);
    if (!d || !name) return -1;
    for (const Item& i : d->items)
        if (!i.name.empty() && lstrcmpiW(i.name.c_str(), name) == 0) return i.id;
    return -1;
}

}  // extern "C"
