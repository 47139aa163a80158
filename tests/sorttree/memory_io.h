// An in-memory pair of sort files for the job tree, a recorder that writes
// them with the marker order of a real sorted job, and a compact dump of a
// tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "job/sorttree.h"

namespace vn::test {

struct MemoryIO : vn::job::SortIO {
    std::vector<std::pair<DWORD, DWORD>> tags;  // {type, offset}
    std::string data;
    std::string out;        // what was written to the printer
    bool cutLastRecord = false;  // a record cut short follows the last one
    int failCopyAfter = -1;      // copies allowed before one fails (-1: none fails)
    size_t next = 0;
    int copies = 0;
    bool badRange = false;  // a copy outside the data was asked for

    bool RewindTags() override;
    TagResult ReadTag(DWORD* type, DWORD* offset) override;
    uint64_t DataSize() override { return data.size(); }
    bool CopySection(DWORD offset, DWORD size) override;
    // Writes "<On>" for position n.
    bool WriteOrigin(DWORD offset, DWORD size, LONG position) override;
};

struct RecordPlan {
    int pages = 1;         // logical pages (sub-pages)
    int pagesPerSheet = 1;  // sub-pages per physical page
    bool duplex = false;
    bool comments = false;  // trace comments at the markers
    bool watermark = false;
};

// A recording as the job engine makes it. Each logical page k writes
// "(Sk" ... " bodyk)", each physical page q "[Hq]" (the plug-in's page
// header, before the markers), "{Pq}" and "{Fq}\f"; the job ends with
// "{DOCFTR}" and, after the last marker, "PJLFTR" and the UEL.
struct Recording {
    MemoryIO io;
    DWORD sheets = 0;      // sheet markers
    std::string identity;  // the playback in recorded order
};
Recording Record(const RecordPlan& plan);

// "Doc[T0+0 _ L[S[P[T0+4 SL[Sd[_ U[H4+16 T20+0]]] T20+4]]] T24+4]"
std::string Dump(vn::job::CTag* node);

// Numbers following a prefix in order of appearance, e.g. Tokens(out, "(S").
std::vector<int> Tokens(const std::string& text, const std::string& prefix);

}  // namespace vn::test
