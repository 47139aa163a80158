// The eight built-in threshold matrices. Screen 2 (a plain 50 % threshold)
// and screen 7 (8 x 8) are fixed tables. The other six are made by one rule
// from what defines each of them: its first row, its period, the range of
// its thresholds and, for two of them, how many distinct thresholds it has.
//
// The rule: row 0 is the screen's first row. The cells of the other rows of
// one period are ranked in the order of a Bayer matrix of the period's size
// (a dispersed dot order) and the ranks are spread evenly over the screen's
// thresholds: over the whole range when the count of distinct values is
// free, else over a set of exactly that many levels made of the first row's
// values and values picked evenly from the rest of the range, both ends
// included. Rank 0 takes the lowest threshold and the last rank the
// highest, so both ends of the range are used. A period of 8 is repeated
// to fill 16 x 16.
#include <algorithm>
#include <array>
#include <vector>

#include "graphics/pcl/halftone.h"

namespace {

using Matrix = std::array<BYTE, 256>;

struct ScreenRule {
    int period;            // 8 or 16
    BYTE row0[16];         // the first row (period values)
    int low, high;         // range of the thresholds
    int levels;            // distinct thresholds, 0 when free
};

// Bayer index of cell (i, j) in a matrix of size n (a power of two).
int Bayer(int n, int i, int j) {
    if (n == 1) return 0;
    const int h = n / 2;
    static constexpr int kQuadrant[2][2] = {{0, 2}, {3, 1}};
    return 4 * Bayer(h, i % h, j % h) + kQuadrant[i / h][j / h];
}

Matrix Generate(const ScreenRule& r) {
    const int p = r.period;
    const int cells = p * (p - 1);  // rows 1 to p - 1 of one period

    // Rank of every cell below row 0 in Bayer order.
    std::vector<int> order(static_cast<size_t>(cells));
    for (int k = 0; k < cells; ++k) order[static_cast<size_t>(k)] = k;
    auto bayerOf = [&](int k) { return Bayer(p, 1 + k / p, k % p); };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return bayerOf(a) < bayerOf(b); });

    // The thresholds the ranks are spread over.
    std::vector<int> levels;
    if (r.levels > 0) {
        std::vector<int> first(r.row0, r.row0 + p);
        std::sort(first.begin(), first.end());
        first.erase(std::unique(first.begin(), first.end()), first.end());
        std::vector<int> rest;
        for (int v = r.low; v <= r.high; ++v)
            if (!std::binary_search(first.begin(), first.end(), v)) rest.push_back(v);
        const int picks = r.levels - static_cast<int>(first.size());
        levels = first;
        for (int k = 0; k < picks; ++k)
            levels.push_back(rest[static_cast<size_t>(k * (static_cast<int>(rest.size()) - 1) / (picks - 1))]);
        std::sort(levels.begin(), levels.end());
    }

    std::array<BYTE, 256> period{};
    for (int c = 0; c < p; ++c) period[static_cast<size_t>(c)] = r.row0[c];
    for (int rank = 0; rank < cells; ++rank) {
        const int k = order[static_cast<size_t>(rank)];
        int v;
        if (levels.empty()) {
            v = r.low + (rank * (r.high - r.low) + (cells - 1) / 2) / (cells - 1);
        } else {
            v = levels[static_cast<size_t>(rank * (static_cast<int>(levels.size()) - 1) / (cells - 1))];
        }
        period[static_cast<size_t>(p + k)] = static_cast<BYTE>(v);
    }

    Matrix m{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            m[static_cast<size_t>(16 * y + x)] = period[static_cast<size_t>(p * (y % p) + x % p)];
    return m;
}

constexpr ScreenRule kRules[] = {
    // 0: HP_Fine256
    {16, {112, 170, 158, 99, 71, 45, 51, 78, 109, 166, 155, 98, 70, 44, 49, 76}, 1, 254, 201},
    // 1: HP_HighCont256
    {8, {244, 216, 184, 140, 136, 180, 212, 240}, 1, 252, 0},
    // 2: MSU_None256 is a fixed table
    {0, {}, 0, 0, 0},
    // 3: MSU_Coarse256
    {8, {104, 88, 96, 120, 148, 164, 156, 132}, 1, 252, 0},
    // 4: MSU_Fine256
    {8, {64, 128, 96, 160, 72, 136, 104, 168}, 1, 252, 0},
    // 5: MSU_LineArt256
    {8, {88, 112, 64, 64, 96, 112, 64, 64}, 8, 128, 13},
    // 6: PS_Default256
    {8, {3, 131, 35, 163, 11, 139, 43, 171}, 3, 255, 0},
};

constexpr BYTE kDefault64[64] = {
    161, 177, 169, 129, 89,  73,  81,  113, 193, 249, 233, 145, 57,  9,   17,  105,
    201, 241, 225, 153, 49,  5,   25,  97,  185, 217, 209, 137, 65,  33,  41,  121,
    85,  69,  77,  109, 157, 173, 165, 125, 53,  5,   13,  101, 189, 237, 229, 141,
    45,  1,   21,  93,  197, 245, 221, 149, 61,  29,  37,  117, 181, 213, 205, 133,
};

struct BuiltIns {
    Matrix m[7];
    BuiltIns() {
        for (int id = 0; id < 7; ++id) {
            if (id == 2) {
                m[id].fill(129);
            } else {
                m[id] = Generate(kRules[id]);
            }
        }
    }
};

}  // namespace

const BYTE* HT_BuiltInThresholds(int id, LONG* width, LONG* height) {
    if (id < 0 || id >= HT_BUILTIN_COUNT) return nullptr;
    if (id == 7) {
        if (width) *width = 8;
        if (height) *height = 8;
        return kDefault64;
    }
    static const BuiltIns builtIns;
    if (width) *width = 16;
    if (height) *height = 16;
    return builtIns.m[id].data();
}
