// A reader of HP-GL/2 pen moves for tests, written from the language's
// format rather than from the driver's writers: PE (polyline encoded)
// numbers and flags, and a plotter model that follows the pen through the
// commands that move it, so tests check command sequences and vertices.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/pdl_tokens.h"

namespace vn::test {

// The numbers of PE data in base-64 form: digits least significant first,
// bytes 63..126 continue a number and 191..254 end it; the lowest bit of
// the value is the sign. ok is false for any other byte, an unfinished
// number or one too long for 64 bits.
struct PeNumbers {
    std::vector<int64_t> values;
    bool ok = true;
};
PeNumbers ReadPeNumbers(const std::string& data);

// A pen position after a move.
struct PenMove {
    int64_t x = 0;
    int64_t y = 0;
    bool down = true;
    bool operator==(const PenMove&) const = default;
};

// One HP-GL/2 command as the plotter sees it. PE: the absolute position
// after each pair. BZ: its three points. Other commands: no moves.
struct PlotStep {
    std::string name;
    std::string params;
    std::vector<PenMove> moves;
};

struct PlotTrace {
    std::vector<PlotStep> steps;
    std::vector<std::string> errors;  // empty when every PE command decodes
};

// Follows the pen through the HP-GL/2 tokens (others are skipped) from
// (0, 0). PE flags: "<" the next pair is a pen-up move, "=" it is
// absolute, ":" a pen number follows, ">" a fraction-bit count follows, "7"
// switches to 7-bit numbers (base 32: 63..94 continue, 95..126 end). A pair
// left without its second number, or a flag without its number, is an
// error. BZ moves the pen to its last point. PM0 takes the pen position as
// a subpolygon's first point; PM1 and PM2 return the pen to it, and after
// PM1 the next point reached is the next subpolygon's first point.
PlotTrace TracePlot(const std::vector<PdlToken>& tokens);

// The mnemonics of the steps, joined by spaces; with a filter, only those
// it holds.
std::string StepNames(const PlotTrace& trace, const std::set<std::string>& only = {});

// Every move of every step, in order.
std::vector<PenMove> AllMoves(const PlotTrace& trace);

}  // namespace vn::test
