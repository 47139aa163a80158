// PDD reader: freeing the parse context and its lists.
#include "config/pddint.h"
#include "vnplat/memory.h"

namespace {

// Serves lists whose entries own nothing else. The next pointer is read before its entry is freed,
// and `def` is cleared together with `first` because it points to an entry of the same chain. A
// second call then finds an empty list and does nothing.
template <class E>
void FreeChain(PDDList<E>& list) {
    E* e = list.first;
    while (e) {
        E* next = e->next;
        PddFree(e);
        e = next;
    }
    list.first = list.def = nullptr;
    list.count = 0;
}

}  // namespace

void FreeItemList(PDDList<PDDOption>& list, bool matrices) {
    PDDOption* e = list.first;
    while (e) {
        PDDOption* next = e->next;
        if (e->extra) {
            // The threshold bytes go first, since their only pointer is inside the record freed
            // next.
            if (matrices) PddFree(static_cast<PDDMatrix*>(e->extra)->data);
            PddFree(e->extra);
        }
        PddFree(e);
        e = next;
    }
    list.first = list.def = nullptr;
    list.count = 0;
}

void PDD_FreeLists(PDDContext* ctx) {
    if (!ctx) return;
    FreeChain(ctx->res);
    FreeChain(ctx->papers);
    PDD_FreePaperIndex(ctx);
    FreeChain(ctx->env);
    FreeItemList(ctx->trays, false);
    FreeItemList(ctx->bins, false);
    FreeItemList(ctx->media, false);
    FreeItemList(ctx->fontMaps, false);
    FreeItemList(ctx->downloads, false);
    FreeItemList(ctx->drvDithers, true);
    FreeItemList(ctx->insCodes, false);
    // Only the PDDPagePixels record is freed. Its paper and resolution pointers are not followed,
    // so it does not matter that those lists are already gone.
    FreeItemList(ctx->pagePixels, false);
    FreeItemList(ctx->colorMaps, false);
    FreeItemList(ctx->prnDithers, false);
    FreeItemList(ctx->colorSpaces, false);
    ctx->custPaper = ctx->custAlias = nullptr;
}

int PDD_Shutdown(HGLOBAL hContext) {
    // Runs before the handle check, so the line reader is emptied even when there is no context.
    _end_lgets();
    if (!hContext) return 1;
    auto* ctx = static_cast<PDDContext*>(GlobalLock(hContext));
    if (!ctx) {
        PDD_HandleError(nullptr, PDD_ERR_MEMORY, kModRead2, 1);
        return 1;
    }
    PDD_FreeLists(ctx);
    PDD_FreeNotes(ctx);
    GlobalUnlock(hContext);
    GlobalFree(hContext);
    return 1;
}
