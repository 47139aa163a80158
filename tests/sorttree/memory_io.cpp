/*
 * Stands in for the tag and data files when a job tree is read and played: records come from a
 * vector, sections from a string, and printer output collects in another string. Record builds
 * such a pair from a plan, together with the identity string, the output expected when nothing is
 * reordered. Data bytes go through Recorder::Put and markers through Mark, which takes each offset
 * from the data length at that moment. Dump and Tokens turn a tree and an output stream into
 * values that tests can compare.
 */
#include "memory_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vn::test {

using namespace vn::job;

// Only the read position goes back; out and copies keep their values, so a second playback appends
// to the first.
bool MemoryIO::RewindTags() {
    next = 0;
    return true;
}

SortIO::TagResult MemoryIO::ReadTag(DWORD* type, DWORD* offset) {
    if (next < tags.size()) {
        *type = tags[next].first;
        *offset = tags[next].second;
        ++next;
        return TAG_OK;
    }
    // The cut record is reported once the whole ones are used up, and again on every further call;
    // type and offset are left untouched.
    return cutLastRecord ? TAG_ERROR : TAG_EOF;
}

bool MemoryIO::CopySection(DWORD offset, DWORD size) {
    // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFFF plus size 2 would become
    // 1 and pass the check.
    if (uint64_t{offset} + size > data.size()) {
        badRange = true;
        return false;
    }
    // With failCopyAfter at 2 the first two copies pass and the third fails. A failed copy is not
    // counted, so later ones fail as well.
    if (failCopyAfter >= 0 && copies >= failCopyAfter) return false;
    ++copies;
    out.append(data, offset, size);
    return true;
}

bool MemoryIO::WriteOrigin(DWORD offset, DWORD size, LONG position) {
    // An origin section must hold at least the 28-byte record. Only its position is written out,
    // never its bytes.
    if (uint64_t{offset} + size > data.size() || size < 28) {
        badRange = true;
        return false;
    }
    out += "<O" + std::to_string(position) + ">";
    return true;
}

namespace {

struct Recorder {
    Recording& rec;
    bool comments;
    bool inOrigin = false;

    void Put(const std::string& s) {
        rec.io.data += s;
        // Origin bytes are left out of identity, since playback replaces them with the "<On>"
        // mark.
        if (!inOrigin) rec.identity += s;
    }
    void Mark(DWORD type) {
        DWORD p = static_cast<DWORD>(rec.io.data.size());
        if (type == TAG_END) {
            // The end marker's section starts after its comment.
            if (comments) Put("<end>");
            // Taken again after the comment: at 10 bytes, "<end>" moves the offset to 15, while a
            // sheet marker there keeps 10 and its comment lies in its own section.
            p = static_cast<DWORD>(rec.io.data.size());
            // Cleared only after the comment, so an "<end>" that closes an origin stays out of
            // identity with the rest of that section.
            inOrigin = false;
        } else {
            inOrigin = false;
            if (comments && type != TAG_ORIGIN) Put("<c" + std::to_string(type) + ">");
        }
        if (type == TAG_SHEET) ++rec.sheets;
        rec.io.tags.push_back({type, p});
    }
};

}  // namespace

Recording Record(const RecordPlan& plan) {
    Recording rec;
    Recorder r{rec, plan.comments};
    const int pps = plan.pagesPerSheet;
    r.Mark(TAG_JOB_HEADER);
    r.Mark(TAG_END);
    // Remembers the place in identity right behind the job header, where the watermark section is
    // put back at the end.
    const size_t watermarkAt = rec.identity.size();
    std::string watermarkSection;
    for (int k = 0; k < plan.pages; ++k) {
        const int q = k / pps;
        if (k % pps == 0) {
            r.Put("[H" + std::to_string(q) + "]");
            // In duplex two physical pages share a sheet, so only an even q opens one.
            if (!plan.duplex || q % 2 == 0) r.Mark(TAG_SHEET);
            r.Mark(TAG_PAGE_HEADER);
            r.Put("{P" + std::to_string(q) + "}");
            r.Mark(TAG_END);
        }
        r.Mark(TAG_SUBPAGE);
        r.Put("(S" + std::to_string(k));
        r.Mark(TAG_ORIGIN);
        // The registration of the sub-page's place on its sheet.
        const int firstOfSheet = plan.duplex ? (q / 2) * 2 * pps : q * pps;
        // Positions count from 1 on each sheet. Duplex with two per page, k = 5: q is 2, the sheet
        // starts at sub-page 4, and the mark is "<O2>".
        rec.identity += "<O" + std::to_string(k - firstOfSheet + 1) + ">";
        r.inOrigin = true;
        // The text with its letter and "!" is exactly 28 bytes, the least WriteOrigin accepts.
        r.Put(std::string("ORIGIN-RECORD-OF-28-BYTES-") + static_cast<char>('A' + k % 26) + "!");
        if (plan.comments) r.Put("<origin>");
        r.Mark(TAG_END);
        r.Put(" body" + std::to_string(k));
        if (plan.watermark && k == 0) {
            const size_t start = rec.identity.size();
            r.Mark(TAG_WATERMARK_HEADER);
            r.Put("[WMDL]");
            r.Mark(TAG_END);
            // The font download is played right after the job header.
            watermarkSection = rec.identity.substr(start);
            // Removed from identity only; the data keeps the section where it was recorded, inside
            // sub-page 0.
            rec.identity.resize(start);
            r.Put(" more");
        }
        r.Put(")");
        r.Mark(TAG_END);  // sub-page footer
        if (k % pps == pps - 1 || k == plan.pages - 1) {
            r.Mark(TAG_PAGE_FOOTER);
            r.Put("{F" + std::to_string(q) + "}\f");
            r.Mark(TAG_END);
            // A duplex job with an odd number of physical pages gets no end marker for its last
            // sheet: five pages two-up give q 0, 1 and 2, and q 2 is even.
            if (!plan.duplex || q % 2 == 1) r.Mark(TAG_END);
        }
    }
    if (plan.watermark) {
        r.Mark(TAG_WATERMARK_FOOTER);
        r.Put("[WMDEL]");
        r.Mark(TAG_END);
    }
    r.Mark(TAG_JOB_FOOTER);
    r.Put("{DOCFTR}");
    r.Mark(TAG_END);
    r.Put("PJLFTR\x1b%-12345X");
    // Without a watermark the section is empty and this changes nothing.
    rec.identity.insert(watermarkAt, watermarkSection);
    return rec;
}

// Writes a leaf as kind, offset and size, so "H4+16" starts at 4 and has 16 bytes, and a container
// as its name with its children in brackets. An empty slot is "_".
std::string Dump(CTag* node) {
    if (!node) return "_";
    if (!node->IsContainer()) {
        const char* kind = "T";
        if (dynamic_cast<CHdr*>(node)) kind = "H";
        if (dynamic_cast<COffset*>(node)) kind = "O";
        if (dynamic_cast<CWaterMark*>(node)) kind = "W";
        return kind + std::to_string(node->GetOffset()) + "+" + std::to_string(node->Size());
    }
    auto* box = static_cast<CContainerTag*>(node);
    std::string name = "C";
    if (dynamic_cast<CSortDoc*>(node)) name = "Doc";
    else if (dynamic_cast<CSheetList*>(node)) name = "L";
    else if (dynamic_cast<CSheet*>(node)) name = "S";
    else if (dynamic_cast<CPage*>(node)) name = "P";
    else if (dynamic_cast<CSideList*>(node)) name = "SL";
    else if (dynamic_cast<CSide*>(node)) name = "Sd";
    else if (dynamic_cast<CSubPage*>(node)) name = "U";
    // Starts from the count and grows to the last filled slot, so items beyond the count show too:
    // count 1 with only slot 2 filled prints three entries, two of them "_".
    DWORD shown = box->Count();
    for (DWORD i = 0; i < box->Capacity(); ++i)
        if (box->GetItem(i)) shown = std::max(shown, i + 1);
    std::string text = name + "[";
    for (DWORD i = 0; i < shown; ++i) {
        if (i) text += " ";
        CTag* child = box->GetItem(i);
        text += Dump(child);
        // Flags a child whose owner pointer does not lead back to the container holding it, as a
        // faulty move would leave it.
        if (child && child->GetOwner() != node) text += "!owner";
    }
    return text + "]";
}

std::vector<int> Tokens(const std::string& text, const std::string& prefix) {
    std::vector<int> found;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t i = at + prefix.size();
        // A prefix with no digit behind it is skipped, because std::stoi throws when it finds no
        // number.
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) continue;
        found.push_back(std::stoi(text.substr(i)));
    }
    return found;
}

}  // namespace vn::test
