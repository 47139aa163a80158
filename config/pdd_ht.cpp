// PDD halftone matrices: the "CustomDriverDither" keyword.
//
// *CustomDriverDither Name/Translation: rows columns
//  threshold threshold ...
//
// The numbers run on over the following lines until rows x columns
// thresholds are read; a number with the prefix "0x" is hexadecimal.
#include <cstring>

#include "config/pddint.h"
#include "vnplat/strings.h"

namespace {

int Fail(PDDContext* ctx, int position, int code = PDD_ERR_HALFTONE) {
    return PDD_HandleError(ctx, code, kModHalftone, position);
}

DWORD xlatehex(char c, bool* error) {
    if (c >= '0' && c <= '9') return static_cast<DWORD>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<DWORD>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<DWORD>(c - 'a' + 10);
    *error = true;
    return 0;
}

// One to eight hexadecimal digits and nothing else.
DWORD hextoi(const char* digits, bool* error) {
    size_t n = std::strlen(digits);
    if (n < 1 || n > 8) {
        *error = true;
        return 0;
    }
    DWORD v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 4) | xlatehex(digits[i], error);
    return v;
}

// A number of the matrix: hexadecimal after "0x" (either case), else decimal.
bool ReadNumber(const char* tok, long long* out) {
    if (tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
        bool error = false;
        DWORD v = hextoi(tok + 2, &error);
        if (error) return false;
        *out = v;
        return true;
    }
    *out = vn::ParseLong(tok);
    return true;
}

void FreeMatrix(PDDMatrix* m) {
    if (!m) return;
    PddFree(m->data);
    PddFree(m);
}

}  // namespace

int CustomDriverDither(PDDContext* ctx, PDDLine& line) {
    char* opt = TakeOption(line);
    if (!opt) return Fail(ctx, 1, PDD_ERR_SYNTAX);
    PDDOption* dither = GetOrAddListEntry(opt, ctx->drvDithers);
    if (!dither) return Fail(ctx, 2, PDD_ERR_MEMORY);

    char buffer[kLineCapacity];
    PDDLine cur = line;
    LONG rows = 0, columns = 0;
    PDDMatrix* m = nullptr;
    long long need = 0, got = 0;
    // An incomplete matrix is dropped: the dither stays, without a matrix.
    auto fail = [&](int position, int code = PDD_ERR_HALFTONE) {
        FreeMatrix(m);
        return Fail(ctx, position, code);
    };
    for (;;) {
        char* tok = cur.Split(kBlankSet);
        if (!tok) {
            if (_lgets(buffer, kLineCapacity, ctx->file) == 0) return fail(3);  // end of file inside the matrix
            ++ctx->line;
            if (buffer[0] == '*') return fail(4);  // a keyword line inside the matrix
            cur.pos = buffer;
            continue;
        }
        long long v = 0;
        if (!ReadNumber(tok, &v)) return fail(5);
        if (rows == 0 || columns == 0) {
            if (v == 0) continue;  // a zero count is not taken
            // A count sizes the allocation: refuse negative and oversized ones.
            if (v < 0 || v > kPddMaxHalftoneSide) return fail(6);
            if (rows == 0) {
                rows = static_cast<LONG>(v);
                continue;
            }
            columns = static_cast<LONG>(v);
            need = static_cast<long long>(rows) * columns;
            m = static_cast<PDDMatrix*>(PddAlloc(sizeof(PDDMatrix)));
            if (m) m->data = static_cast<BYTE*>(PddAlloc(static_cast<size_t>(need)));
            if (!m || !m->data) return fail(7, PDD_ERR_MEMORY);
            m->rows = rows;
            m->columns = columns;
            continue;
        }
        m->data[got++] = static_cast<BYTE>(v & 0xFF);
        if (got == need) break;
    }
    if (dither->extra) FreeMatrix(static_cast<PDDMatrix*>(dither->extra));
    dither->extra = m;
    return 0;
}
