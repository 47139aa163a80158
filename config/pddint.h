// Internals shared by the PDD reader modules (pddread, pddread2, pddparse,
// pdd_ht): line reader, field splitting, text and list helpers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "config/pddread.h"

// Module names that the error reports give.
inline constexpr char kModRead[] = "pddread";
inline constexpr char kModRead2[] = "pddread2";
inline constexpr char kModParse[] = "pddparse";
inline constexpr char kModHalftone[] = "pdd_ht";

// A page-pixel record's key, its paper and resolution entries: the
// readers that pair every paper with every resolution find the records by it.
struct PDDPaperResKey {
    const void* paper;
    const void* res;
    bool operator==(const PDDPaperResKey& o) const { return paper == o.paper && res == o.res; }
};
struct PDDPaperResKeyHash {
    size_t operator()(const PDDPaperResKey& k) const {
        return std::hash<const void*>()(k.paper) * 31u ^ std::hash<const void*>()(k.res);
    }
};

// Delimiter sets of the field splits.
inline constexpr char kBlankSet[] = "\t \n\r";
inline constexpr char kColonSet[] = ":";
inline constexpr char kQuoteSet[] = "\"";
inline constexpr char kLineEndSet[] = "\n\r";
inline constexpr char kIncludeSet[] = "\r\n\"\t ";

// A keyword line taken apart by successive splits. Each split skips the
// delimiters at the current position, takes the characters up to the next
// delimiter or the end of the line, ends the field there by overwriting the
// delimiter and continues after it; a split that finds only delimiters yields
// NULL. The line is NUL-terminated and modified in place.
struct PDDLine {
    char* pos;
    // `endedAtDelim` (when given) tells whether the field was ended by a
    // delimiter rather than by the end of the line.
    char* Split(const char* delims, bool* endedAtDelim = nullptr);
};

// ---------------------------------------------------------------------------
// Line reader (one per process)

constexpr int kLineCapacity = 1024;
// Reads the next line into `buffer` (CR LF appended when the line ended with
// a line end) and returns the characters placed, 0 at the end of the file.
int _lgets(char* buffer, int capacity, HANDLE file);
// Empties the read-ahead buffer.
void _end_lgets();
// True (once) when the file being read passed kPddMaxFileBytes.
bool PDD_ReaderHitSizeLimit();
// Moves a file back over the characters still unread in the buffer and
// empties the buffer.
void RestoreFilePos(HANDLE file);
// 1 when the first line carries one of the two PDD tags.
BOOL ValidPDD(const char* line);

// ---------------------------------------------------------------------------
// Field functions (each returns a pointer into the line or NULL)

char* StripLeadingSpaces(char* s);
char* StripTrailingSpaces(char* s);
char* StripQuotes(char* s);
char* CleanupArgumentString(char* s);
// Cut the option at its first "/" (translation, cleaned) or "." (suffix).
char* TransString(char* option);
char* OrientString(char* option);
// 0 no suffix, 1 "port", 2 "land"; returns 0 for an empty option or any other
// suffix.
BOOL OrientValue(PDDContext* ctx, char* option, int* value);

// ---------------------------------------------------------------------------
// Texts

// True when the text equals `s` as txtcpy would store it (120 characters at
// most, cut at CR or LF).
bool TextEquals(const PDDText& t, const char* s);
// Case-insensitive form of TextEquals.
bool TextEqualsI(const PDDText& t, const char* s);
// Copies a text into a terminated buffer of at least kPddTextMax + 1 bytes.
void TextToCStr(const PDDText& t, char* out);
// Case-insensitive equality at equal length against a fixed list of names.
bool IsLegalValue(const char* text, const char* const* list, int count);

// ---------------------------------------------------------------------------
// Memory: zero-filled moveable blocks, locked at once.

void* PddAlloc(size_t bytes);
void PddFree(void* p);

// ---------------------------------------------------------------------------
// Lists. The Get-or-add functions split off the translation (and, where an
// orientation out value is given, the suffix); they return NULL with *error
// set to PDD_ERR_SYNTAX for a bad suffix or PDD_ERR_MEMORY without memory.

PDDOption* GetOrAddListEntry(char* option, PDDList<PDDOption>& list);
PDDOption* FindListEntry(PDDOption* first, const char* name);
PDDPaper* GetOrAddPaperEntry(PDDContext* ctx, char* option, int* orientation, int* error);
PDDPaper* FindPaperEntry(PDDContext* ctx, char* option, int* orientation, int* error);
// Frees the indexes of the paper and environment lists (PDD_FreeLists calls
// it).
void PDD_FreePaperIndex(PDDContext* ctx);
PDDResolution* GetOrAddResEntry(PDDContext* ctx, char* option);
PDDResolution* FindResEntry(PDDContext* ctx, char* option);
PDDEnvironment* GetOrAddEnvironmentEntry(PDDContext* ctx, char* name);
// Frees a list of option entries with their extra records (matrices: the
// extra is a PDDMatrix whose data block is freed too).
void FreeItemList(PDDList<PDDOption>& list, bool matrices);

// ---------------------------------------------------------------------------
// Keyword-level steps (pddparse)

void PDD_SetDefaultValues(PDDContext* ctx);
void PDD_CalcPapers(PDDContext* ctx);
void PDD_CheckAndFixPagePixels(PDDContext* ctx);
// The "Include:" handler and the halftone matrix handler.
int PDD_Include(PDDContext* ctx, PDDLine& line);
int CustomDriverDither(PDDContext* ctx, PDDLine& line);
// An option field: to the colon, which must be there.
char* TakeOption(PDDLine& line);

// The eight built-in halftone names, in identifier order.
extern const char* const Internal_HTNames[8];
// The 14 page types of the insertion codes, in position order, and their
// default codes.
extern const char* const Internal_InsTypes[14];
extern const char* const Internal_InsDefaults[14];

// ---------------------------------------------------------------------------
// Notices (pddnote). Each does nothing without a notice callback.

// The start of a keyword line (after the keyword callback): keeps the
// keyword for the notices of its handler and notes a quote left open.
void PDD_NoteLine(PDDContext* ctx, const char* keyword, const char* rest);
// A value not of its keyword's form, and what the parse reads it as.
void PDD_NoteForm(PDDContext* ctx, const char* value, const char* outcome);
// The display name an option field gives (after its "/", trimmed and
// unquoted), read before the field is split; empty without notices.
std::string PDD_NoteTrans(PDDContext* ctx, const char* option);
// An option line's definition of `entry`: the first is kept with its place;
// a later one with another display name or value is noted. `aspect` tells
// apart the keywords that define the same entry ("PaperDimension",
// "ImageableArea.land"); `trans` is empty when the line gives none.
void PDD_NoteDefinition(PDDContext* ctx, const void* entry, const char* aspect, const PDDText& name,
                        const std::string& trans, const std::string& value);
// A default line's option; `defining` is the keyword whose lines define
// the list's options. Checked at the end of the parse.
void PDD_NoteDefault(PDDContext* ctx, const void* entry, const char* defining, const PDDText& name);
// After the outermost file: notes each default that no option line defined.
void PDD_NoteEnd(PDDContext* ctx);
// Frees the notices' state.
void PDD_FreeNotes(PDDContext* ctx);
// True when `text` is a whole number: blanks, an optional sign, digits,
// blanks.
bool IsWholeNumber(const char* text);
