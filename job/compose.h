// Page composition: what the job library writes around the graphics
// library's page data and when: the job and document headers once, the
// previous page's footer and this page's header at every page start, the
// sub-page header and footer of each logical page, and at the end of the
// document the last sheet's footer, the document footer and the job footer.
// The plug-in's header hooks are called at their places.
//
// In the rules, n is the pages per sheet (1 without N-up), d is 2 for a
// duplex selection (duplex field above 1) else 1, rem is the sub-page
// counter mod n and side is (sub-page counter / n) mod d.
#pragma once

#include "records/sink.h"
#include "vnplat/types.h"

struct _UMPDDATA;

// Composition flags of the job record.
constexpr BYTE COMP_HEADER_SENT = 0x01;
constexpr BYTE COMP_HEADER_DEFERRED = 0x02;
constexpr BYTE COMP_SUBPAGE_OPEN = 0x04;

namespace vn::job {

// At every page start: the job and document headers once, the previous
// page's footer and this page's header, written with a fresh command
// buffer. TRUE; FALSE only without a job record or devmode.
BOOL WriteHeaders(_UMPDDATA* job);
// PJL job header, then the plug-in's PJL job-header hook.
void WriteJobHeader(_UMPDDATA* job);
// PCL document header, then the plug-in's PCL job-header hook; sets the
// booklet flag for a duplex job in booklet mode 1 or 4.
void WriteDocHeader(_UMPDDATA* job);
// The page's physical-side header (when a new side begins) and its sub-page
// header.
void WritePageHeader(_UMPDDATA* job);
// The selection of a page without N-up from the devmode: orientation,
// duplex, paper, its select text, feed and size; tray and bin codes.
void DeterminePageSelection(_UMPDDATA* job, PaperSelInfo* sel);
void DetermineTraySelections(_UMPDDATA* job, PaperSelInfo* sel);
// Whether a page of this selection cannot share the current sheet: another
// tray, bin or paper, or a custom paper of another size.
BOOL ForcedPageEject(const _UMPDDATA* job, const PaperSelInfo* sel);
// The page header of a physical side unless one is out; deferred marks the
// side without writing page commands.
void SendPageHeader(_UMPDDATA* job, const PaperSelInfo* sel, BOOL deferred);
// The page type of the current insert entry.
void WritePageType(_UMPDDATA* job);
void WriteSubPageHeader(_UMPDDATA* job, BOOL blank);
void WriteSubPageFooter(_UMPDDATA* job, BOOL blank);
void WriteBlankSubPages(_UMPDDATA* job, LONG count);
// The page eject of the side whose header is out.
void SendPageFooter(_UMPDDATA* job);
// The open sub-page's footer and, at the end of a side, its page footer.
BOOL WritePageFooter(_UMPDDATA* job);
// The end of the last sheet (FinishLastSheet).
BOOL WriteJobCleanUp(_UMPDDATA* job);
BOOL WriteDocFooter(_UMPDDATA* job);
// The closing UEL when the plug-in's PJL job-footer hook asks for it.
BOOL WriteJobFooter(_UMPDDATA* job);

}  // namespace vn::job
