// The page loop of a print: each call of a page goes to its group's drawing
// code, a comment into the page's data.
#include "host/printdoc.h"

#include <cstdio>
#include <filesystem>
#include <new>

#include "host/doccalls.h"
#include "host/shown.h"

namespace vn::host {

bool PrintPages(DeviceContext& dc, Document& doc, const std::string& file, int* pages, std::string* failure,
                const std::function<std::string()>& refusedFirstPage) {
    *pages = 0;
    DocPage page;
    std::string unread;
    while (doc.NextPage(&page, &unread)) {
        ++*pages;
        // A refused page ends the document as an application does: the
        // document is ended (the driver closes its job), nothing more is
        // drawn.
        bool drawn = dc.StartPage();
        DrawState state(dc);
        state.file = file;
        state.folder = std::filesystem::path(file).parent_path().string();
        state.dpiX = static_cast<LONG>(dc.Caps().ulLogPixelsX);
        state.dpiY = static_cast<LONG>(dc.Caps().ulLogPixelsY);
        for (const DocCall& call : page.calls) {
            if (!drawn) break;
            // A comment goes into the page's data; the other calls are the
            // groups' own.
            if (call.name == "comment") {
                const std::string text = "\x1b%1BCO\"" + call.args[0] + "\"\x1b%0A";
                drawn = dc.Passthrough(text.data(), static_cast<unsigned short>(text.size()));
                continue;
            }
            const CallGroup* group = FindCallGroup(call.name);
            if (group == nullptr) continue;
            bool done = false;
            try {
                done = group->draw(state, call);
            } catch (const std::bad_alloc&) {
                // What the call needed did not fit in memory: it draws
                // nothing, and the document goes on.
                Warn(file, call.line, "not enough memory for '" + call.name + "'");
                continue;
            }
            if (!done) {
                if (!state.fatal.empty()) {
                    dc.EndDoc();
                    *failure = ::host::Shown(file) + ":" + std::to_string(call.line) + ": " + state.fatal;
                    return false;
                }
                Warn(file, call.line, "the printer driver refused '" + call.name + "'");
            }
        }
        if (!drawn || !dc.EndPage()) {
            std::string why = dc.Error();
            dc.EndDoc();
            if (*pages == 1 && refusedFirstPage) {
                std::string refused = refusedFirstPage();
                if (!refused.empty()) why = std::move(refused);
            }
            *failure = "printing failed at page " + std::to_string(*pages) + " (" + ::host::Shown(file) + ":" +
                       std::to_string(page.line) + "): " + why;
            return false;
        }
    }
    if (!unread.empty()) {
        // The script no longer reads as it did when it was checked: what
        // printed so far is not the document, so the job is not kept.
        dc.EndDoc();
        *failure = "printing failed after page " + std::to_string(*pages) + ": " + unread;
        return false;
    }
    if (!dc.EndDoc()) {
        *failure = std::to_string(*pages) + " page" + (*pages == 1 ? "" : "s") + " of " +
                   ::host::Shown(std::filesystem::path(file).filename().string()) + " did not print (" + dc.Error() +
                   ")";
        return false;
    }
    return true;
}

}  // namespace vn::host
