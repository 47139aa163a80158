// PDD reader: notices of lines that the parse reads by its rules but that
// are most likely an author's mistake (see PDDNotice). Nothing here changes
// what the parse stores; without a notice callback every function returns at
// once.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/pddint.h"

// Keeps a running record of what a parse has defined and defaulted, and turns lines that clash
// with it into calls of the context's notice callback. PDD_NoteLine has to run first for a line,
// because it stores the keyword that later notices of the same line repeat. PDD_NoteDefinition
// remembers the first definition of an entry and compares repeats with it, while PDD_NoteDefault
// keeps the last default by its defining keyword. PDD_NoteEnd then matches defaults against
// definitions once the last line is read. The record hangs off the context, from its first use
// until PDD_FreeNotes.
struct PDDNoteState {
    std::string keyword;  // the keyword field of the line being read
    struct Place {
        std::u16string file;
        LONG line = 0;
        std::string trans;  // the first line's display name
        std::string value;  // the last line's value
    };
    // The first definition of each entry by each keyword.
    std::map<std::pair<const void*, std::string>, Place> defined;
    // The names each defining keyword defined, in file order.
    std::map<std::string, std::vector<std::string>> definedNames;
    struct Default {
        const void* entry = nullptr;
        std::string name;
        std::string keyword;
        std::u16string file;
        LONG line = 0;
        int order = 0;  // told in the order of the lines
    };
    // The last default line of each list, by its defining keyword.
    std::map<std::string, Default> defaults;
    int defaultLines = 0;
};

namespace {

// Null means there is no context or no callback, and the callers then stop. Otherwise the record
// is made on the first call and belongs to the context.
PDDNoteState* State(PDDContext* ctx) {
    if (!ctx || !ctx->noticeProc) return nullptr;
    if (!ctx->notes) ctx->notes = new PDDNoteState;
    return ctx->notes;
}

// Copies by length, capped at kPddTextMax, so the text needs no terminator.
std::string TextString(const PDDText& t) { return std::string(t.text, t.len <= kPddTextMax ? t.len : kPddTextMax); }

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    // Blank text must leave here, as substr throws when its start is npos.
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Stamps the notice with the place being read now. Its texts point into the caller's locals and
// the note record, so the callback must copy what it wants to keep.
void Tell(PDDContext* ctx, PDDNotice& n) {
    n.file = ctx->fileName ? ctx->fileName : u"";
    n.line = ctx->line;
    ctx->noticeProc(n, ctx->noticeUser);
}

}  // namespace

// Blanks, one sign, digits and trailing white space may appear in that order: " 42 " and "-7"
// pass, while "", "+", "4x" and "1 2" fail. The size of the number is not checked.
bool IsWholeNumber(const char* text) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    while (*text >= '0' && *text <= '9') ++text;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    return *text == 0;
}

void PDD_NoteLine(PDDContext* ctx, const char* keyword, const char* rest) {
    PDDNoteState* s = State(ctx);
    if (!s) return;
    // Stored before the quote check can return, because later notices of this line point into this
    // string.
    s->keyword = keyword ? keyword : "";
    int quotes = 0;
    for (const char* p = rest; p && *p; ++p) quotes += *p == '"';
    // An odd count means a quote was left open, as in "a" "b with its three quotes.
    if (quotes % 2 == 0) return;
    PDDNotice n{};
    n.kind = PDD_NOTE_OPEN_QUOTE;
    n.keyword = s->keyword.c_str();
    n.value = "";
    n.outcome = "the quoted text runs to the end of the line";
    n.defining = "";
    Tell(ctx, n);
}

void PDD_NoteForm(PDDContext* ctx, const char* value, const char* outcome) {
    PDDNoteState* s = State(ctx);
    if (!s) return;
    const std::string v = Trimmed(value ? value : "");
    PDDNotice n{};
    n.kind = PDD_NOTE_FORM;
    n.keyword = s->keyword.c_str();
    n.value = v.c_str();
    n.outcome = outcome ? outcome : "";
    n.defining = "";
    Tell(ctx, n);
}

// Copies the text behind the first slash and leaves the option as it is: A4/"A4 paper" gives A4
// paper. An empty result tells PDD_NoteDefinition that there is no display name to compare.
std::string PDD_NoteTrans(PDDContext* ctx, const char* option) {
    if (!State(ctx) || !option) return std::string();
    const char* slash = std::strchr(option, '/');
    if (!slash) return std::string();
    std::string t = Trimmed(slash + 1);
    if (!t.empty() && t.front() == '"') {
        t.erase(0, 1);
        if (!t.empty() && t.back() == '"') t.pop_back();
    }
    return t;
}

void PDD_NoteDefinition(PDDContext* ctx, const void* entry, const char* aspect, const PDDText& name,
                        const std::string& trans, const std::string& value) {
    PDDNoteState* s = State(ctx);
    if (!s || !entry) return;
    const std::string v = Trimmed(value);
    // The aspect is part of the key, so a PageSize and a PaperDimension line for one paper do not
    // count as a redefinition.
    const auto key = std::make_pair(entry, std::string(aspect));
    const auto at = s->defined.find(key);
    if (at == s->defined.end()) {
        s->defined.emplace(key, PDDNoteState::Place{ctx->fileName ? ctx->fileName : u"", ctx->line, trans, v});
        s->definedNames[aspect].push_back(TextString(name));
        return;
    }
    // Compared with the value in effect (the last line's) and the display
    // name the entry keeps (the first line's).
    PDDNoteState::Place& first = at->second;
    const bool otherTrans = !trans.empty() && !first.trans.empty() && trans != first.trans;
    const bool otherValue = v != first.value;
    // Updated on every repeat: values 1, 2, 2 give one notice, for the second line, since the
    // third agrees with the value then in effect.
    first.value = v;
    if (!otherTrans && !otherValue) return;
    std::string outcome;
    if (otherValue) outcome = "this line's value is used";
    if (otherTrans) outcome += std::string(outcome.empty() ? "" : "; ") + "the first line's display name stays";
    const std::string option = TextString(name);
    PDDNotice n{};
    n.kind = PDD_NOTE_REDEFINED;
    n.keyword = s->keyword.c_str();
    n.value = option.c_str();
    n.outcome = outcome.c_str();
    n.defining = "";
    n.firstFile = first.file.c_str();
    n.firstLine = first.line;
    Tell(ctx, n);
}

void PDD_NoteDefault(PDDContext* ctx, const void* entry, const char* defining, const PDDText& name) {
    PDDNoteState* s = State(ctx);
    if (!s) return;
    // A later default under the same keyword replaces the earlier one together with its place and
    // order.
    s->defaults[defining] = {entry, TextString(name), s->keyword, ctx->fileName ? ctx->fileName : u"", ctx->line,
                             ++s->defaultLines};
}

// Has to wait for the last line, since a default may stand ahead of its definition. It fills in
// the saved file and line itself, because Tell would stamp the current ones.
void PDD_NoteEnd(PDDContext* ctx) {
    PDDNoteState* s = State(ctx);
    if (!s) return;
    std::vector<std::pair<const std::string*, const PDDNoteState::Default*>> undefined;
    for (const auto& [defining, d] : s->defaults)
        if (!s->defined.count(std::make_pair(d.entry, defining))) undefined.push_back({&defining, &d});
    // The map runs in keyword order; sorting brings the notices back into line order.
    std::sort(undefined.begin(), undefined.end(), [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    for (const auto& [defining, d] : undefined) {
        std::string offered;
        for (const std::string& name : s->definedNames[*defining]) offered += (offered.empty() ? "" : ", ") + name;
        PDDNotice n{};
        n.kind = PDD_NOTE_UNDEFINED_DEFAULT;
        n.keyword = d->keyword.c_str();
        n.value = d->name.c_str();
        n.outcome = offered.c_str();
        n.defining = defining->c_str();
        n.file = d->file.c_str();
        n.line = d->line;
        ctx->noticeProc(n, ctx->noticeUser);
    }
}

void PDD_FreeNotes(PDDContext* ctx) {
    if (!ctx) return;
    delete ctx->notes;
    // Clearing the pointer makes a second call harmless and lets State start a new record.
    ctx->notes = nullptr;
}
