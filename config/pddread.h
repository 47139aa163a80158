// The PDD reader: parse context, option lists and the parse entry points.
//
// A parse is PDD_Startup, PDD_ParseFile on the PDD, PDD_GetConfig
// (config/cfgblock.h) on the filled context, PDD_Shutdown. The context and
// its entries live only in this process and hold native pointers; none of
// them is ever stored or sent.
#pragma once

#include <string>
#include <vector>

#include "vnplat/types.h"

// ---------------------------------------------------------------------------
// Texts and entries

// A PDD text: at most 120 single-byte characters (Windows-1252) and their
// count. The characters are not terminated; compare within the length.
constexpr int kPddTextMax = 120;
struct PDDText {
    CHAR text[kPddTextMax];
    WORD len;
};

// The three texts every list entry starts with.
struct PDDItem {
    PDDText name;   // internal name (the option before "/")
    PDDText trans;  // display name (after "/"), may be empty
    PDDText value;  // value text, may be empty
};

// Entry of a plain option list. `extra` is a record owned by the entry (see
// the extra records below) or NULL.
struct PDDOption : PDDItem {
    void* extra;
    PDDOption* next;
};

// Imageable area slots: while parsing lower-left x, lower-left y,
// upper-right x, upper-right y; after PDD_CalcPapers x origin, y origin,
// width, length (1/720 inch).
struct PDDPaper : PDDItem {
    DWORD width;    // 1/720 inch
    DWORD length;   // 1/720 inch
    LONG feed;      // 1 LongEdge, 0 ShortEdge or not given, -1 other
    LONG port[4];
    LONG land[4];
    PDDPaper* next;
};

struct PDDResolution : PDDItem {
    LONG xres;  // dots per inch
    LONG yres;
    PDDResolution* next;
};

struct PDDEnvironment {
    PDDText name;
    PDDText value;
    PDDEnvironment* next;
};

template <class E>
struct PDDList {
    E* def;    // default entry or NULL
    E* first;  // first entry, in file order
    LONG count;
};

// Extra records hung on option entries.
constexpr DWORD kBinReverseStack = 1;   // "PageStackOrder" Reverse
constexpr DWORD kBinStapleBottom = 2;   // "StapleDirection" FromBottom
struct PDDBinFlags {
    DWORD flags;
};
struct PDDMatrix {  // "CustomDriverDither"
    LONG columns;
    LONG rows;
    BYTE* data;  // rows x columns threshold bytes in file order
};
struct PDDGrayMark {  // "GrayscaleMap:"
    WORD gray;  // 1
};
struct PDDPagePixels {  // one per paper and resolution
    PDDPaper* paper;
    PDDResolution* res;
    LONG portX, portY, landX, landY;
};

// ---------------------------------------------------------------------------
// Errors

constexpr int PDD_ERR_SYNTAX = 1;    // "Error in %s at line %d\n"
constexpr int PDD_ERR_INVALID = 2;   // "Invalid PDD File (%s at line %d).\n"
constexpr int PDD_ERR_MEMORY = 3;    // "Memory Allocation Error (%s at line %d).\n"
constexpr int PDD_ERR_OPEN = 4;      // "Unable to open PDD File.\n"
constexpr int PDD_ERR_HALFTONE = 5;  // "Error parsing halftone in %s at line %d\n"

// Called for every error report when set: the formatted message, the code,
// the name of the file being read (never NULL, may be empty), its line
// counter, the reporting module ("pddread", "pddread2", "pddparse",
// "pdd_ht"), a number naming the report site within the module, and the
// caller's pointer.
typedef void (*PDDErrorProc)(const char* message, int code, LPCWSTR file, LONG line, const char* module,
                             int position, void* user);
// Told of each "Include:" line before its file is read: the name as written
// (Windows-1252), the path that is read (a relative name resolved beside the
// including file), the including file and its line.
typedef void (*PDDIncludeProc)(const char* written, LPCWSTR path, LPCWSTR includer, LONG line, void* user);
// Told of each keyword line: the keyword field as written and the rest of
// the line after it (Windows-1252, up to its line end), whether the keyword
// is one of the PDD keywords (a known one is told before its handler runs,
// so that an error report that follows is that line's; an unknown one the
// parse ignores), the file being read and its line.
typedef void (*PDDKeywordProc)(const char* keyword, const char* rest, BOOL known, LPCWSTR file, LONG line,
                               void* user);

// Notices: lines that the parse reads by its rules but that are most likely
// an author's mistake. A notice changes nothing the parse stores and is no
// error report; only a caller that asks for them (install) is told.
constexpr int PDD_NOTE_FORM = 1;        // a value that is not of its keyword's form
constexpr int PDD_NOTE_OPEN_QUOTE = 2;  // a double quote left open
constexpr int PDD_NOTE_REDEFINED = 3;   // an option defined again with other values
constexpr int PDD_NOTE_UNDEFINED_DEFAULT = 4;  // a default naming no option that its list's lines define

struct PDDNotice {
    int kind;              // PDD_NOTE_*
    const char* keyword;   // the keyword field of the line ("InputSlot", "Collate:")
    const char* value;     // FORM: the value as read; REDEFINED, UNDEFINED_DEFAULT: the option's name
    const char* outcome;   // FORM, OPEN_QUOTE, REDEFINED: what the parse makes of the line;
                           // UNDEFINED_DEFAULT: the names the list's lines define, ", " between
    const char* defining;  // UNDEFINED_DEFAULT: the keyword that defines the list's options ("InputSlot")
    LPCWSTR file;          // the file and line of the notice
    LONG line;
    LPCWSTR firstFile;     // REDEFINED: the line that defined the option first
    LONG firstLine;
};
typedef void (*PDDNoticeProc)(const PDDNotice& notice, void* user);

// ---------------------------------------------------------------------------
// Parse context

// Printer language values.
constexpr DWORD PDD_LANG_NONE = 0;
constexpr DWORD PDD_LANG_PCL5 = 1;
constexpr DWORD PDD_LANG_PCL6 = 4;
constexpr DWORD PDD_LANG_GDI = 8;
constexpr DWORD PDD_LANG_PS = 16;

// PDD flag word bits (see the keyword handlers).
constexpr DWORD PDDF_APPLY_APPS = 0x1;
constexpr DWORD PDDF_APPLY_PRINTERS = 0x2;
constexpr DWORD PDDF_LAND_MINUS90 = 0x4;
constexpr DWORD PDDF_TEXT_CLIP = 0x8;
constexpr DWORD PDDF_DUPLEX = 0x10;
constexpr DWORD PDDF_COLLATE = 0x20;
constexpr DWORD PDDF_HIDE_ROM_FONTS = 0x40;
constexpr DWORD PDDF_DITHER_PRINTER = 0x80;
constexpr DWORD PDDF_DITHER_DRIVER = 0x100;
constexpr DWORD PDDF_DEFDITHER_PRINTER = 0x200;
constexpr DWORD PDDF_NON_ENGLISH = 0x400;
constexpr DWORD PDDF_LOCK_BOOKLET = 0x800;
constexpr DWORD PDDF_LOCK_ZOOM = 0x1000;
constexpr DWORD PDDF_LOCK_FITTOSIZE = 0x2000;
constexpr DWORD PDDF_LOCK_BINDMRGNS = 0x4000;
constexpr DWORD PDDF_LOCK_NUP = 0x8000;
constexpr DWORD PDDF_SCALING_DRIVER = 0x10000;
constexpr DWORD PDDF_TRANSLATION_DRIVER = 0x20000;
constexpr DWORD PDDF_STAPLER = 0x40000;
constexpr DWORD PDDF_FILLTRAPS_DRIVER = 0x80000;
constexpr DWORD PDDF_STROKETRAPS_DRIVER = 0x100000;
constexpr DWORD PDDF_RASTROT_DRIVER = 0x200000;
constexpr DWORD PDDF_LOADBALANCE = 0x400000;
constexpr DWORD PDDF_RESTRICT_CLIENT = 0x800000;

// Limits this reader puts on outside input.
constexpr DWORD kPddMaxFileBytes = 16u << 20;  // bytes of one PDD file
constexpr int kPddMaxIncludeDepth = 8;      // nested "Include:" levels
constexpr int kPddMaxIncludes = 256;        // "Include:" lines followed per parse
constexpr int kPddIncludeNameMax = 511;     // characters of an include file name
constexpr LONG kPddMaxHalftoneSide = 1024;  // rows or columns of a halftone matrix
constexpr LONG kPddMaxLength = 100000000;   // |length| in 1/720 inch (about 3.5 km)
constexpr LONG kPddMaxDpi = 32767;          // dots per inch of a resolution (a devmode field is 16 bits)
constexpr LONG kPddMaxPagePixelPairs = 65536;  // papers x resolutions with page pixels

struct PDDPaperIndex;
struct PDDEnvironmentIndex;
struct PDDContext {
    HGLOBAL self;         // own memory handle
    LONG line;            // lines read so far in the current file
    LPCWSTR fileName;     // file being read
    HANDLE file;          // its handle
    DWORD language;       // PDD_LANG_*
    LONG pdlWord;         // "LanguageLevel:"
    DWORD colorDevice;    // 3 "True", 1 otherwise, 0 absent
    PDDList<PDDResolution> res;
    PDDList<PDDPaper> papers;
    PDDList<PDDEnvironment> env;  // no default
    PDDList<PDDOption> trays;     // "InputSlot"
    PDDText plugIn;
    PDDText model;
    PDDText version;
    PDDList<PDDOption> bins;   // extra: PDDBinFlags
    PDDList<PDDOption> media;
    DWORD unused[3];           // no keyword sets them
    LONG custMinW, custMinL, custMaxW, custMaxL, custDefW, custDefL;
    LONG custLeft, custTop, custRight, custBottom;
    PDDPaper* custPaper;
    PDDPaper* custAlias;
    BYTE langId;               // Windows primary language identifier
    BYTE nonEnglish;
    PDDText pjlPortrait;
    PDDText pjlLandscape;
    BYTE fontPitch;
    DWORD flags;               // PDDF_*
    PDDText renderer;          // "ADSRenderer:"
    PDDList<PDDOption> fontMaps;
    PDDList<PDDOption> downloads;
    PDDList<PDDOption> drvDithers;  // extra: PDDMatrix
    PDDText insKey;
    PDDList<PDDOption> insCodes;    // no default
    PDDErrorProc errorProc;
    DWORD throughput;
    PDDList<PDDOption> pagePixels;  // no default; extra: PDDPagePixels
    PDDList<PDDOption> colorMaps;   // extra: PDDGrayMark
    PDDList<PDDOption> prnDithers;
    PDDList<PDDOption> colorSpaces;

    // Reader state beyond the fields above.
    void* errorUser;
    bool haveDefaultCustom;  // "DefaultCustomPageSize:" seen
    int includeDepth;        // 0 while the outermost file is read
    int includeCount;        // "Include:" lines followed so far
    // When set, every included file the parse tries to read is added (once),
    // so that a cache of the result can tell when one of them changed.
    std::vector<std::u16string>* includedFiles;
    LPCWSTR openName;        // the file PDD_ParseFile is opening
    PDDIncludeProc includeProc;
    void* includeUser;
    PDDKeywordProc keywordProc;
    void* keywordUser;
    PDDNoticeProc noticeProc;
    void* noticeUser;
    struct PDDNoteState* notes;  // what the notices compare; made only with a notice callback
    PDDPaperIndex* paperIndex;   // the papers by name (pddread.cpp), made at first use
    PDDEnvironmentIndex* envIndex;  // the environment entries by name, likewise
};

// ---------------------------------------------------------------------------
// Entry points

// A new zero-filled parse context (its `self` holds the returned handle), or
// 0 when it cannot be allocated.
HGLOBAL PDD_Startup();
// Sets the optional error callback of a context.
void PDD_SetErrorCallback(HGLOBAL hContext, PDDErrorProc proc, void* user);
// Makes the parse add the names of the files it includes to `files` (the
// name as it was opened, each once); NULL stops it.
void PDD_SetIncludeRecorder(HGLOBAL hContext, std::vector<std::u16string>* files);
// Sets the optional callback told of each file an "Include:" line is about
// to read.
void PDD_SetIncludeCallback(HGLOBAL hContext, PDDIncludeProc proc, void* user);
// Sets the optional callback told of each keyword line, known or not.
void PDD_SetKeywordCallback(HGLOBAL hContext, PDDKeywordProc proc, void* user);
// Sets the optional callback told of each notice (see PDDNotice); set it
// before PDD_ParseFile.
void PDD_SetNoticeCallback(HGLOBAL hContext, PDDNoticeProc proc, void* user);
// Reads one PDD file into the context: 0 success, 2 empty file or no PDD
// tag, 3 no memory or no context, 4 the file cannot be opened. Errors of
// single lines are reported and do not change the result.
int PDD_ParseFile(HGLOBAL hContext, LPCWSTR fileName);
// Empties the line reader, frees every list with its entries and extra
// records, and frees the context. Returns 1.
int PDD_Shutdown(HGLOBAL hContext);
// Frees every list of a locked context (the freeing step of PDD_Shutdown).
void PDD_FreeLists(PDDContext* ctx);
// Reports an error through the context's callback (when it has one) and
// returns the code.
int PDD_HandleError(PDDContext* ctx, int code, const char* module, int position);

// The keyword table, sorted by strcmp order. A handler takes the context and
// the line positioned after the keyword field, and returns 0 or the code it
// reported.
struct PDDLine;
typedef int (*PDDKeyHandler)(PDDContext* ctx, PDDLine& line);
struct PDDKeyRow {
    DWORD unused;
    const char* keyword;
    PDDKeyHandler handler;
};
constexpr int kPddKeywordCount = 70;
const PDDKeyRow* PDD_KeyTable();
// The table row of a keyword field, or NULL.
const PDDKeyRow* InterestingKey(const char* keyword);

// Text helpers used by the builder and tests.
// Stores at most 120 characters of a C string, cut at its first CR or LF.
void txtcpy(PDDText& dst, const char* src);
// Compares two texts within their lengths (strcmp order, shorter first).
int txtcmp(const PDDText& a, const PDDText& b);
// The display text of an item: its translation, or its name when it has none.
inline const PDDText& DisplayText(const PDDItem& e) { return e.trans.len ? e.trans : e.name; }
