// UTF-16 string functions, Windows-1252 and UTF-8 conversion, formatting and
// locale-independent number parsing.
#include "vnplat/strings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "vnplat/kernel.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes, which map
// to the same code point, as the system's table does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F equal their code point, so only that range needs the table: 0x80 gives
// U+20AC, while 0xE9 stays U+00E9.
char16_t AnsiToWide(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
    return c;
}

// -1 when the unit has no Windows-1252 byte.
int WideToAnsi(char16_t c) {
    // These units are their own byte. Units 0x80..0x9F are left to the search below, which finds
    // U+0081 at index 1 but has no entry for U+0080, so that one yields -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

// The ANSI and OEM default pages are both treated as Windows-1252, whatever the host's locale.
bool IsAnsiPage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_1252; }

// Takes a whole code point, with surrogates already resolved by the caller. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        // The i + 1 < n test comes before the look at the next unit, so a high surrogate at the
        // very end is not paired with something past the text. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character takes its place and the conversion goes on.
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The lead byte fixes the sequence length and its first bits, and each continuation byte adds six
// more. Malformed input is not reported to the caller: U+FFFD appears in the output instead. Zero
// bytes within n convert like any other.
std::u16string Utf8ToUtf16(const char* s, size_t n) {
    std::u16string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xF8 up, costs one
            // replacement character and one byte.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Must precede the continuation loop, which reads up to s[i + len - 1] without a bound of
        // its own.
        if (i + len > n) {
            out += u'\uFFFD';
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so the byte that broke the sequence is tried again as
            // a lead: E2 41 42 gives U+FFFD, then A and B.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Taking off 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600,
            // which splits into D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

// One formatter for both character widths. Out is bounded by cap (terminator
// included, cap > 0).
template <typename C>
class Sink {
public:
    Sink(C* dst, size_t cap) : dst_(dst), cap_(cap) {}
    void Put(C c) {
        // One place is held back for the terminator, so cap 4 stores three characters. Later ones
        // are dropped without an error, and the formatter still runs on through its arguments.
        if (n_ + 1 < cap_) dst_[n_++] = c;
    }
    // Returns the number of characters stored, not the length the whole text would have needed, so
    // a cut result cannot be told from the return value alone.
    int Finish() {
        dst_[n_] = 0;
        return static_cast<int>(n_);
    }

private:
    C* dst_;
    size_t cap_;
    size_t n_ = 0;
};

template <typename C>
int Format(C* dst, size_t cap, const C* fmt, va_list ap) {
    // Finish writes a terminator unconditionally, so a missing or zero-sized buffer has to be
    // turned away before the sink exists.
    if (!dst || cap == 0) return 0;
    Sink<C> out(dst, cap);
    if (!fmt) return out.Finish();
    for (const C* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false;
        // Flags may come in any order and repeat. Plus, space and # are accepted but have no
        // effect.
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero = true;
            else if (*p == '+' || *p == ' ' || *p == '#') continue;
            else break;
        }
        int width = 0;
        if (*p == '*') {
            // A starred width takes its int from the list before a starred precision and before
            // the value itself; this order must match what callers pass.
            width = va_arg(ap, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        // -1 means no precision was given, which differs from 0: "%.s" prints no characters, while
        // "%s" prints the whole string. A negative starred precision also counts as none.
        int prec = -1;
        if (*p == '.') {
            ++p;
            prec = 0;
            if (*p == '*') {
                prec = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
            }
        }
        int size = 0;  // 0 int, 1 long (32-bit here), 2 64-bit, -1 short
        if (*p == 'l') {
            ++p;
            if (*p == 'l') {
                size = 2;
                ++p;
            } else {
                // A long is 32 bits here, so this size reads the same int from the argument list
                // as no prefix does.
                size = 1;
            }
        } else if (*p == 'h') {
            size = -1;
            ++p;
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            size = 2;
            p += 3;
        } else if (*p == 'z') {
            // Size 3 stands for a pointer-sized value, read as ptrdiff_t or size_t below.
            size = 3;
            ++p;
        }
        C conv = *p;
        // The format ended inside a conversion. Leaving here matters because the loop's own ++p
        // would step over the terminator and read on.
        if (!conv) break;
        char num[32];
        int numLen = 0;
        bool neg = false;
        // Writes sign, padding and text for every conversion but %%. Spaces go before the sign and
        // zeros after it: -42 is "   -42" with %6d and "-00042" with %06d. A left flag overrides
        // the zero flag. Fetching characters by index lets callers convert each one as it is
        // written.
        auto emitPadded = [&](auto getc, int len, bool isNum) {
            int total = len + (neg ? 1 : 0);
            int padCount = width > total ? width - total : 0;
            if (!left && !(zero && isNum))
                for (int i = 0; i < padCount; ++i) out.Put(' ');
            if (neg) out.Put('-');
            if (!left && zero && isNum)
                for (int i = 0; i < padCount; ++i) out.Put('0');
            for (int i = 0; i < len; ++i) out.Put(getc(i));
            if (left)
                for (int i = 0; i < padCount; ++i) out.Put(' ');
        };
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v;
                if (conv == 'd' || conv == 'i') {
                    long long s;
                    if (size == 2) s = va_arg(ap, long long);
                    else if (size == 3) s = static_cast<long long>(va_arg(ap, ptrdiff_t));
                    else s = va_arg(ap, int);
                    // Variadic calls promote a short to int, so the value is read as int and cut
                    // back to 16 bits afterwards.
                    if (size == -1) s = static_cast<short>(s);
                    if (size == 0 || size == 1) s = static_cast<int32_t>(s);
                    neg = s < 0;
                    // The magnitude is formed in unsigned arithmetic because the most negative
                    // 64-bit value has no positive signed counterpart.
                    v = neg ? 0ull - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s);
                } else {
                    if (size == 2) v = va_arg(ap, unsigned long long);
                    else if (size == 3) v = va_arg(ap, size_t);
                    else v = va_arg(ap, unsigned int);
                    if (size == -1) v = static_cast<unsigned short>(v);
                }
                const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                unsigned base = (conv == 'x' || conv == 'X') ? 16 : 10;
                char rev[32];
                int r = 0;
                // Digits come out lowest first and are reversed below. The test at the end lets
                // zero still produce one digit. A precision then adds leading zeros, so 42 with
                // %.5u becomes 00042, up to 31 digits in all.
                do {
                    rev[r++] = digits[v % base];
                    v /= base;
                } while (v);
                while (r < prec && r < 31) rev[r++] = '0';
                for (int i = 0; i < r; ++i) num[numLen++] = rev[r - 1 - i];
                emitPadded([&](int i) { return static_cast<C>(num[i]); }, numLen, true);
                break;
            }
            case 'c': {
                int c = va_arg(ap, int);
                emitPadded([&](int) { return static_cast<C>(c); }, 1, false);
                break;
            }
            case 's':
            case 'S': {
                // 's' is the native width of the format, 'S' the other one.
                bool wide = (conv == 's') == (sizeof(C) == 2);
                if (size == 1 && sizeof(C) == 1) wide = true;  // %ls in ANSI forms
                if (size == -1) wide = false;                  // %hs
                if (wide) {
                    const char16_t* s = va_arg(ap, const char16_t*);
                    if (!s) s = u"(null)";
                    // The length is cut by the precision before padding is worked out, so "%5.3s"
                    // with "printer" gives two spaces and "pri".
                    int len = 0;
                    while (s[len] && (prec < 0 || len < prec)) ++len;
                    if constexpr (sizeof(C) == 2) {
                        emitPadded([&](int i) { return static_cast<C>(s[i]); }, len, false);
                    } else {
                        emitPadded(
                            [&](int i) {
                                // Each unit yields exactly one byte, with '?' for those
                                // Windows-1252 lacks, so the length measured in units also holds
                                // for the output.
                                int a = WideToAnsi(s[i]);
                                return static_cast<C>(a < 0 ? '?' : a);
                            },
                            len, false);
                    }
                } else {
                    const char* s = va_arg(ap, const char*);
                    if (!s) s = "(null)";
                    int len = 0;
                    while (s[len] && (prec < 0 || len < prec)) ++len;
                    emitPadded(
                        [&](int i) {
                            if constexpr (sizeof(C) == 2)
                                return static_cast<C>(AnsiToWide(static_cast<unsigned char>(s[i])));
                            else
                                return static_cast<C>(s[i]);
                        },
                        len, false);
                }
                break;
            }
            case '%':
                out.Put('%');
                break;
            default:
                // An unknown conversion prints just its letter and takes no value from the list:
                // %q gives q.
                out.Put(conv);
                break;
        }
    }
    return out.Finish();
}

// The end of a code-page conversion: with no room asked for (dstLen 0) the
// length the text needs, else the text copied into dst and its length; 0
// with ERROR_INSUFFICIENT_BUFFER when it does not fit.
template <class C>
int Deliver(const std::basic_string<C>& text, C* dst, int dstLen) {
    if (dstLen == 0) return static_cast<int>(text.size());
    // It is all or nothing: when the text does not fit, dst is left untouched.
    if (text.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added here. The result has one only if the converted source included it.
    std::memcpy(dst, text.data(), text.size() * sizeof(C));
    return static_cast<int>(text.size());
}

}  // namespace

extern "C" {

int lstrlenW(LPCWSTR s) {
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
    if (!dst) return nullptr;
    // A null source acts as an empty string, so dst still ends up terminated.
    if (!src) src = u"";
    LPWSTR d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

// max counts the terminator: with max 4, "abcdef" is copied as "abc". When max is zero or less,
// dst is not written at all.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || max <= 0) return dst;
    if (!src) src = u"";
    int i = 0;
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
    if (!dst) return nullptr;
    lstrcpyW(dst + lstrlenW(dst), src);
    return dst;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    if (!a) a = u"";
    if (!b) b = u"";
    while (*a && *a == *b) ++a, ++b;
    // The order is by UTF-16 unit value, not by any language's rules. If one string is a prefix of
    // the other, its terminator makes it the smaller.
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (;; ++a, ++b) {
        WCHAR x = vn::FoldUpper(*a), y = vn::FoldUpper(*b);
        if (x != y) return x < y ? -1 : 1;
        // Both units are equal at this point, so one zero means both strings have ended.
        if (!x) return 0;
    }
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        // Folding is done on the Windows-1252 characters rather than raw bytes, so 0xFF and 0x9F
        // compare equal: both arrive at U+0178.
        WCHAR x = vn::FoldUpper(AnsiToWide(static_cast<unsigned char>(*a)));
        WCHAR y = vn::FoldUpper(AnsiToWide(static_cast<unsigned char>(*b)));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    // A null dst is accepted only with dstLen 0, the call that asks for the length.
    if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes in the terminator, which is then converted and counted: "abc" with
    // -1 returns 4, with 3 returns 3.
    size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string w;
    if (IsAnsiPage(codePage)) {
        w.resize(n);
        for (size_t i = 0; i < n; ++i) w[i] = AnsiToWide(static_cast<unsigned char>(src[i]));
    } else if (codePage == CP_UTF8) {
        w = Utf8ToUtf16(src, n);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(w, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? static_cast<size_t>(lstrlenW(src)) + 1 : static_cast<size_t>(srcLen);
    std::string a;
    // Cleared up front, as only the ANSI branch can set it. The UTF-8 branch leaves it FALSE even
    // when it replaces a lone surrogate.
    if (usedDefault) *usedDefault = FALSE;
    if (IsAnsiPage(codePage)) {
        a.resize(n);
        // Only the first byte of the caller's default is used, which keeps one output byte for
        // each unit.
        char def = defaultChar ? *defaultChar : '?';
        for (size_t i = 0; i < n; ++i) {
            int c = WideToAnsi(src[i]);
            if (c < 0) {
                c = static_cast<unsigned char>(def);
                if (usedDefault) *usedDefault = TRUE;
            }
            a[i] = static_cast<char>(c);
        }
    } else if (codePage == CP_UTF8) {
        a = Utf16ToUtf8(src, n);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(a, dst, dstLen);
}

// These forms get no buffer size from the caller, so output stops at 1024 characters, terminator
// included. The caller's buffer must hold whatever the format can produce up to that limit.
int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list args) { return Format<char16_t>(dst, 1024, fmt, args); }
int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list args) { return Format<char>(dst, 1024, fmt, args); }
int VnVFormatW(LPWSTR dst, size_t count, LPCWSTR fmt, va_list args) { return Format<char16_t>(dst, count, fmt, args); }
int VnVFormatA(LPSTR dst, size_t count, LPCSTR fmt, va_list args) { return Format<char>(dst, count, fmt, args); }

int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintfW(dst, fmt, ap);
    va_end(ap);
    return n;
}

int wsprintfA(LPSTR dst, LPCSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintfA(dst, fmt, ap);
    va_end(ap);
    return n;
}

// For buffers of known size: count is in characters, not bytes, and includes the terminator.
// Longer output is cut to fit.
int VnFormatW(LPWSTR dst, size_t count, LPCWSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = VnVFormatW(dst, count, fmt, ap);
    va_end(ap);
    return n;
}

int VnFormatA(LPSTR dst, size_t count, LPCSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = VnVFormatA(dst, count, fmt, ap);
    va_end(ap);
    return n;
}

}  // extern "C"

namespace vn {

WCHAR FoldUpper(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
    // The Latin-1 small letters sit 32 above their capitals. 0xF7 is the division sign, and
    // folding it would make it equal to the multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
    // The capital of this letter lies outside Latin-1, so the fixed distance of 32 does not apply.
    if (c == 0xFF) return 0x178;
    return c;
}

std::u16string FromUtf8(const std::string& s) { return Utf8ToUtf16(s.data(), s.size()); }
std::string ToUtf8(const std::u16string& s) { return Utf16ToUtf8(s.data(), s.size()); }
// Unlike the overload above, this one stops at the first zero unit, and null gives an empty
// string.
std::string ToUtf8(LPCWSTR s) { return s ? Utf16ToUtf8(s, static_cast<size_t>(lstrlenW(s))) : std::string(); }

std::u16string FromAnsi(const std::string& s) {
    std::u16string w(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) w[i] = AnsiToWide(static_cast<unsigned char>(s[i]));
    return w;
}

std::string ToAnsi(const std::u16string& s) {
    std::string a(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        int c = WideToAnsi(s[i]);
        a[i] = static_cast<char>(c < 0 ? '?' : c);
    }
    return a;
}

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Saturates instead of wrapping. With no digits it returns 0 and sets end back to s, before any
// spaces or sign, which is how a caller tells "no number" from a real zero.
long long ParseLong(const char* s, const char** end) {
    const char* p = s;
    if (!p) {
        if (end) *end = s;
        return 0;
    }
    while (IsSpace(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (!IsDigit(*p)) {
        if (end) *end = s;
        return 0;
    }
    unsigned long long v = 0;
    // The negative range reaches one further than the positive, so the limit on the magnitude
    // depends on the sign.
    const unsigned long long limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    bool over = false;
    while (IsDigit(*p)) {
        unsigned d = static_cast<unsigned>(*p++ - '0');
        // Tests v * 10 + d <= limit without computing a product that could overflow. With the
        // positive limit and d = 8, v may be at most 922337203685477579. After an overflow the
        // digits are still consumed, so end lands behind the whole number.
        if (!over && v <= (limit - d) / 10) v = v * 10 + d;
        else over = true;
    }
    if (over) v = limit;
    if (end) *end = p;
    return neg ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
}

double ParseDouble(const char* s, const char** end) {
    // from_chars is locale-independent and correctly rounded, as strtod is in
    // the C locale.
    if (end) *end = s;
    if (!s) return 0;
    const char* p = s;
    while (IsSpace(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // from_chars takes a minus sign itself, so without this test "+-5" would be read as a number.
    if (*p == '+' || *p == '-') return 0;
    // from_chars needs an explicit end. Stopping at the first character that cannot belong to a
    // decimal number also keeps "inf" and "nan" from being accepted. The look back at stop[-1]
    // stays within the text because the first character is known not to be a sign.
    const char* stop = p;
    while (IsDigit(*stop) || *stop == '.' || *stop == 'e' || *stop == 'E' ||
           ((*stop == '+' || *stop == '-') && (stop[-1] == 'e' || stop[-1] == 'E')))
        ++stop;
    double v = 0;
    auto r = std::from_chars(p, stop, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: saturate as strtod does.
        const char* q = p;
        bool expNeg = false;
        while (q < r.ptr && *q != 'e' && *q != 'E') ++q;
        // The exponent's sign picks the side: "1e400" gives HUGE_VAL and "1e-400" gives 0.
        if (q < r.ptr && q + 1 < r.ptr && q[1] == '-') expNeg = true;
        v = expNeg ? 0.0 : HUGE_VAL;
    }
    // r.ptr can lie before stop: "1.2.3" ends after "1.2". On the earlier returns end keeps the
    // value s it was given at the start.
    if (end) *end = r.ptr;
    return neg ? -v : v;
}

// Parses in 64 bits and keeps the low 32, so "4294967297" gives 1.
int AtoI(const char* s) { return static_cast<int>(static_cast<int32_t>(ParseLong(s))); }
double AtoF(const char* s) { return ParseDouble(s); }

}  // namespace vn
