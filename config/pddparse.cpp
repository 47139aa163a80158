// PDD keyword handlers, the keyword table, the defaults of a parse, the
// after-parse steps and "Include:".
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "config/pddint.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

// Turns the keyword lines of a PDD into settings and lists in the parse context. A sorted table
// leads from a keyword to its handler, which takes fields from the line in order, finds or adds
// the list entry, stores the value and passes definitions and defaults to the note functions. A
// field that is missing or wrong ends the handler through Fail with a position number. PDD_Include
// reads another file in the middle of this and then restores the reading place.
// PDD_SetDefaultValues belongs before the first line; after the last, PDD_CalcPapers must run
// before PDD_CheckAndFixPagePixels, which reads areas as origin and size.
const char* const Internal_HTNames[8] = {"VNO_Fine", "LJ_HighContrast", "MS_None",    "MS_Coarse",
                                         "MS_Fine",  "MS_LineArt",      "PS_Cluster", "VNO_Gray64"};
// Paired by index with Internal_InsDefaults, so both must change together: "SimplexFrontCover" is
// index 5 and starts with the code "11". InsertSheetCode also uses these names as its list of
// legal ones.
const char* const Internal_InsTypes[14] = {
    "NormalPage",          "BlankFrontCover",  "BlankBackCover",  "Blank",         "BlankFrontMagSort",
    "SimplexFrontCover",   "SimplexBackCover", "SimplexPrinted",  "SimplexFrontMagSort",
    "DuplexFrontCover",    "DuplexBackCover",  "DuplexPrinted",   "DuplexFrontMagSort", "BlankDummy"};
const char* const Internal_InsDefaults[14] = {"00", "01", "02", "03", "04", "11", "12",
                                              "13", "14", "21", "22", "23", "24", "E1"};

namespace {

const char* const LegalPageStacking[] = {"Normal", "Reverse"};
const char* const LegalStapleDirection[] = {"FromTop", "FromBottom"};
// The number of names is written out as 6 in DefaultFontMapping and FontMapping, so a longer list
// needs both calls changed.
const char* const LegalFontMappings[] = {"AutoMatchROM", "ForceHost", "ForceROM",
                                         "UserSub",      "Suppress",  "AutoMatchHost"};
const char* const LegalDownloadMethods[] = {"Outline", "Bitmap"};

struct LangRow {
    const char* name;
    BYTE nonEnglish;
    BYTE id;
};
// Sorted by case-insensitive name for a binary search.
const LangRow LangTable[13] = {
    {"Czech", 1, 5},     {"Danish", 1, 6},   {"Dutch", 1, 19},      {"English", 0, 9},  {"Finnish", 1, 11},
    {"French", 1, 12},   {"German", 1, 7},   {"Italian", 1, 16},    {"Norwegian", 1, 20},
    {"Portuguese", 1, 22}, {"Russian", 1, 25}, {"Spanish", 1, 10},  {"Swedish", 1, 29},
};

// The position tells which check in this module failed. Handlers return the result directly, so
// whatever PDD_HandleError gives back becomes the result of the line.
int Fail(PDDContext* ctx, int position, int code = PDD_ERR_SYNTAX) {
    return PDD_HandleError(ctx, code, kModParse, position);
}

// Value forms.
char* TakeWord(PDDLine& l) { return l.Split(kBlankSet); }
// Does not ask whether a colon really ended the text, as TakeOption does.
char* TakeToColon(PDDLine& l) { return l.Split(kColonSet); }
char* TakeRest(PDDLine& l) { return CleanupArgumentString(l.Split(kLineEndSet)); }
char* TakeQuoted(PDDLine& l) { return l.Split(kQuoteSet); }
// The text before the opening quote (at least one character), then the text
// inside the quotes.
char* TakeQuotedAfterSkip(PDDLine& l) {
    if (!l.Split(kQuoteSet)) return nullptr;
    return l.Split(kQuoteSet);
}

bool IsTrue(const char* w) { return lstrcmpiA(w, "True") == 0; }
bool Is(const char* w, const char* v) { return lstrcmpiA(w, v) == 0; }

// A length in points as 1/720 inch, truncated. Values beyond kPddMaxLength
// (and anything that is no finite number) are refused.
bool ParseLength(const char* s, LONG* out) {
    // Lets ParseLengths hand over the result of Split unchecked: a text with too few numbers ends
    // here as a failure.
    if (!s) return false;
    // A point is 1/72 inch, so ten units make one point: "72.5" is stored as 725.
    double v = vn::AtoF(s) * 10.0;
    // Written as a negated <= so that a NaN, for which every comparison is false, is refused as
    // well. A plain > would let it through to the cast, whose result is undefined for a value that
    // does not fit.
    if (!(std::fabs(v) <= static_cast<double>(kPddMaxLength))) return false;
    *out = static_cast<LONG>(v);
    return true;
}

// n lengths split by blanks from a text.
bool ParseLengths(char* text, LONG* out, int n) {
    PDDLine sub{text};
    // Texts behind the nth are ignored. A failure leaves the earlier numbers already written to
    // out, which is why the handlers parse into a local array and copy only after success.
    for (int i = 0; i < n; ++i)
        if (!ParseLength(sub.Split(kBlankSet), &out[i])) return false;
    return true;
}

LONG ClampToLong(long long v) {
    if (v > 0x7FFFFFFFLL) return 0x7FFFFFFF;
    // The lowest 32-bit value is spelled as a sum because its positive counterpart does not fit
    // the type.
    if (v < -0x7FFFFFFFLL - 1) return -0x7FFFFFFF - 1;
    return static_cast<LONG>(v);
}

// Pixels of an imageable length at a resolution: length x dpi / 720.
LONG Pixels(LONG length, LONG dpi) {
    // Widened before the multiplication, as length times dpi can pass 32 bits. A width of 6120
    // (8.5 inches) at 600 dpi gives 6120 x 600 / 720 = 5100 pixels.
    return ClampToLong(static_cast<long long>(length) * static_cast<long long>(dpi) / 720);
}

// x and y dots per inch read from a resolution name: "600dpi" gives 600 by
// 600, "600x1200dpi" gives 600 by 1200. False when the name gives no whole
// number from 1 to kPddMaxDpi for either (the entry then keeps 0 for it), so
// that a number too large for its field is an error here rather than a
// wrapped resolution later.
bool ReadResolution(PDDResolution* r) {
    char name[kPddTextMax + 1];
    TextToCStr(r->name, name);
    // Whichever letter comes first decides the form. In "600x1200dpi" it is the x, so y is read
    // behind it; in "600dpi" it is the d, so y repeats x. A name with neither letter returns
    // before the fields are touched.
    char* p = std::strpbrk(name, "dx");
    if (!p) return false;
    const long long x = vn::ParseLong(name);
    const long long y = *p == 'd' ? x : vn::ParseLong(p + 1);
    const bool xOk = x >= 1 && x <= kPddMaxDpi, yOk = y >= 1 && y <= kPddMaxDpi;
    // The two directions are judged apart: "600x0dpi" keeps 600 for x, stores 0 for y and returns
    // false. Pixels then gives 0 for the direction without a number.
    r->xres = xOk ? static_cast<LONG>(x) : 0;
    r->yres = yOk ? static_cast<LONG>(y) : 0;
    return xOk && yOk;
}

// A value text that selects by number (a page-size, tray or bin code) must
// fit the whole number it is read as; a text that is not a number is left to
// the printer.
bool FitsItsNumber(const char* text) {
    // A missing text passes, as there is nothing to overflow; so does a word such as "Auto", which
    // has no digit behind its optional sign.
    if (!text) return true;
    while (*text == ' ' || *text == '\t') ++text;
    const char* digits = text + (*text == '-' || *text == '+');
    if (*digits < '0' || *digits > '9') return true;
    while (*digits == '0') ++digits;
    size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9') ++n;
    // Leading zeros were skipped before counting, so "000000000015" counts as two digits and
    // passes. More than ten digits cannot fit 32 bits and are refused without being converted.
    if (n > 10) return false;
    const long long v = vn::ParseLong(text);
    // Ten digits can still be too many: 3000000000 is refused here, while 2147483647 passes.
    return v >= -0x7FFFFFFFLL - 1 && v <= 0x7FFFFFFFLL;
}

// The imageable area of a paper lies on the paper: 0 <= left < right <=
// width and 0 <= bottom < top <= length. An area given for landscape may be
// written in either page's coordinates, so it passes when it lies on the
// paper either way. True while the size is unknown.
bool AreaOnPaper(const PDDPaper* p, const LONG* area, bool land, bool given) {
    // PaperDimension checks again once the size is known, so an area that comes before its paper's
    // size is not lost from the check.
    if (!given || p->width == 0 || p->length == 0) return true;
    auto fits = [&](LONG w, LONG h) {
        return area[0] >= 0 && area[1] >= 0 && area[0] < area[2] && area[1] < area[3] && area[2] <= w &&
               area[3] <= h;
    };
    const LONG w = static_cast<LONG>(p->width), h = static_cast<LONG>(p->length);
    // On a paper of 6120 by 7920 the landscape area 180, 180, 7740, 5940 fails the first test,
    // because 7740 exceeds the width. It passes the second, where width and length are exchanged.
    return fits(w, h) || (land && fits(h, w));
}

// The first backslash-n pair becomes a line feed and ends the text.
void convertlf(PDDText& t) {
    // Both characters of the pair must lie within len, hence the bound i + 1.
    for (int i = 0; i + 1 < t.len; ++i) {
        if (t.text[i] == '\\' && t.text[i + 1] == 'n') {
            t.text[i] = '\n';
            // Everything behind the line feed is cleared, not only cut off by the new length. A
            // text of A, B, backslash, n, C, D ends as A, B and a line feed with a length of 3.
            std::memset(t.text + i + 1, 0, sizeof t.text - (i + 1));
            t.len = static_cast<WORD>(i + 1);
            return;
        }
    }
}

// Compared exactly, so "longedge" is unknown and gives -1. PaperFeed stores that value and sends a
// notice for it.
LONG GetPaperFeed(const char* word) {
    if (std::strcmp(word, "LongEdge") == 0) return 1;
    if (std::strcmp(word, "ShortEdge") == 0) return 0;
    return -1;
}

const LangRow* FindLangVers(const char* name) {
    // 12 is the last index of the 13 rows, so it must follow any change to the table. The rows
    // must also stay in the order lstrcmpiA sees, or the search steps to the wrong side.
    int lo = 0, hi = 12;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = lstrcmpiA(name, LangTable[mid].name);
        if (r == 0) return &LangTable[mid];
        if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// Refuses an empty text and any sign, so PagePixels cannot get a negative count from a text that
// passes.
bool AllDigits(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The bin-flag record of a bin, made on first use.
PDDBinFlags* BinFlags(PDDOption* bin) {
    // PageStackOrder and StapleDirection share this record, so an existing one is kept with its
    // flags. Both or their bit into it without setting it first, so it has to start zeroed. The
    // result is null when the allocation fails.
    if (!bin->extra) bin->extra = PddAlloc(sizeof(PDDBinFlags));
    return static_cast<PDDBinFlags*>(bin->extra);
}

// Must follow any change of the custom size or margins, since the area is derived from both. A
// default size of 6120 by 7920 with margins of 180 on all sides gives 180, 180, 5940, 7740, stored
// for both orientations.
void CalcCustomImageableArea(PDDContext* ctx, PDDPaper* p) {
    if (!p) return;
    LONG area[4] = {ctx->custLeft, ctx->custTop, ctx->custDefW - ctx->custRight, ctx->custDefL - ctx->custBottom};
    std::memcpy(p->port, area, sizeof area);
    std::memcpy(p->land, area, sizeof area);
}

// Page-pixel record of a paper and resolution: found, or appended to the list
// under the name of the paper followed by the name of the resolution.
PDDPagePixels* AddPagePixelRecord(PDDContext* ctx, PDDPaper* paper, PDDResolution* res) {
    PDDOption* last = nullptr;
    for (PDDOption* e = ctx->pagePixels.first; e; e = e->next) {
        auto* rec = static_cast<PDDPagePixels*>(e->extra);
        // Matched by the entries themselves, not by the joined name, so one paper and resolution
        // never get a second record here.
        if (rec && rec->paper == paper && rec->res == res) return rec;
        last = e;
    }
    auto* e = static_cast<PDDOption*>(PddAlloc(sizeof(PDDOption)));
    auto* rec = static_cast<PDDPagePixels*>(PddAlloc(sizeof(PDDPagePixels)));
    if (!e || !rec) {
        PddFree(e);
        PddFree(rec);
        return nullptr;
    }
    // MakePixName: paper name then resolution name.
    char name[2 * kPddTextMax + 1];
    TextToCStr(paper->name, name);
    // The second copy begins on the terminator of the first, so "A4" and "600dpi" join to
    // "A4600dpi". The buffer has room for two full texts and one terminator.
    TextToCStr(res->name, name + paper->name.len);
    txtcpy(e->name, name);
    rec->paper = paper;
    rec->res = res;
    e->extra = rec;
    // Linked only when completely filled, so a failed allocation above leaves the list as it was.
    // The loop has already found the tail.
    if (last) last->next = e;
    else ctx->pagePixels.first = e;
    ++ctx->pagePixels.count;
    return rec;
}

// Orientation 0, a name without suffix, sets both pairs and exchanges them for landscape: 4800 by
// 6300 also stores 6300 by 4800. With 1 just the portrait pair is set, otherwise just the
// landscape pair. The pair left at 0 is filled in later by PDD_CheckAndFixPagePixels.
bool AddPagePixels(PDDContext* ctx, PDDResolution* res, PDDPaper* paper, int orientation, LONG a, LONG b) {
    PDDPagePixels* rec = AddPagePixelRecord(ctx, paper, res);
    if (!rec) return false;
    if (orientation == 0) {
        rec->portX = a;
        rec->portY = b;
        rec->landX = b;
        rec->landY = a;
    } else if (orientation == 1) {
        rec->portX = a;
        rec->portY = b;
    } else {
        rec->landX = a;
        rec->landY = b;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

// A True-or-False word other than those two is read as False.
void NoteTrueOrFalse(PDDContext* ctx, const char* w) {
    if (!IsTrue(w) && !Is(w, "False")) PDD_NoteForm(ctx, w, "read as False");
}

// A number read with atoi: anything else than a whole number is read as
// what atoi makes of it.
void NoteNumber(PDDContext* ctx, const char* w, const char* verb) {
    if (!w || IsWholeNumber(w)) return;
    // The verb opens the message: for the bin code "3a" it reads "sent as bin 3".
    const std::string outcome = std::string(verb) + " " + std::to_string(vn::AtoI(w));
    PDD_NoteForm(ctx, w, outcome.c_str());
}

// This text is what PDD_NoteDefinition compares, so "72" and "72.0", both stored as 720, do not
// count as different values.
std::string Lengths(const LONG* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// Bit and position are template arguments so that each table row gets its own function with the
// plain handler signature. A word other than True clears the bit, which also switches off one that
// PDD_SetDefaultValues turned on.
template <DWORD Bit, int Pos>
int TrueFlag(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, Pos);
    NoteTrueOrFalse(ctx, w);
    if (IsTrue(w)) ctx->flags |= Bit;
    else ctx->flags &= ~Bit;
    return 0;
}

// "ScalingDevice:" and "TranslationDevice:": "Driver", compared exactly.
template <DWORD Bit, int Pos>
int DriverFlag(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, Pos);
    // The comparison is exact, so "driver" in small letters clears the bit and is told as read as
    // Printer.
    if (std::strcmp(w, "Driver") != 0 && std::strcmp(w, "Printer") != 0) PDD_NoteForm(ctx, w, "read as Printer");
    if (std::strcmp(w, "Driver") == 0) ctx->flags |= Bit;
    else ctx->flags &= ~Bit;
    return 0;
}

// "FillTraps:", "StrokeTraps:", "RasterRotation:".
template <DWORD Bit, int Pos>
int TrapsFlag(PDDContext* ctx, PDDLine& l) {
    char* w = CleanupArgumentString(TakeWord(l));
    if (!w) return Fail(ctx, Pos);
    // Both legal words turn on PDDF_LOADBALANCE; they differ only in Bit. Another word is an error
    // and leaves the flags alone, unlike in DriverFlag. As Pos + 1 is used too, the table numbers
    // these rows two apart: 170, 172, 174.
    if (Is(w, "Driver")) ctx->flags |= Bit | PDDF_LOADBALANCE;
    else if (Is(w, "Printer")) ctx->flags = (ctx->flags | PDDF_LOADBALANCE) & ~Bit;
    else return Fail(ctx, Pos + 1);
    return 0;
}

int ADSRenderer(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 1);
    txtcpy(ctx->renderer, w);
    return 0;
}

int ColorDevice(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 2);
    NoteTrueOrFalse(ctx, w);
    ctx->colorDevice = IsTrue(w) ? 3 : 1;
    return 0;
}

// "ColorMap", "ColorSpace", "PrinterDither": option, rest as the value.
int OptionWithRest(PDDContext* ctx, PDDLine& l, PDDList<PDDOption>& list, bool cleanOption, const char* keyword,
                   int pos) {
    // Uses pos for a missing option, pos + 1 for memory and pos + 2 for a missing value, which is
    // why the three callers pass 3, 6 and 9.
    char* opt = TakeOption(l);
    if (cleanOption) opt = CleanupArgumentString(opt);
    if (!opt) return Fail(ctx, pos);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    PDDOption* e = GetOrAddListEntry(opt, list);
    if (!e) return Fail(ctx, pos + 1, PDD_ERR_MEMORY);
    char* rest = TakeRest(l);
    // The entry is in the list by now, so a line without a value is an error but still leaves its
    // name there.
    if (!rest) return Fail(ctx, pos + 2);
    txtcpy(e->value, rest);
    PDD_NoteDefinition(ctx, e, keyword, e->name, trans, rest);
    return 0;
}

int ColorMap(PDDContext* ctx, PDDLine& l) { return OptionWithRest(ctx, l, ctx->colorMaps, true, "ColorMap", 3); }
int ColorSpace(PDDContext* ctx, PDDLine& l) {
    return OptionWithRest(ctx, l, ctx->colorSpaces, true, "ColorSpace", 6);
}
int PrinterDither(PDDContext* ctx, PDDLine& l) {
    return OptionWithRest(ctx, l, ctx->prnDithers, false, "PrinterDither", 9);
}

int CustomPageAlias(PDDContext* ctx, PDDLine& l) {
    char* name = StripTrailingSpaces(TakeToColon(l));
    if (!name) return Fail(ctx, 12);
    int err = 0;
    // Looks the paper up without adding it, so the paper must be known from an earlier line.
    PDDPaper* p = FindPaperEntry(ctx, name, nullptr, &err);
    if (!p) return Fail(ctx, 13);
    ctx->custAlias = p;
    return 0;
}

int CustomPageMargins(PDDContext* ctx, PDDLine& l) {
    char* rest = TakeRest(l);
    // CustomPageSize sets custPaper, so it has to come before the margins.
    if (!ctx->custPaper) return Fail(ctx, 14);
    // Parsed into a local array first: if the fourth number is bad, the margins read earlier stay
    // in force.
    LONG m[4];
    if (!rest || !ParseLengths(rest, m, 4)) return Fail(ctx, 15);
    ctx->custLeft = m[0];
    ctx->custTop = m[1];
    ctx->custRight = m[2];
    ctx->custBottom = m[3];
    CalcCustomImageableArea(ctx, ctx->custPaper);
    return 0;
}

int CustomPageSize(PDDContext* ctx, PDDLine& l) {
    char* opt = CleanupArgumentString(TakeOption(l));
    if (!opt) return Fail(ctx, 16);
    int err = 0;
    PDDPaper* p = GetOrAddPaperEntry(ctx, opt, nullptr, &err);
    if (!p) return Fail(ctx, 17, err);
    char* rest = TakeRest(l);
    LONG v[4];
    if (!rest || !ParseLengths(rest, v, 4)) return Fail(ctx, 18);
    // Set only after all four lengths were read, so a bad line does not open the way for
    // CustomPageMargins and DefaultCustomPageSize.
    ctx->custPaper = p;
    ctx->custMinW = v[0];
    ctx->custMinL = v[1];
    ctx->custMaxW = v[2];
    ctx->custMaxL = v[3];
    // The minimum size serves until a default is known. When CustomPageSize is repeated after a
    // DefaultCustomPageSize line, the default already read wins over the new minimum.
    p->width = static_cast<DWORD>(ctx->haveDefaultCustom ? ctx->custDefW : v[0]);
    p->length = static_cast<DWORD>(ctx->haveDefaultCustom ? ctx->custDefL : v[1]);
    CalcCustomImageableArea(ctx, p);
    return 0;
}

int DefaultCustomPageSize(PDDContext* ctx, PDDLine& l) {
    char* rest = TakeRest(l);
    // Like the margins, a default size needs an earlier CustomPageSize to apply to.
    if (!ctx->custPaper) return Fail(ctx, 19);
    LONG v[2];
    if (!rest || !ParseLengths(rest, v, 2)) return Fail(ctx, 20);
    ctx->custDefW = v[0];
    ctx->custDefL = v[1];
    // From here on a repeated CustomPageSize keeps this size instead of falling back to its
    // minimum.
    ctx->haveDefaultCustom = true;
    ctx->custPaper->width = static_cast<DWORD>(v[0]);
    ctx->custPaper->length = static_cast<DWORD>(v[1]);
    CalcCustomImageableArea(ctx, ctx->custPaper);
    return 0;
}

// "DefaultColorMap:", "DefaultColorSpace:": adds and makes the default.
int DefaultCleanOption(PDDContext* ctx, PDDLine& l, PDDList<PDDOption>& list, const char* defining, int pos) {
    char* name = CleanupArgumentString(TakeToColon(l));
    if (!name) return Fail(ctx, pos);
    // Adding the entry lets the default stand ahead of its definition, as a later ColorMap or
    // ColorSpace line fills the same entry. If none comes, PDD_NoteEnd reports the default.
    PDDOption* e = GetOrAddListEntry(name, list);
    if (!e) return Fail(ctx, pos + 1, PDD_ERR_MEMORY);
    list.def = e;
    PDD_NoteDefault(ctx, e, defining, e->name);
    return 0;
}

int DefaultColorMap(PDDContext* ctx, PDDLine& l) {
    return DefaultCleanOption(ctx, l, ctx->colorMaps, "ColorMap", 21);
}
int DefaultColorSpace(PDDContext* ctx, PDDLine& l) {
    return DefaultCleanOption(ctx, l, ctx->colorSpaces, "ColorSpace", 23);
}

int DefaultDithering(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 25);
    if (Is(w, "Printer")) ctx->flags |= PDDF_DEFDITHER_PRINTER;
    else if (Is(w, "Driver")) ctx->flags &= ~PDDF_DEFDITHER_PRINTER;
    else return Fail(ctx, 26);
    return 0;
}

// Adds a name to a list whose names are fixed; makes it the default when
// asked and legal; an illegal name is an error but stays in the list.
int LegalName(PDDContext* ctx, PDDLine& l, PDDList<PDDOption>& list, const char* const* legal, int count,
              bool makeDefault, int pos) {
    // The three failures use pos, pos + 1 and pos + 2, so the callers number themselves three
    // apart: 27, 30, 33 and 36.
    char* name = CleanupArgumentString(TakeToColon(l));
    if (!name) return Fail(ctx, pos);
    bool ok = IsLegalValue(name, legal, count);
    PDDOption* e = GetOrAddListEntry(name, list);
    if (!e) return Fail(ctx, pos + 1, PDD_ERR_MEMORY);
    if (!ok) return Fail(ctx, pos + 2);
    if (makeDefault) list.def = e;
    return 0;
}

int DefaultDownloadMethod(PDDContext* ctx, PDDLine& l) {
    return LegalName(ctx, l, ctx->downloads, LegalDownloadMethods, 2, true, 27);
}
int DownloadMethod(PDDContext* ctx, PDDLine& l) {
    return LegalName(ctx, l, ctx->downloads, LegalDownloadMethods, 2, false, 30);
}
int DefaultFontMapping(PDDContext* ctx, PDDLine& l) {
    return LegalName(ctx, l, ctx->fontMaps, LegalFontMappings, 6, true, 33);
}
int FontMapping(PDDContext* ctx, PDDLine& l) {
    return LegalName(ctx, l, ctx->fontMaps, LegalFontMappings, 6, false, 36);
}

int DefaultDriverDither(PDDContext* ctx, PDDLine& l) {
    char* name = StripTrailingSpaces(TakeToColon(l));
    if (!name) return Fail(ctx, 39);
    // An entry already listed is accepted whatever its name is, so a dither that is not built in
    // must be listed before this line. A built-in name is added when needed.
    PDDOption* e = FindListEntry(ctx->drvDithers.first, name);
    if (!e && IsLegalValue(name, Internal_HTNames, 8)) {
        e = GetOrAddListEntry(name, ctx->drvDithers);
        if (!e) return Fail(ctx, 40, PDD_ERR_MEMORY);
    }
    // Stored even when null: an unknown name removes the earlier default as well as giving an
    // error.
    ctx->drvDithers.def = e;
    if (!e) return Fail(ctx, 41);
    return 0;
}

int DefaultFontPitch(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 42);
    NoteNumber(ctx, w, "read as");
    ctx->fontPitch = static_cast<BYTE>(vn::AtoI(w));
    return 0;
}

// "DefaultInputSlot:", "DefaultMediaType:", "DefaultOutputBin:".
int DefaultWord(PDDContext* ctx, PDDLine& l, PDDList<PDDOption>& list, const char* defining, int pos) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, pos);
    // "unknown" is a legal way to name no default: no entry is added, and a default set earlier
    // stays.
    if (Is(w, "unknown")) return 0;
    PDDOption* e = GetOrAddListEntry(w, list);
    if (!e) return Fail(ctx, pos + 1, PDD_ERR_MEMORY);
    list.def = e;
    PDD_NoteDefault(ctx, e, defining, e->name);
    return 0;
}

int DefaultInputSlot(PDDContext* ctx, PDDLine& l) { return DefaultWord(ctx, l, ctx->trays, "InputSlot", 43); }
int DefaultMediaType(PDDContext* ctx, PDDLine& l) { return DefaultWord(ctx, l, ctx->media, "MediaType", 45); }
int DefaultOutputBin(PDDContext* ctx, PDDLine& l) { return DefaultWord(ctx, l, ctx->bins, "OutputBin", 47); }

int DefaultPageSize(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 49);
    if (Is(w, "unknown")) return 0;
    int err = 0;
    // Adds the paper if it is new, so the default may come before the PageSize and PaperDimension
    // lines that describe it.
    PDDPaper* p = GetOrAddPaperEntry(ctx, w, nullptr, &err);
    if (!p) return Fail(ctx, 50, err);
    ctx->papers.def = p;
    return 0;
}

int DefaultPrinterDither(PDDContext* ctx, PDDLine& l) {
    char* name = StripTrailingSpaces(TakeToColon(l));
    if (!name) return Fail(ctx, 51);
    PDDOption* e = GetOrAddListEntry(name, ctx->prnDithers);
    if (!e) return Fail(ctx, 52, PDD_ERR_MEMORY);
    ctx->prnDithers.def = e;
    PDD_NoteDefault(ctx, e, "PrinterDither", e->name);
    return 0;
}

int DefaultResolution(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 53);
    if (Is(w, "unknown")) return 0;
    PDDResolution* r = GetOrAddResEntry(ctx, w);
    if (!r) return Fail(ctx, 54, PDD_ERR_MEMORY);
    // The numbers are read here too, so a default that comes ahead of its Resolution line already
    // has its dots per inch.
    ReadResolution(r);
    ctx->res.def = r;
    PDD_NoteDefault(ctx, r, "Resolution", r->name);
    return 0;
}

int Dithering(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 55);
    // Bits are added and never cleared here, so a Printer line followed by a Driver line has the
    // same effect as Both.
    if (Is(w, "Both")) ctx->flags |= PDDF_DITHER_PRINTER | PDDF_DITHER_DRIVER;
    else if (Is(w, "Printer")) ctx->flags |= PDDF_DITHER_PRINTER;
    else if (Is(w, "Driver")) ctx->flags |= PDDF_DITHER_DRIVER;
    else return Fail(ctx, 56);
    return 0;
}

int DriverDither(PDDContext* ctx, PDDLine& l) {
    char* name = StripTrailingSpaces(TakeToColon(l));
    if (!name) return Fail(ctx, 57);
    bool builtIn = IsLegalValue(name, Internal_HTNames, 8);
    PDDOption* e = GetOrAddListEntry(name, ctx->drvDithers);
    if (!e) return Fail(ctx, 58, PDD_ERR_MEMORY);
    // Reported after the entry was added, so a name that is not built in gives an error yet stays
    // in the list.
    if (!builtIn) return Fail(ctx, 59);
    return 0;
}

int Environment(PDDContext* ctx, PDDLine& l) {
    char* name = TakeOption(l);
    if (!name) return Fail(ctx, 60);
    PDDEnvironment* e = GetOrAddEnvironmentEntry(ctx, name);
    if (!e) return Fail(ctx, 61, PDD_ERR_MEMORY);
    char* rest = TakeRest(l);
    if (!rest) return Fail(ctx, 62);
    txtcpy(e->value, rest);
    // This keyword hands on no display name, and the empty string keeps it out of the comparison,
    // so just a changed value gives a notice.
    PDD_NoteDefinition(ctx, e, "Environment", e->name, std::string(), rest);
    return 0;
}

int FileVersion(PDDContext* ctx, PDDLine& l) {
    char* v = TakeQuoted(l);
    if (!v) return Fail(ctx, 63);
    txtcpy(ctx->version, v);
    return 0;
}

int GrayscaleMap(PDDContext* ctx, PDDLine& l) {
    char* name = CleanupArgumentString(TakeToColon(l));
    if (!name) return Fail(ctx, 64);
    // The map must already be listed, by a ColorMap or DefaultColorMap line, because it is not
    // added here.
    PDDOption* e = FindListEntry(ctx->colorMaps.first, name);
    if (!e) return Fail(ctx, 65);
    // Marking the same map twice reuses the record made the first time.
    if (!e->extra) e->extra = PddAlloc(sizeof(PDDGrayMark));
    if (!e->extra) return Fail(ctx, 66, PDD_ERR_MEMORY);
    static_cast<PDDGrayMark*>(e->extra)->gray = 1;
    return 0;
}

int ImageableArea(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 67);
    int orient = 0, err = 0;
    PDDPaper* p = GetOrAddPaperEntry(ctx, opt, &orient, &err);
    if (!p) return Fail(ctx, 68, err);
    LONG v[4];
    char* inside = TakeQuotedAfterSkip(l);
    if (!inside) return Fail(ctx, 69);
    if (!ParseLengths(inside, v, 4)) return Fail(ctx, 70);
    // Tested before anything is stored, so a refused line leaves the paper's earlier area in
    // place.
    if (!AreaOnPaper(p, v, orient == 2, true)) return Fail(ctx, 159);  // the area leaves its paper
    // Orientation 0 fills both areas, 1 just the portrait one. Landscape given by itself is
    // handled below, as its coordinates need turning.
    if (orient == 0 || orient == 1) std::memcpy(p->port, v, sizeof v);
    if (orient == 0) std::memcpy(p->land, v, sizeof v);
    if (orient == 2) {
        // x and y are exchanged so that the area is kept in portrait terms, as
        // PDD_CheckAndFixPagePixels expects. The area 180, 120, 7740, 5940 is stored as 120, 180,
        // 5940, 7740.
        p->land[0] = v[1];
        p->land[1] = v[0];
        p->land[2] = v[3];
        p->land[3] = v[2];
    }
    // Each orientation has its own aspect, so a portrait and a landscape line for one paper are
    // not taken for a repeated definition.
    PDD_NoteDefinition(ctx, p, orient == 1 ? "ImageableArea.port" : orient == 2 ? "ImageableArea.land" : "ImageableArea",
                       p->name, std::string(), Lengths(v, 4));
    return 0;
}

int InputSlot(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 71);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    PDDOption* e = GetOrAddListEntry(opt, ctx->trays);
    if (!e) return Fail(ctx, 72, PDD_ERR_MEMORY);
    char* w = TakeWord(l);
    // The code is optional here, while OutputBin insists on one. Without it the entry keeps its
    // present value, and the definition is recorded with an empty one.
    if (w) {
        txtcpy(e->value, w);
        if (!FitsItsNumber(w)) return Fail(ctx, 157);
        NoteNumber(ctx, w, "sent as paper source");
    }
    PDD_NoteDefinition(ctx, e, "InputSlot", e->name, trans, w ? w : "");
    return 0;
}

int InsertSheetCode(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 73);
    PDDOption* e = GetOrAddListEntry(opt, ctx->insCodes);
    if (!e) return Fail(ctx, 74, PDD_ERR_MEMORY);
    char name[kPddTextMax + 1];
    TextToCStr(e->name, name);
    // Tests the name as the entry holds it. The legal names were all put in the list by
    // PDD_SetDefaultValues, so a valid line normally replaces a preset code instead of adding an
    // entry.
    if (!IsLegalValue(name, Internal_InsTypes, 14)) return Fail(ctx, 75);
    char* rest = TakeRest(l);
    if (!rest) return Fail(ctx, 76);
    txtcpy(e->value, rest);
    return 0;
}

int InsertSheetKey(PDDContext* ctx, PDDLine& l) {
    char* rest = TakeRest(l);
    if (!rest) return Fail(ctx, 77);
    txtcpy(ctx->insKey, rest);
    return 0;
}

int LandscapeOrientation(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 78);
    // "Any" is treated as Plus90; both clear the bit that Minus90 sets.
    if (Is(w, "Minus90")) ctx->flags |= PDDF_LAND_MINUS90;
    else if (Is(w, "Plus90") || Is(w, "Any")) ctx->flags &= ~PDDF_LAND_MINUS90;
    else return Fail(ctx, 79);
    return 0;
}

int LanguageLevel(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 80);
    // The level is read in the light of the language, so PrinterLanguage has to come first; a
    // language outside these four is an error.
    switch (ctx->language) {
        case PDD_LANG_PCL5:
            // A level that is not listed falls back to the plain value: "5c" gives 0x8001, "5ec"
            // 0x8002 and "5e" 2. The PCL6 case works the same way, while the GDI and PS cases
            // leave pdlWord alone for a word they do not list.
            ctx->pdlWord = Is(w, "5c") ? 0x8001 : Is(w, "5ec") ? 0x8002 : 2;
            return 0;
        case PDD_LANG_PCL6:
            ctx->pdlWord = (Is(w, "6c") || Is(w, "xlc")) ? 0x8004 : 4;
            return 0;
        case PDD_LANG_GDI:
            if (Is(w, "1x1")) ctx->pdlWord = 8;
            else if (Is(w, "3x1") || Is(w, "1x8") || Is(w, "3x8") || Is(w, "1x24")) ctx->pdlWord = 0x8008;
            return 0;
        case PDD_LANG_PS:
            if (Is(w, "ps3c")) ctx->pdlWord = 0x8010;
            else if (Is(w, "ps3")) ctx->pdlWord = 16;
            return 0;
        default:
            return Fail(ctx, 81);
    }
}

int LanguageVersion(PDDContext* ctx, PDDLine& l) {
    char* name = TakeQuoted(l);
    if (!name) return Fail(ctx, 82);
    const LangRow* row = FindLangVers(name);
    // An unknown language returns before any field is written, so the one set earlier, or the
    // preset, stays.
    if (!row) return Fail(ctx, 83);
    ctx->langId = row->id;
    ctx->nonEnglish = row->nonEnglish;
    // The flag repeats the nonEnglish field, so the two must change together.
    if (row->nonEnglish) ctx->flags |= PDDF_NON_ENGLISH;
    else ctx->flags &= ~PDDF_NON_ENGLISH;
    return 0;
}

int MediaType(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 84);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    PDDOption* e = GetOrAddListEntry(opt, ctx->media);
    if (!e) return Fail(ctx, 85, PDD_ERR_MEMORY);
    // One word must stand ahead of the value; it is required but not kept.
    if (!TakeWord(l)) return Fail(ctx, 86);
    char* v = l.Split(kQuoteSet);
    if (!v) return Fail(ctx, 87);
    txtcpy(e->value, v);
    PDD_NoteDefinition(ctx, e, "MediaType", e->name, trans, v);
    return 0;
}

int Orientation(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 88);
    TransString(opt);
    char* text = TakeQuotedAfterSkip(l);
    if (!text) return Fail(ctx, 89);
    // Just "Portrait", in any case, selects the portrait text; another option writes the landscape
    // one.
    PDDText& t = lstrcmpiA(opt, "Portrait") == 0 ? ctx->pjlPortrait : ctx->pjlLandscape;
    txtcpy(t, text);
    // Run on the stored copy, which it shortens behind the first line feed.
    convertlf(t);
    return 0;
}

int OutputBin(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 90);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    PDDOption* e = GetOrAddListEntry(opt, ctx->bins);
    if (!e) return Fail(ctx, 91, PDD_ERR_MEMORY);
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 92);
    txtcpy(e->value, w);
    // The code is already stored when this fails; the line then ends without a notice and without
    // being recorded as a definition.
    if (!FitsItsNumber(w)) return Fail(ctx, 158);
    NoteNumber(ctx, w, "sent as bin");
    PDD_NoteDefinition(ctx, e, "OutputBin", e->name, trans, w);
    return 0;
}

int PagePixels(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 93);
    int orient = 0, err = 0;
    // Paper and resolution are both looked up, not added, so their own lines must come before the
    // PagePixels line that joins them.
    PDDPaper* paper = FindPaperEntry(ctx, opt, &orient, &err);
    if (!paper) return Fail(ctx, 94);
    char* rest = TakeRest(l);
    if (!rest) return Fail(ctx, 95);
    PDDLine sub{rest};
    char* resName = CleanupArgumentString(sub.Split(kBlankSet));
    char* xs = CleanupArgumentString(sub.Split(kBlankSet));
    char* ys = CleanupArgumentString(sub.Split(kBlankSet));
    if (!resName || !xs || !ys) return Fail(ctx, 96);
    PDDResolution* res = FindResEntry(ctx, resName);
    if (!res) return Fail(ctx, 97);
    // Signs, points and empty fields are refused here, so the range check below needs just its
    // upper limit.
    if (!AllDigits(xs) || !AllDigits(ys)) return Fail(ctx, 98);
    long long x = vn::ParseLong(xs), y = vn::ParseLong(ys);
    if (x > 0x7FFFFFFF || y > 0x7FFFFFFF) return Fail(ctx, 99);
    // Passes on the orientation from the paper name's suffix, which decides whether the line fills
    // one pair or both.
    if (!AddPagePixels(ctx, res, paper, orient, static_cast<LONG>(x), static_cast<LONG>(y)))
        return Fail(ctx, 100, PDD_ERR_MEMORY);
    return 0;
}

int PageSize(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 101);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    int err = 0;
    PDDPaper* p = GetOrAddPaperEntry(ctx, opt, nullptr, &err);
    if (!p) return Fail(ctx, 102, err);
    char* rest = TakeRest(l);
    if (!rest) return Fail(ctx, 103);
    txtcpy(p->value, rest);
    // A code too large for its number is an error, but one that is no whole number is sent on with
    // a notice of how it reads.
    if (!FitsItsNumber(rest)) return Fail(ctx, 156);
    NoteNumber(ctx, rest, "sent as page size");
    PDD_NoteDefinition(ctx, p, "PageSize", p->name, trans, rest);
    return 0;
}

int PageStackOrder(PDDContext* ctx, PDDLine& l) {
    char* opt = StripLeadingSpaces(TakeOption(l));
    if (!opt) return Fail(ctx, 104);
    PDDOption* e = GetOrAddListEntry(opt, ctx->bins);
    if (!e) return Fail(ctx, 105, PDD_ERR_MEMORY);
    char* w = TakeWord(l);
    if (!w || !IsLegalValue(w, LegalPageStacking, 2)) return Fail(ctx, 106);
    // Only Reverse needs a record. Normal creates none and does not clear a Reverse given for the
    // same bin before.
    if (Is(w, "Reverse")) {
        PDDBinFlags* f = BinFlags(e);
        if (!f) return Fail(ctx, 107, PDD_ERR_MEMORY);
        f->flags |= kBinReverseStack;
    }
    return 0;
}

int PaperDimension(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 108);
    int err = 0;
    PDDPaper* p = GetOrAddPaperEntry(ctx, opt, nullptr, &err);
    if (!p) return Fail(ctx, 109, err);
    char* inside = TakeQuotedAfterSkip(l);
    if (!inside) return Fail(ctx, 110);
    LONG v[2];
    if (!ParseLengths(inside, v, 2)) return Fail(ctx, 111);
    if (v[0] <= 0 || v[1] <= 0) return Fail(ctx, 160);  // a paper has a size
    p->width = static_cast<DWORD>(v[0]);
    p->length = static_cast<DWORD>(v[1]);
    PDD_NoteDefinition(ctx, p, "PaperDimension", p->name, std::string(), Lengths(v, 2));
    // An area given before the size must lie on it too.
    auto given = [](const LONG* a) { return a[0] != 0 || a[1] != 0 || a[2] != 0 || a[3] != 0; };
    // The new size is stored before this check, which needs it. An area of four zeros counts as
    // not given and passes; one given for landscape may fit the paper turned either way.
    if (!AreaOnPaper(p, p->port, false, given(p->port)) || !AreaOnPaper(p, p->land, true, given(p->land)))
        return Fail(ctx, 161);
    return 0;
}

int PaperFeed(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 112);
    int err = 0;
    PDDPaper* p = GetOrAddPaperEntry(ctx, opt, nullptr, &err);
    if (!p) return Fail(ctx, 113, err);
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 114);
    // Stored even when it is -1, so an unknown word also replaces an edge read earlier.
    p->feed = GetPaperFeed(w);
    if (p->feed < 0) PDD_NoteForm(ctx, w, "read as an unknown feeding edge");
    PDD_NoteDefinition(ctx, p, "PaperFeed", p->name, std::string(), w);
    return 0;
}

int PlugIn(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 115);
    txtcpy(ctx->plugIn, w);
    return 0;
}

int PrinterLanguage(PDDContext* ctx, PDDLine& l) {
    char* w = TakeWord(l);
    if (!w) return Fail(ctx, 116);
    if (Is(w, "pcl5")) ctx->language = PDD_LANG_PCL5;
    else if (Is(w, "pcl6") || Is(w, "pclxl")) ctx->language = PDD_LANG_PCL6;
    else if (Is(w, "gdi")) ctx->language = PDD_LANG_GDI;
    else if (Is(w, "ps")) ctx->language = PDD_LANG_PS;
    else return Fail(ctx, 117);
    return 0;
}

int Product(PDDContext* ctx, PDDLine& l) {
    char* v = TakeQuoted(l);
    if (!v) return Fail(ctx, 118);
    txtcpy(ctx->model, v);
    return 0;
}

int Resolution(PDDContext* ctx, PDDLine& l) {
    char* opt = TakeOption(l);
    if (!opt) return Fail(ctx, 119);
    const std::string trans = PDD_NoteTrans(ctx, opt);
    PDDResolution* r = GetOrAddResEntry(ctx, opt);
    if (!r) return Fail(ctx, 120, PDD_ERR_MEMORY);
    const bool numbers = ReadResolution(r);
    char* v = TakeQuotedAfterSkip(l);
    // The quoted text is optional: without it the entry keeps its value, and the definition is
    // recorded with an empty one.
    if (v) txtcpy(r->value, v);
    // Judged last, so the quoted text is stored even when the name gives no usable resolution.
    if (!numbers) return Fail(ctx, 155);  // dots per inch from 1 to kPddMaxDpi
    PDD_NoteDefinition(ctx, r, "Resolution", r->name, trans, v ? v : "");
    return 0;
}

int StapleDirection(PDDContext* ctx, PDDLine& l) {
    char* opt = StripLeadingSpaces(TakeOption(l));
    if (!opt) return Fail(ctx, 121);
    PDDOption* e = GetOrAddListEntry(opt, ctx->bins);
    if (!e) return Fail(ctx, 122, PDD_ERR_MEMORY);
    char* w = StripTrailingSpaces(TakeWord(l));
    if (!w || !IsLegalValue(w, LegalStapleDirection, 2)) return Fail(ctx, 123);
    if (Is(w, "FromBottom")) {
        PDDBinFlags* f = BinFlags(e);
        if (!f) return Fail(ctx, 124, PDD_ERR_MEMORY);
        f->flags |= kBinStapleBottom;
    }
    // Naming a direction also declares the stapler, with the same bit that StapleDevice sets or
    // clears; the later of the two lines decides.
    ctx->flags |= PDDF_STAPLER;
    return 0;
}

int Throughput(PDDContext* ctx, PDDLine& l) {
    char* w = CleanupArgumentString(TakeWord(l));
    if (!w) return Fail(ctx, 125);
    NoteNumber(ctx, w, "read as");
    ctx->throughput = static_cast<DWORD>(vn::AtoI(w));
    return 0;
}

// Sorted by strcmp order of the keywords (checked at compile time below).
constexpr PDDKeyRow PDDKeyTable[kPddKeywordCount] = {
    {1, "ADSRenderer:", ADSRenderer},
    {1, "ApplyButtonInApps:", TrueFlag<PDDF_APPLY_APPS, 130>},
    {1, "ApplyButtonInPrinters:", TrueFlag<PDDF_APPLY_PRINTERS, 131>},
    {1, "Collate:", TrueFlag<PDDF_COLLATE, 132>},
    {1, "ColorDevice:", ColorDevice},
    {1, "ColorMap", ColorMap},
    {1, "ColorSpace", ColorSpace},
    {1, "CustomDriverDither", CustomDriverDither},
    {1, "CustomPageAlias:", CustomPageAlias},
    {1, "CustomPageMargins:", CustomPageMargins},
    {1, "CustomPageSize", CustomPageSize},
    {1, "DefaultColorMap:", DefaultColorMap},
    {1, "DefaultColorSpace:", DefaultColorSpace},
    {1, "DefaultCustomPageSize:", DefaultCustomPageSize},
    {1, "DefaultDithering:", DefaultDithering},
    {1, "DefaultDownloadMethod:", DefaultDownloadMethod},
    {1, "DefaultDriverDither:", DefaultDriverDither},
    {1, "DefaultFontMapping:", DefaultFontMapping},
    {1, "DefaultFontPitch:", DefaultFontPitch},
    {1, "DefaultInputSlot:", DefaultInputSlot},
    {1, "DefaultMediaType:", DefaultMediaType},
    {1, "DefaultOutputBin:", DefaultOutputBin},
    {1, "DefaultPageSize:", DefaultPageSize},
    {1, "DefaultPrinterDither:", DefaultPrinterDither},
    {1, "DefaultResolution:", DefaultResolution},
    {1, "Dithering:", Dithering},
    {1, "DownloadMethod:", DownloadMethod},
    {1, "DriverDither:", DriverDither},
    {1, "DuplexDevice:", TrueFlag<PDDF_DUPLEX, 133>},
    {1, "EnableTextClipping:", TrueFlag<PDDF_TEXT_CLIP, 134>},
    {1, "Environment", Environment},
    {1, "FileVersion:", FileVersion},
    {1, "FillTraps:", TrapsFlag<PDDF_FILLTRAPS_DRIVER, 170>},
    {1, "FontMapping:", FontMapping},
    {1, "GrayscaleMap:", GrayscaleMap},
    {1, "HideROMFonts:", TrueFlag<PDDF_HIDE_ROM_FONTS, 135>},
    {1, "ImageableArea", ImageableArea},
    {1, "Include:", PDD_Include},
    {1, "InputSlot", InputSlot},
    {1, "InsertSheetCode", InsertSheetCode},
    {1, "InsertSheetKey:", InsertSheetKey},
    {1, "LandscapeOrientation:", LandscapeOrientation},
    {1, "LanguageLevel:", LanguageLevel},
    {1, "LanguageVersion:", LanguageVersion},
    {1, "LockPaperBindmrgns:", TrueFlag<PDDF_LOCK_BINDMRGNS, 136>},
    {1, "LockPaperBooklet:", TrueFlag<PDDF_LOCK_BOOKLET, 137>},
    {1, "LockPaperFittosize:", TrueFlag<PDDF_LOCK_FITTOSIZE, 138>},
    {1, "LockPaperNUP:", TrueFlag<PDDF_LOCK_NUP, 139>},
    {1, "LockPaperZoom:", TrueFlag<PDDF_LOCK_ZOOM, 141>},
    {1, "MediaType", MediaType},
    {1, "Orientation", Orientation},
    {1, "OutputBin", OutputBin},
    {1, "PagePixels", PagePixels},
    {1, "PageSize", PageSize},
    {1, "PageStackOrder", PageStackOrder},
    {1, "PaperDimension", PaperDimension},
    {1, "PaperFeed", PaperFeed},
    {1, "PlugIn:", PlugIn},
    {1, "PrinterDither", PrinterDither},
    {1, "PrinterLanguage:", PrinterLanguage},
    {1, "Product:", Product},
    {1, "RasterRotation:", TrapsFlag<PDDF_RASTROT_DRIVER, 172>},
    {1, "Resolution", Resolution},
    {1, "RestrictClientSettings:", TrueFlag<PDDF_RESTRICT_CLIENT, 144>},
    {1, "ScalingDevice:", DriverFlag<PDDF_SCALING_DRIVER, 145>},
    {1, "StapleDevice:", TrueFlag<PDDF_STAPLER, 146>},
    {1, "StapleDirection", StapleDirection},
    {1, "StrokeTraps:", TrapsFlag<PDDF_STROKETRAPS_DRIVER, 174>},
    {1, "Throughput:", Throughput},
    {1, "TranslationDevice:", DriverFlag<PDDF_TRANSLATION_DRIVER, 149>},
};

// A strcmp that can run at compile time, comparing as unsigned characters as strcmp does.
// "ColorMap" against "ColorSpace" first differs at M and S, giving 77 - 83 = -6.
constexpr int ConstStrcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
constexpr bool KeyTableSorted() {
    for (int i = 1; i < kPddKeywordCount; ++i)
        if (ConstStrcmp(PDDKeyTable[i - 1].keyword, PDDKeyTable[i].keyword) >= 0) return false;
    return true;
}
static_assert(sizeof(PDDKeyTable) / sizeof(PDDKeyTable[0]) == kPddKeywordCount);
static_assert(KeyTableSorted(), "the keyword table must be in strcmp order for the binary search");

}  // namespace

// The table is private to this file, so this is the way in for a lookup elsewhere; its length is
// kPddKeywordCount.
const PDDKeyRow* PDD_KeyTable() { return PDDKeyTable; }

// Gives null unless a colon really ended the text, so an option line that lacks its colon is an
// error in the handlers.
char* TakeOption(PDDLine& l) {
    bool ended = false;
    char* o = l.Split(kColonSet, &ended);
    return ended ? o : nullptr;
}

// ---------------------------------------------------------------------------
// Include

int PDD_Include(PDDContext* ctx, PDDLine& l) {
    char* field = TakeQuoted(l);
    if (!field) return Fail(ctx, 150);
    PDDLine sub{field};
    // The quoted text is split once more, so just its first part by kIncludeSet is used as the
    // name.
    char* name = sub.Split(kIncludeSet);
    if (!name) return Fail(ctx, 151);
    size_t len = std::strlen(name);
    if (len > static_cast<size_t>(kPddIncludeNameMax)) return Fail(ctx, 152);  // does not fit the name buffer
    // The depth limit stops a file that includes itself. The count is needed as well: if files
    // each include two others, ten levels already make about a thousand reads.
    if (ctx->includeDepth >= kPddMaxIncludeDepth || ctx->includeCount >= kPddMaxIncludes)
        return Fail(ctx, 153);  // nested too deep (a file including itself) or too many includes

    // Each nesting level keeps its own copy of the name, so that the names of
    // the files being read stay right while deeper includes run.
    WCHAR path[kPddIncludeNameMax + 1];
    // The length is passed without the terminator, so none is written and the line after the check
    // adds it. A name that cannot be converted gives 0.
    int n = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(len), path, kPddIncludeNameMax);
    if (n <= 0) return Fail(ctx, 154);
    path[n] = 0;

    // A relative name is looked up beside the including file only, never
    // in the current folder: a file that happens to lie where the program
    // runs must not change an installed printer.
    WCHAR beside[kPddIncludeNameMax + 1];
    const WCHAR* chosen = path;
    // A name that starts with the path separator is absolute and used as it is.
    if (path[0] != vn::kPathSepW && ctx->fileName) {
        int dirLen = 0;
        // Ends just behind the last separator. With / as the separator, a file /etc/a.pdd gives 5,
        // so an included b.pdd becomes /etc/b.pdd.
        for (int i = 0; ctx->fileName[i]; ++i)
            if (ctx->fileName[i] == vn::kPathSepW) dirLen = i + 1;
        if (dirLen > 0) {
            // Neither length counts the terminator, for which the buffer has one extra place; the
            // second copy below brings it along with n + 1.
            if (dirLen + n > kPddIncludeNameMax) return Fail(ctx, 152);
            std::memcpy(beside, ctx->fileName, dirLen * sizeof(WCHAR));
            std::memcpy(beside + dirLen, path, (n + 1) * sizeof(WCHAR));
            chosen = beside;
        }
    }
    // Told before the file is read, while the context still names the including file and line.
    if (ctx->includeProc) ctx->includeProc(name, chosen, ctx->fileName, ctx->line, ctx->includeUser);

    // The nested parse works on the same context, so its place has to be put aside here. chosen
    // points into this call's own arrays, which stay valid until the nested parse returns.
    LPCWSTR savedName = ctx->fileName;
    LONG savedLine = ctx->line;
    HANDLE savedFile = ctx->file;
    ++ctx->includeDepth;
    ++ctx->includeCount;
    PDD_ParseFile(ctx->self, chosen);  // its result is not examined
    // Only the depth goes back down. The count keeps growing over the whole parse, or it would not
    // limit many includes side by side.
    --ctx->includeDepth;
    // Without this, errors and notices for the rest of the including file would name the wrong
    // file and line.
    ctx->fileName = savedName;
    ctx->line = savedLine;
    ctx->file = savedFile;
    return 0;
}

// ---------------------------------------------------------------------------
// Defaults and after-parse steps

void PDD_SetDefaultValues(PDDContext* ctx) {
    // Must run before the first line is read. The bits set here can be cleared by their own
    // keywords through TrueFlag or DriverFlag; run later, this would undo what the lines said.
    ctx->flags |= PDDF_LOCK_BOOKLET | PDDF_LOCK_ZOOM | PDDF_LOCK_FITTOSIZE | PDDF_LOCK_NUP | PDDF_SCALING_DRIVER |
                  PDDF_TRANSLATION_DRIVER | PDDF_RESTRICT_CLIENT;
    ctx->flags &= ~PDDF_LOCK_BINDMRGNS;
    // 9 is the id of English in LangTable, which goes with nonEnglish being 0.
    ctx->langId = 9;
    ctx->nonEnglish = 0;
    ctx->fontPitch = 12;
    ctx->throughput = 6;
    txtcpy(ctx->insKey, "Insertion");
    for (int i = 0; i < 14; ++i) {
        // GetOrAddListEntry takes a writable text, so the constant name is copied first. The
        // longest name has 19 characters and fits.
        char name[32];
        std::strcpy(name, Internal_InsTypes[i]);
        PDDOption* e = GetOrAddListEntry(name, ctx->insCodes);
        if (!e) break;
        // An InsertSheetCode line later finds this entry by name and overwrites the code.
        txtcpy(e->value, Internal_InsDefaults[i]);
    }
}

// Turns the right and top edges of a paper's areas into width and height: 180, 180, 5940, 7740
// becomes 180, 180, 5760, 7560. It must run just once for a parse, as a second run would subtract
// the origin again.
void PDD_CalcPapers(PDDContext* ctx) {
    auto allSet = [](const LONG* a) { return a[0] && a[1] && a[2] && a[3]; };
    for (PDDPaper* p = ctx->papers.first; p; p = p->next) {
        if (p->width == 0 || p->length == 0) return;
        // A first edge of 0 stands for an area that was not given, and the other orientation's
        // area is used instead. Both are kept in portrait terms, so the copy needs no exchange of
        // x and y.
        if (p->land[0] == 0) {
            if (!allSet(p->port)) return;
            std::memcpy(p->land, p->port, sizeof p->land);
        } else if (p->port[0] == 0) {
            if (!allSet(p->land)) return;
            std::memcpy(p->port, p->land, sizeof p->port);
        } else if (!allSet(p->port) || !allSet(p->land)) {
            return;
        }
        p->port[2] -= p->port[0];
        p->port[3] -= p->port[1];
        p->land[2] -= p->land[0];
        p->land[3] -= p->land[1];
    }
}

// The page-pixel record of every paper and resolution. The landscape pair is
// counted across the landscape page: x along the portrait length at the
// y resolution, y along the portrait width at the x resolution (the
// landscape imageable area is kept in portrait terms), so that a pair given
// without suffix, a pair added here and a repaired pair agree.
void PDD_CheckAndFixPagePixels(PDDContext* ctx) {
    // A parse that brought no page-pixel record gets none added.
    if (ctx->pagePixels.count <= 0) return;
    // Widened so the product cannot overflow before it is compared. The limit bounds the records
    // added below, as one is made for each pair that lacks it.
    long long pairs = static_cast<long long>(ctx->papers.count) * ctx->res.count;
    if (pairs > kPddMaxPagePixelPairs) {
        PDD_HandleError(ctx, PDD_ERR_MEMORY, kModParse, 160);
        return;
    }
    // An index over the existing records, so that a pair is found without walking the list again
    // for each paper and resolution.
    std::unordered_map<PDDPaperResKey, PDDPagePixels*, PDDPaperResKeyHash> records;
    PDDOption* last = nullptr;
    for (PDDOption* e = ctx->pagePixels.first; e; e = e->next) {
        if (auto* rec = static_cast<PDDPagePixels*>(e->extra))
            records.emplace(PDDPaperResKey{rec->paper, rec->res}, rec);
        // Ends as the tail of the list, where new records are appended.
        last = e;
    }
    for (PDDPaper* p = ctx->papers.first; p; p = p->next) {
        // Places 2 and 3 hold width and height here because PDD_CalcPapers has run; before it they
        // would be the right and top edges.
        const LONG w = p->port[2], l = p->port[3], W = p->land[2], L = p->land[3];
        for (PDDResolution* r = ctx->res.first; r; r = r->next) {
            const LONG X = r->xres, Y = r->yres;
            auto it = records.find(PDDPaperResKey{p, r});
            if (it != records.end()) {
                PDDPagePixels* rec = it->second;
                // A count of 0 or less means not given, so the numbers from a PagePixels line are
                // kept and just the gaps are worked out.
                if (rec->portX <= 0) rec->portX = Pixels(w, X);
                if (rec->portY <= 0) rec->portY = Pixels(l, Y);
                if (rec->landX <= 0) rec->landX = Pixels(L, Y);
                if (rec->landY <= 0) rec->landY = Pixels(W, X);
                continue;
            }
            auto* e = static_cast<PDDOption*>(PddAlloc(sizeof(PDDOption)));
            auto* rec = static_cast<PDDPagePixels*>(PddAlloc(sizeof(PDDPagePixels)));
            if (!e || !rec) {
                PddFree(e);
                PddFree(rec);
                return;
            }
            char name[2 * kPddTextMax + 1];
            TextToCStr(p->name, name);
            // Joins the names the way AddPagePixelRecord does, so records from either place are
            // named alike.
            TextToCStr(r->name, name + p->name.len);
            txtcpy(e->name, name);
            rec->paper = p;
            rec->res = r;
            rec->portX = Pixels(w, X);
            rec->portY = Pixels(l, Y);
            // For an area of 5760 by 7560 at 600 by 1200 dpi, portrait is 5760 x 600 / 720 = 4800
            // by 7560 x 1200 / 720 = 12600. Landscape is 12600 by 4800, the same exchange
            // AddPagePixels makes for a name without suffix.
            rec->landX = Pixels(L, Y);
            rec->landY = Pixels(W, X);
            e->extra = rec;
            // Appended at the tail, so records from the file stay ahead of the added ones, and the
            // tail moves on for the next pair.
            if (last) last->next = e;
            else ctx->pagePixels.first = e;
            last = e;
            ++ctx->pagePixels.count;
        }
    }
}
