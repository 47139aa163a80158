// The pages of a document script drawn on a device context whose document
// has started: what `varno print` does between StartDoc and EndDoc, shared
// with the fuzz target that prints scripts into memory.
#pragma once

#include <functional>
#include <string>

#include "host/gdihost.h"
#include "host/vdoc.h"

namespace vn::host {

// Draws each page of `doc`, read one page at a time (from the script `file`, whose folder holds
// the files it names) and ends the document. A call the driver refuses
// gives a warning on standard error naming the file and line, and the
// document goes on. false when the print failed: a call that must fail it,
// a refused page or a document the job did not take whole; `failure` then
// says what, in one line, the document having been ended. `pages` is the
// number of pages started. `refusedFirstPage`, when given, says why a
// first page that did not print was refused where the device context knows
// no more than that it failed (an empty answer keeps the context's own).
bool PrintPages(DeviceContext& dc, Document& doc, const std::string& file, int* pages, std::string* failure,
                const std::function<std::string()>& refusedFirstPage = {});

}  // namespace vn::host
