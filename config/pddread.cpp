// PDD reader: the buffered line reader, field splitting, the option lists,
// error reports and the parse of one file.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "config/pddint.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

// ---------------------------------------------------------------------------
// Line reader. One read-ahead buffer per process: only one parse runs at a
// time, and a file suspended by an include is moved back to where its
// consumer stopped before another file is read.

namespace {

constexpr int kGetBufSize = 2048;
char _getbuf[kGetBufSize];
int _getpos = -1;    // position of the character last consumed
int _getend = -1;    // position of the last valid character
int _lastterm = 0;   // line end (CR or LF) that ended the last line, or 0
HANDLE oldfh = 0;    // the file whose bytes are in _getbuf
DWORD _readcount = 0;  // bytes read from that file so far
bool _toolong = false; // a file passed kPddMaxFileBytes

// Files suspended while an included file is read: where the reader stopped
// in them is their file position; what line end ended their last line is
// kept here, so that they continue exactly as if never interrupted.
struct Suspended {
    HANDLE file;
    int lastterm;
    DWORD readcount;
};
constexpr int kMaxSuspended = 16;
Suspended _suspended[kMaxSuspended];
int _nsuspended = 0;

// The next character of the current file, refilling the buffer as needed.
bool NextChar(int* c) {
    if (_getpos >= _getend) {
        DWORD got = 0;
        // A file longer than any PDD (a device, say) ends there, reported.
        const DWORD room = kPddMaxFileBytes - _readcount;
        if (room == 0) {
            char probe;
            DWORD more = 0;
            if (oldfh && ReadFile(oldfh, &probe, 1, &more, nullptr) && more) _toolong = true;
        } else if (!oldfh || !ReadFile(oldfh, _getbuf, room < kGetBufSize ? room : kGetBufSize, &got, nullptr)) got = 0;
        _readcount += got;
        _getpos = -1;
        _getend = static_cast<int>(got) - 1;
        if (got == 0) {
            _lastterm = 0;
            return false;
        }
    }
    *c = static_cast<unsigned char>(_getbuf[++_getpos]);
    return true;
}

void Resume(HANDLE file) {
    for (int i = 0; i < _nsuspended; ++i) {
        if (_suspended[i].file != file) continue;
        _lastterm = _suspended[i].lastterm;
        _readcount = _suspended[i].readcount;
        _suspended[i] = _suspended[--_nsuspended];
        return;
    }
}

}  // namespace

void _end_lgets() {
    _getpos = -1;
    _getend = -1;
    _lastterm = 0;
    _readcount = 0;
}

bool PDD_ReaderHitSizeLimit() {
    bool hit = _toolong;
    _toolong = false;
    return hit;
}

void RestoreFilePos(HANDLE file) {
    // Back over the characters not yet consumed. A file already closed fails
    // the seek and is forgotten.
    LONG back = static_cast<LONG>(_getend - _getpos);
    if (file && SetFilePointer(file, -back, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER) {
        int slot = 0;
        while (slot < _nsuspended && _suspended[slot].file != file) ++slot;
        if (slot == kMaxSuspended) {  // cannot happen within the include depth; keep the newest
            for (int i = 1; i < kMaxSuspended; ++i) _suspended[i - 1] = _suspended[i];
            slot = kMaxSuspended - 1;
        } else if (slot == _nsuspended) {
            ++_nsuspended;
        }
        _suspended[slot] = {file, _lastterm, _readcount - static_cast<DWORD>(back)};
    }
    _end_lgets();
}

int _lgets(char* buffer, int capacity, HANDLE file) {
    if (!buffer || capacity < 4) return 0;
    if (file && file != oldfh) {
        RestoreFilePos(oldfh);
        oldfh = file;
        Resume(file);
    }
    int c = 0;
    for (;;) {
        if (!NextChar(&c)) return 0;
        if (c == 0) return 0;  // a NUL where a line would begin ends the file
        if (c == '\r' || c == '\n') {
            if (c == _lastterm) {  // two equal line ends: an empty line
                _lastterm = c;
                buffer[0] = '\r';
                buffer[1] = '\n';
                buffer[2] = 0;
                return 2;
            }
            continue;  // second half of a pair, or a line end at the start
        }
        break;
    }
    const int keep = capacity - 3;
    int n = 0;
    for (;;) {
        buffer[n++] = static_cast<char>(c);
        if (n == keep) {  // too long: the rest is the following line
            buffer[n] = 0;
            return n;
        }
        if (!NextChar(&c)) {  // the file ends inside the line
            buffer[n] = 0;
            return n;
        }
        if (c == 0) {  // a NUL ends the line; reading goes on after it
            buffer[n] = 0;
            return n;
        }
        if (c == '\r' || c == '\n') {
            _lastterm = c;
            buffer[n++] = '\r';
            buffer[n++] = '\n';
            buffer[n] = 0;
            return n;
        }
    }
}

namespace {
bool Check_Tag(const char* line, const char* tag) { return std::strncmp(line, tag, std::strlen(tag)) == 0; }
}  // namespace

BOOL ValidPDD(const char* line) {
    if (!line) return 0;
    return Check_Tag(line, "*PDD-VNO:") || Check_Tag(line, "*PDD-Quorvane:");
}

// ---------------------------------------------------------------------------
// Field splitting and cleaning

char* PDDLine::Split(const char* delims, bool* endedAtDelim) {
    if (endedAtDelim) *endedAtDelim = false;
    if (!pos) return nullptr;
    char* p = pos + std::strspn(pos, delims);
    if (!*p) {
        pos = p;
        return nullptr;
    }
    char* q = p + std::strcspn(p, delims);
    if (*q) {
        *q = 0;
        pos = q + 1;
        if (endedAtDelim) *endedAtDelim = true;
    } else {
        pos = q;
    }
    return p;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

char* StripLeadingSpaces(char* s) {
    if (!s) return nullptr;
    while (IsBlank(*s)) ++s;
    return *s ? s : nullptr;
}

char* StripTrailingSpaces(char* s) {
    if (!s || !*s) return nullptr;
    size_t n = std::strlen(s);
    while (n > 0 && IsBlank(s[n - 1])) s[--n] = 0;
    return n ? s : nullptr;
}

char* StripQuotes(char* s) {
    if (!s || *s != '"') return s;
    ++s;
    size_t n = std::strlen(s);
    while (n > 0 && IsBlank(s[n - 1])) s[--n] = 0;
    if (n > 0 && s[n - 1] == '"') s[--n] = 0;
    return s;
}

char* CleanupArgumentString(char* s) {
    s = StripLeadingSpaces(s);
    s = StripTrailingSpaces(s);
    s = StripQuotes(s);
    return (s && *s) ? s : nullptr;
}

char* TransString(char* option) {
    if (!option) return nullptr;
    char* slash = std::strchr(option, '/');
    if (!slash) return nullptr;
    *slash = 0;
    return CleanupArgumentString(slash + 1);
}

char* OrientString(char* option) {
    if (!option) return nullptr;
    char* dot = std::strchr(option, '.');
    if (!dot) return nullptr;
    *dot = 0;
    return dot + 1;
}

BOOL OrientValue(PDDContext*, char* option, int* value) {
    if (!option || !*option) return 0;
    char* suffix = OrientString(option);
    if (!suffix) {
        *value = 0;
        return 1;
    }
    char four[5] = {};
    std::strncpy(four, suffix, 4);
    if (lstrcmpiA(four, "port") == 0) {
        *value = 1;
        return 1;
    }
    if (lstrcmpiA(four, "land") == 0) {
        *value = 2;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Texts

namespace {
// The length a C string gets when stored as a PDD text.
size_t StoredLength(const char* s) {
    size_t n = 0;
    while (n < static_cast<size_t>(kPddTextMax) && s[n] && s[n] != '\r' && s[n] != '\n') ++n;
    return n;
}
}  // namespace

void txtcpy(PDDText& dst, const char* src) {
    std::memset(dst.text, 0, sizeof dst.text);
    size_t n = src ? StoredLength(src) : 0;
    if (n) std::memcpy(dst.text, src, n);
    dst.len = static_cast<WORD>(n);
}

int txtcmp(const PDDText& a, const PDDText& b) {
    size_t n = a.len < b.len ? a.len : b.len;
    int r = n ? std::memcmp(a.text, b.text, n) : 0;
    if (r) return r;
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

bool TextEquals(const PDDText& t, const char* s) {
    if (!s) return t.len == 0;
    size_t n = StoredLength(s);
    return n == t.len && std::memcmp(t.text, s, n) == 0;
}

void TextToCStr(const PDDText& t, char* out) {
    size_t n = t.len <= kPddTextMax ? t.len : kPddTextMax;
    std::memcpy(out, t.text, n);
    out[n] = 0;
}

bool TextEqualsI(const PDDText& t, const char* s) {
    char a[kPddTextMax + 1];
    char b[kPddTextMax + 1];
    TextToCStr(t, a);
    size_t n = s ? StoredLength(s) : 0;
    if (n) std::memcpy(b, s, n);
    b[n] = 0;
    return lstrcmpiA(a, b) == 0;
}

bool IsLegalValue(const char* text, const char* const* list, int count) {
    if (!text) return false;
    for (int i = 0; i < count; ++i)
        if (lstrcmpiA(text, list[i]) == 0) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Memory

void* PddAlloc(size_t bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    if (!p) GlobalFree(h);
    return p;
}

void PddFree(void* p) {
    if (!p) return;
    HGLOBAL h = GlobalHandle(p);
    if (!h) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

// ---------------------------------------------------------------------------
// Lists

namespace {

// Finds the item named `name` or appends a new one; the translation goes into
// an item that has none yet.
// Appends a new item after `last` (NULL: the list is empty).
template <class E>
E* AppendItem(PDDList<E>& list, E* last, const char* name, const char* trans) {
    E* e = static_cast<E*>(PddAlloc(sizeof(E)));
    if (!e) return nullptr;
    txtcpy(e->name, name);
    if (trans) txtcpy(e->trans, trans);
    if (last) last->next = e;
    else list.first = e;
    ++list.count;
    return e;
}

template <class E>
E* GetOrAddItem(PDDList<E>& list, const char* name, const char* trans) {
    E* last = nullptr;
    for (E* e = list.first; e; e = e->next) {
        if (TextEquals(e->name, name)) {
            if (!e->trans.len && trans) txtcpy(e->trans, trans);
            return e;
        }
        last = e;
    }
    return AppendItem(list, last, name, trans);
}

template <class E>
E* FindItem(E* first, const char* name) {
    for (E* e = first; e; e = e->next)
        if (TextEquals(e->name, name)) return e;
    return nullptr;
}

}  // namespace

PDDOption* GetOrAddListEntry(char* option, PDDList<PDDOption>& list) {
    if (!option) return nullptr;
    char* trans = TransString(option);
    return GetOrAddItem(list, option, trans);
}

PDDOption* FindListEntry(PDDOption* first, const char* name) { return name ? FindItem(first, name) : nullptr; }

// The papers by their names as stored, so that a PDD of thousands of papers
// reads in time linear in its lines. It follows the list: when the list's
// first entry or count is not what the index holds, it is made again from the
// list (the first of equal names wins, as a search from the front finds).
struct PDDPaperIndex {
    std::unordered_map<std::string, PDDPaper*> byName;
    PDDPaper* first = nullptr;
    PDDPaper* last = nullptr;
};

namespace {

std::string StoredName(const char* s) { return std::string(s, StoredLength(s)); }

PDDPaperIndex& PaperIndex(PDDContext* ctx) {
    if (!ctx->paperIndex) ctx->paperIndex = new PDDPaperIndex;
    PDDPaperIndex& index = *ctx->paperIndex;
    if (index.first != ctx->papers.first || index.byName.size() != static_cast<size_t>(ctx->papers.count)) {
        index.byName.clear();
        index.first = ctx->papers.first;
        index.last = nullptr;
        for (PDDPaper* p = ctx->papers.first; p; p = p->next) {
            index.byName.emplace(std::string(p->name.text, p->name.len), p);
            index.last = p;
        }
    }
    return index;
}

PDDPaper* FindIndexedPaper(PDDContext* ctx, const char* name) {
    PDDPaperIndex& index = PaperIndex(ctx);
    auto it = index.byName.find(StoredName(name));
    return it == index.byName.end() ? nullptr : it->second;
}

PDDPaper* GetOrAddIndexedPaper(PDDContext* ctx, const char* name, const char* trans) {
    PDDPaperIndex& index = PaperIndex(ctx);
    std::string key = StoredName(name);
    auto it = index.byName.find(key);
    if (it != index.byName.end()) {
        if (!it->second->trans.len && trans) txtcpy(it->second->trans, trans);
        return it->second;
    }
    PDDPaper* p = AppendItem(ctx->papers, index.last, name, trans);
    if (!p) return nullptr;
    index.byName.emplace(std::move(key), p);
    index.first = ctx->papers.first;
    index.last = p;
    return p;
}

}  // namespace

// The environment entries by name, kept as the paper index is: made again
// from the list when its first entry or count is not what the index holds.
struct PDDEnvironmentIndex {
    std::unordered_map<std::string, PDDEnvironment*> byName;
    PDDEnvironment* first = nullptr;
    PDDEnvironment* last = nullptr;
};

void PDD_FreePaperIndex(PDDContext* ctx) {
    delete ctx->paperIndex;
    ctx->paperIndex = nullptr;
    delete ctx->envIndex;
    ctx->envIndex = nullptr;
}

PDDPaper* GetOrAddPaperEntry(PDDContext* ctx, char* option, int* orientation, int* error) {
    *error = 0;
    if (!option) {
        *error = PDD_ERR_SYNTAX;
        return nullptr;
    }
    char* trans = TransString(option);
    if (orientation && !OrientValue(ctx, option, orientation)) {
        *error = PDD_ERR_SYNTAX;
        return nullptr;
    }
    PDDPaper* p = GetOrAddIndexedPaper(ctx, option, trans);
    if (!p) *error = PDD_ERR_MEMORY;
    return p;
}

PDDPaper* FindPaperEntry(PDDContext* ctx, char* option, int* orientation, int* error) {
    *error = PDD_ERR_SYNTAX;
    if (!option) return nullptr;
    TransString(option);
    if (orientation && !OrientValue(ctx, option, orientation)) return nullptr;
    PDDPaper* p = FindIndexedPaper(ctx, option);
    if (p) *error = 0;
    return p;
}

PDDResolution* GetOrAddResEntry(PDDContext* ctx, char* option) {
    if (!option) return nullptr;
    char* trans = TransString(option);
    return GetOrAddItem(ctx->res, option, trans);
}

PDDResolution* FindResEntry(PDDContext* ctx, char* option) {
    if (!option) return nullptr;
    TransString(option);
    return FindItem(ctx->res.first, option);
}

PDDEnvironment* GetOrAddEnvironmentEntry(PDDContext* ctx, char* name) {
    if (!name) return nullptr;
    if (!ctx->envIndex) ctx->envIndex = new (std::nothrow) PDDEnvironmentIndex;
    if (!ctx->envIndex) return nullptr;
    PDDEnvironmentIndex& index = *ctx->envIndex;
    if (index.first != ctx->env.first || index.byName.size() != static_cast<size_t>(ctx->env.count)) {
        index.byName.clear();
        index.first = ctx->env.first;
        index.last = nullptr;
        for (PDDEnvironment* e = ctx->env.first; e; e = e->next) {
            index.byName.emplace(std::string(e->name.text, e->name.len), e);
            index.last = e;
        }
    }
    std::string key = StoredName(name);
    const auto it = index.byName.find(key);
    if (it != index.byName.end()) return it->second;
    auto* e = static_cast<PDDEnvironment*>(PddAlloc(sizeof(PDDEnvironment)));
    if (!e) return nullptr;
    txtcpy(e->name, name);
    if (index.last) index.last->next = e;
    else ctx->env.first = e;
    ++ctx->env.count;
    index.byName.emplace(std::move(key), e);
    index.first = ctx->env.first;
    index.last = e;
    return e;
}

// ---------------------------------------------------------------------------
// Keyword lookup

const PDDKeyRow* InterestingKey(const char* keyword) {
    if (!keyword) return nullptr;
    const PDDKeyRow* table = PDD_KeyTable();
    int lo = 0, hi = kPddKeywordCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = std::strcmp(keyword, table[mid].keyword);
        if (r == 0) return &table[mid];
        if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Errors

int PDD_HandleError(PDDContext* ctx, int code, const char* module, int position) {
    if (!ctx || !ctx->errorProc) return code;
    const WCHAR* wname = ctx->fileName ? ctx->fileName : u"";
    std::string name = vn::ToAnsi(std::u16string(wname));
    const char* fmt;
    switch (code) {
        case PDD_ERR_INVALID: fmt = "Invalid PDD File (%s at line %d).\n"; break;
        case PDD_ERR_MEMORY: fmt = "Memory Allocation Error (%s at line %d).\n"; break;
        case PDD_ERR_OPEN:
            // An included file that cannot be read is named with the line
            // that includes it.
            fmt = ctx->includeDepth > 0 && ctx->openName ? "Unable to open included file %s (%s at line %d).\n"
                                                         : "Unable to open PDD File.\n";
            break;
        case PDD_ERR_HALFTONE: fmt = "Error parsing halftone in %s at line %d\n"; break;
        default: fmt = "Error in %s at line %d\n"; break;
    }
    char message[1024];
    if (code == PDD_ERR_OPEN && ctx->includeDepth > 0 && ctx->openName)
        VnFormatA(message, sizeof message, fmt, vn::ToAnsi(std::u16string(ctx->openName)).c_str(), name.c_str(),
                  static_cast<int>(ctx->line));
    else if (code == PDD_ERR_OPEN) VnFormatA(message, sizeof message, fmt);
    else VnFormatA(message, sizeof message, fmt, name.c_str(), static_cast<int>(ctx->line));
    ctx->errorProc(message, code, wname, ctx->line, module, position, ctx->errorUser);
    return code;
}

// ---------------------------------------------------------------------------
// Context and parse

HGLOBAL PDD_Startup() {
    HGLOBAL h = GlobalAlloc(GHND, sizeof(PDDContext));
    if (!h) return 0;
    auto* ctx = static_cast<PDDContext*>(GlobalLock(h));
    if (!ctx) {
        GlobalFree(h);
        return 0;
    }
    ctx->self = h;
    GlobalUnlock(h);
    return h;
}

namespace {
// Runs SET on the locked context; a null or freed handle sets nothing.
template <typename Set>
void SetOnContext(HGLOBAL hContext, Set set) {
    auto* ctx = hContext ? static_cast<PDDContext*>(GlobalLock(hContext)) : nullptr;
    if (!ctx) return;
    set(ctx);
    GlobalUnlock(hContext);
}
}  // namespace

void PDD_SetErrorCallback(HGLOBAL hContext, PDDErrorProc proc, void* user) {
    SetOnContext(hContext, [&](PDDContext* ctx) { ctx->errorProc = proc; ctx->errorUser = user; });
}

void PDD_SetIncludeRecorder(HGLOBAL hContext, std::vector<std::u16string>* files) {
    SetOnContext(hContext, [&](PDDContext* ctx) { ctx->includedFiles = files; });
}

void PDD_SetIncludeCallback(HGLOBAL hContext, PDDIncludeProc proc, void* user) {
    SetOnContext(hContext, [&](PDDContext* ctx) { ctx->includeProc = proc; ctx->includeUser = user; });
}

void PDD_SetKeywordCallback(HGLOBAL hContext, PDDKeywordProc proc, void* user) {
    SetOnContext(hContext, [&](PDDContext* ctx) { ctx->keywordProc = proc; ctx->keywordUser = user; });
}

void PDD_SetNoticeCallback(HGLOBAL hContext, PDDNoticeProc proc, void* user) {
    SetOnContext(hContext, [&](PDDContext* ctx) { ctx->noticeProc = proc; ctx->noticeUser = user; });
}

int PDD_ParseFile(HGLOBAL hContext, LPCWSTR fileName) {
    auto* ctx = hContext ? static_cast<PDDContext*>(GlobalLock(hContext)) : nullptr;
    if (!ctx) return PDD_HandleError(nullptr, PDD_ERR_MEMORY, kModRead, 1);
    // An include is recorded before it is opened: one that is missing now
    // must also make a cache stale once it appears.
    if (ctx->includeDepth > 0 && ctx->includedFiles && fileName && *fileName) {
        std::vector<std::u16string>& files = *ctx->includedFiles;
        const std::u16string name(fileName);
        bool known = false;
        for (const std::u16string& f : files) known = known || f == name;
        if (!known) files.push_back(name);
    }

    HGLOBAL hLine = GlobalAlloc(GHND, kLineCapacity);
    char* line = hLine ? static_cast<char*>(GlobalLock(hLine)) : nullptr;
    auto finish = [&](int result) {
        if (line) GlobalUnlock(hLine);
        if (hLine) GlobalFree(hLine);
        GlobalUnlock(hContext);
        return result;
    };
    if (!line) return finish(PDD_HandleError(ctx, PDD_ERR_MEMORY, kModRead, 2));

    HANDLE fh = INVALID_HANDLE_VALUE;
    ctx->openName = fileName;
    if (fileName && *fileName)
        fh = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (fh == INVALID_HANDLE_VALUE || fh == 0) {
        const int code = PDD_HandleError(ctx, PDD_ERR_OPEN, kModRead, 3);
        ctx->openName = nullptr;
        return finish(code);
    }
    ctx->openName = nullptr;

    PDD_ReaderHitSizeLimit();
    ctx->file = fh;
    ctx->fileName = fileName;
    ctx->line = 0;
    const bool outermost = ctx->includeDepth == 0;
    if (outermost) PDD_SetDefaultValues(ctx);

    if (_lgets(line, kLineCapacity, fh) == 0 || !ValidPDD(line)) {
        _end_lgets();
        CloseHandle(fh);
        return finish(PDD_HandleError(ctx, PDD_ERR_INVALID, kModRead, 4));
    }
    ctx->line = 1;

    while (_lgets(line, kLineCapacity, fh) > 0) {
        ++ctx->line;
        if (line[0] != '*') continue;
        if (line[1] == '%' || line[1] == '\r' || line[1] == '\n') continue;
        PDDLine pl{line + 1};
        char* keyword = pl.Split(kBlankSet);
        if (!keyword) continue;
        const PDDKeyRow* row = InterestingKey(keyword);
        if (ctx->keywordProc)
            ctx->keywordProc(keyword, pl.pos ? pl.pos : "", row != nullptr, fileName, ctx->line, ctx->keywordUser);
        if (!row) continue;
        PDD_NoteLine(ctx, keyword, pl.pos);
        row->handler(ctx, pl);
    }

    const bool tooLong = PDD_ReaderHitSizeLimit();
    _end_lgets();
    CloseHandle(fh);
    if (tooLong) return finish(PDD_HandleError(ctx, PDD_ERR_INVALID, kModRead, 5));
    if (outermost) {
        PDD_CalcPapers(ctx);
        PDD_CheckAndFixPagePixels(ctx);
        PDD_NoteEnd(ctx);
    }
    return finish(0);
}
