// HP-GL/2 pen moves, decoded from the language's format.
#include "support/pe_decoder.h"

#include <cstdlib>

namespace vn::test {
namespace {

// Reads one number at `i` in base-64 (or base-32 with sevenBit) form.
bool ReadNumber(const std::string& s, size_t& i, bool sevenBit, int64_t* value) {
    // Collects the digits as an unsigned number whose lowest bit is the sign. In base 64 the value
    // 100 is stored as 200 = 3 * 64 + 8, so byte 71 (digit 8, more follow) and then byte 194
    // (digit 3, last) read back as 100; a first byte of 72 makes it -100.
    uint64_t u = 0;
    int shift = 0;
    const int bits = sevenBit ? 5 : 6;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i++]);
        uint64_t digit;
        bool last;
        if (sevenBit) {
            if (c >= 63 && c <= 94) digit = c - 63, last = false;
            else if (c >= 95 && c <= 126) digit = c - 95, last = true;
            else return false;
        } else {
            if (c >= 63 && c <= 126) digit = c - 63, last = false;
            else if (c >= 191 && c <= 254) digit = c - 191, last = true;
            else return false;
        }
        // Keeps the shift below 64, where shifting a 64-bit value is undefined. Shift 60 belongs
        // to the eleventh base-64 digit or the thirteenth base-32 digit.
        if (shift > 60) return false;
        u |= digit << shift;
        shift += bits;
        if (last) {
            // After the shift the magnitude fits in 63 bits, so neither the cast nor the negation
            // can overflow.
            const int64_t magnitude = static_cast<int64_t>(u >> 1);
            *value = (u & 1) ? -magnitude : magnitude;
            return true;
        }
    }
    return false;  // unfinished
}

// These bytes are all below 63, the lowest digit in either number form, so a flag can't be
// mistaken for part of a number.
bool IsFlag(char c) { return c == '<' || c == '=' || c == ':' || c == '>' || c == '7'; }

}  // namespace

// Stops at the first bad number but keeps the values read before it. PE flags are not understood
// here, so one in the data clears ok; empty data gives no values and stays ok.
PeNumbers ReadPeNumbers(const std::string& data) {
    PeNumbers r;
    size_t i = 0;
    while (i < data.size()) {
        int64_t v = 0;
        if (!ReadNumber(data, i, false, &v)) {
            r.ok = false;
            return r;
        }
        r.values.push_back(v);
    }
    return r;
}

PlotTrace TracePlot(const std::vector<PdlToken>& tokens) {
    PlotTrace trace;
    int64_t x = 0, y = 0;
    // Polygon mode: PM0 makes the pen position a subpolygon's first point;
    // PM1 and PM2 close the subpolygon, returning the pen there, and after
    // PM1 the next point given begins the next subpolygon.
    int64_t firstX = 0, firstY = 0;
    bool firstNext = false;
    auto moved = [&] {
        if (firstNext) firstX = x, firstY = y, firstNext = false;
    };
    for (const PdlToken& t : tokens) {
        if (t.kind != PdlKind::Hpgl) continue;
        PlotStep step;
        step.name = t.name;
        step.params = t.params;
        if (t.name == "PM") {
            if (t.params.empty() || t.params == "0") {
                firstX = x, firstY = y, firstNext = false;
            } else if (t.params == "1" || t.params == "2") {
                x = firstX, y = firstY;
                firstNext = t.params == "1";
            }
        } else if (t.name == "PE") {
            const std::string& s = t.params;
            // Flags seen before a pair wait here until the pair is read. The 7-bit switch instead
            // holds for the rest of this PE command and is off again at the next one.
            bool up = false, absolute = false, sevenBit = false;
            size_t i = 0;
            while (i < s.size()) {
                const char c = s[i];
                if (IsFlag(c)) {
                    ++i;
                    if (c == '<') up = true;
                    else if (c == '=') absolute = true;
                    else if (c == '7') sevenBit = true;
                    else {
                        // The number after ':' or '>' must be consumed, or its digits would be
                        // taken for a coordinate. Its value is dropped, so it does not scale or
                        // alter the moves that follow.
                        int64_t ignored;
                        if (!ReadNumber(s, i, sevenBit, &ignored)) {
                            trace.errors.push_back("PE flag without its number at " + std::to_string(t.offset));
                            break;
                        }
                    }
                    continue;
                }
                int64_t a, b;
                // Both numbers are read before the pen moves, so a broken pair leaves x and y as
                // they were, and the moves decoded earlier in the command are kept.
                if (!ReadNumber(s, i, sevenBit, &a) || i >= s.size() || IsFlag(s[i]) ||
                    !ReadNumber(s, i, sevenBit, &b)) {
                    trace.errors.push_back("PE pair cut short at " + std::to_string(t.offset));
                    break;
                }
                if (absolute) x = a, y = b;
                else x += a, y += b;
                moved();
                step.moves.push_back(PenMove{x, y, !up});
                // A pen-up or absolute flag covers one pair only. The next pair without flags
                // draws, relative to the new position.
                up = absolute = false;
            }
        } else if (t.name == "BZ") {
            std::vector<int64_t> v;
            const char* p = t.params.c_str();
            while (*p != 0) {
                char* end = nullptr;
                const long long n = std::strtoll(p, &end, 10);
                // strtoll converted nothing, so p stands on a separator; stepping over one byte
                // keeps the loop moving.
                if (end == p) {
                    ++p;
                    continue;
                }
                v.push_back(n);
                p = end;
            }
            // One curve is three points, so six numbers. Twelve numbers are two curves and give
            // six moves, all taken as absolute positions.
            if (v.size() % 6 != 0 || v.empty()) {
                trace.errors.push_back("BZ without whole curves at " + std::to_string(t.offset));
            } else {
                for (size_t k = 0; k < v.size(); k += 2) step.moves.push_back(PenMove{v[k], v[k + 1], true});
                x = v[v.size() - 2];
                y = v[v.size() - 1];
                moved();
            }
        }
        // Added even after an error, so there is one step for each HP-GL/2 token, in the same
        // order.
        trace.steps.push_back(std::move(step));
    }
    return trace;
}

std::string StepNames(const PlotTrace& trace, const std::set<std::string>& only) {
    std::string out;
    for (const PlotStep& s : trace.steps) {
        if (!only.empty() && only.count(s.name) == 0) continue;
        if (!out.empty()) out += ' ';
        out += s.name;
    }
    return out;
}

std::vector<PenMove> AllMoves(const PlotTrace& trace) {
    std::vector<PenMove> all;
    for (const PlotStep& s : trace.steps) all.insert(all.end(), s.moves.begin(), s.moves.end());
    return all;
}

}  // namespace vn::test
