/*
 * Runs the PDD parser and the configuration-block builder for the tests and turns their results
 * into plain values a test can compare. PddParse keeps its parser handle locked while it lives,
 * and Build lends that handle to a new block so that PDD_GetConfig can fill it. BlockView locks a
 * finished block and copies sections out of it. ReadImageFile makes the expected bytes from a text
 * description, independently of the builder. The views unlock in their destructors, so a view has
 * to end before its block is freed.
 */
#include "pdd_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace vn::test {

std::u16string U16(const std::string& s) { return vn::FromUtf8(s); }
std::string Text(const PDDText& t) { return std::string(t.text, t.len); }

// `user` has to be the vector given to PDD_SetErrorCallback. A null message or module is stored as
// an empty string, and the position is dropped.
void RecordReport(const char* message, int code, LPCWSTR file, LONG line, const char* module, int, void* user) {
    auto* out = static_cast<std::vector<PddReport>*>(user);
    out->push_back({code, module ? module : "", static_cast<int>(line), vn::ToUtf8(file), message ? message : ""});
}

// The callback is set before the parse, otherwise the reports of the parse would be lost. The
// context is locked whatever PDD_ParseFile returned, so a test can inspect a failed parse too.
// Without a handle, `result` stays -1 and `ctx` null.
PddParse::PddParse(const std::string& path) : path_(U16(path)) {
    handle = PDD_Startup();
    if (!handle) return;
    PDD_SetErrorCallback(handle, RecordReport, &reports);
    result = PDD_ParseFile(handle, path_.c_str());
    ctx = static_cast<PDDContext*>(GlobalLock(handle));
}

// The lock taken in the constructor is released before the shutdown ends the handle.
PddParse::~PddParse() {
    if (ctx) GlobalUnlock(handle);
    if (handle) PDD_Shutdown(handle);
}

HGLOBAL PddParse::Build() {
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    // The header carries the parser handle only for the duration of PDD_GetConfig. The block is
    // unlocked for that call, so its address is fetched again afterwards.
    hdr->hContext = handle;
    GlobalUnlock(h);
    BOOL ok = PDD_GetConfig(h);
    hdr = static_cast<CfgHeader*>(GlobalLock(h));
    // Cleared so that the returned block does not keep a handle which this object's destructor
    // shuts down.
    hdr->hContext = 0;
    GlobalUnlock(h);
    if (!ok) {
        CFG_FreeBlock(h);
        return 0;
    }
    return h;
}

std::string PddTest::Write(const std::string& name, const std::string& text) {
    std::string path = Root() + "/" + name;
    WriteTextFile(path, text);
    return path;
}

std::string PddTest::WritePdd(const std::string& name, const std::string& body) {
    return Write(name, "*PDD-VNO: test\n" + body);
}

BlockView::BlockView(HGLOBAL h) : h_(h) { hdr = h ? static_cast<const CfgHeader*>(GlobalLock(h)) : nullptr; }
BlockView::~BlockView() {
    if (hdr) GlobalUnlock(h_);
}

// The copy stays valid after the section is unlocked. A section that cannot be locked gives an
// empty vector, the same as one whose total is 0.
std::vector<BYTE> BlockView::Bytes(int section) const {
    std::vector<BYTE> out;
    const BYTE* p = CFG_LockSection(hdr, section);
    if (!p) return out;
    out.assign(p, p + hdr->sect[section].total);
    CFG_UnlockSection(hdr, section);
    return out;
}

std::u16string BlockView::Wide(int section, int index) const {
    std::vector<BYTE> b = Bytes(section);
    const CfgSection& s = hdr->sect[section];
    if (index < 0 || index >= s.count || b.empty()) return u"<none>";
    std::u16string out;
    // Entries have a fixed width: with entrySize 64, index 1 covers bytes 64 to 127 and the last
    // unit starts at 126. A zero unit ends the text earlier.
    for (size_t i = static_cast<size_t>(index) * s.entrySize; i + 1 < (index + 1u) * s.entrySize; i += 2) {
        char16_t c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (!c) break;
        out += c;
    }
    return out;
}

std::string BlockView::Ansi(int section, int index) const {
    std::vector<BYTE> b = Bytes(section);
    const CfgSection& s = hdr->sect[section];
    if (index < 0 || index >= s.count || b.empty()) return "<none>";
    const char* p = reinterpret_cast<const char*>(b.data()) + static_cast<size_t>(index) * s.entrySize;
    // The length is bounded by the entry, so text that fills its entry without a terminator does
    // not run into the next one.
    return std::string(p, strnlen(p, s.entrySize));
}

WORD BlockView::Word(int section, int index) const {
    std::vector<BYTE> b = Bytes(section);
    // Index 3 needs 8 bytes in the section. A shorter section gives the marker 0xDEAD and does not
    // fail the test by itself.
    if (b.size() < (index + 1u) * 2) return 0xDEAD;
    return static_cast<WORD>(b[index * 2] | (b[index * 2 + 1] << 8));
}

// Takes a byte offset, not an index; memcpy lets it be unaligned. An offset past the end fails the
// test and gives 0.
LONG BlockView::Long(int section, size_t off) const {
    std::vector<BYTE> b = Bytes(section);
    LONG v = 0;
    if (off + 4 <= b.size()) std::memcpy(&v, b.data() + off, 4);
    else ADD_FAILURE() << "offset " << off << " outside section " << section;
    return v;
}

namespace {

void PutLE(std::vector<BYTE>& out, unsigned long long v, int bytes) {
    // Low byte first: 0x1234 in 2 bytes gives 34 12. Higher bytes are dropped, so -1 in 4 bytes
    // gives FF FF FF FF.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8. Text that is no number throws.
long long Number(const std::string& tok) { return std::stoll(tok, nullptr, 0); }

std::string Quoted(std::istringstream& in) {
    in >> std::ws;
    std::string s;
    if (in.get() != '"') return "<bad>";
    std::getline(in, s, '"');
    return s;
}

}  // namespace

// Directives, one per line, '#' starts a comment:
//   @N                      the image so far is N bytes long
//   u8|u16|u32|i32 v...     little-endian integers
//   z N                     N zero bytes
//   w "text" N              UTF-16LE text padded with zeros to N bytes
//   a "text" N              ANSI text padded with zeros to N bytes
//   desc count size total default   a section descriptor (run-time fields 0)
std::vector<BYTE> ReadImageFile(const std::string& path) {
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::vector<BYTE> out;
    std::string raw;
    int lineNo = 0;
    while (std::getline(f, raw)) {
        ++lineNo;
        bool quoted = false;
        // A '#' inside quotes belongs to the text: a "No #1" 8 # label is cut at the second '#'.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '"') quoted = !quoted;
            if (raw[i] == '#' && !quoted) {
                raw.resize(i);
                break;
            }
        }
        std::istringstream in(raw);
        std::string op;
        if (!(in >> op)) continue;
        if (op[0] == '@') {
            // Only checks the position and adds nothing, so a wrong count shows up near its cause.
            EXPECT_EQ(out.size(), static_cast<size_t>(Number(op.substr(1)))) << path << ":" << lineNo;
        } else if (op == "u8" || op == "u16" || op == "u32" || op == "i32") {
            int bytes = op == "u8" ? 1 : op == "u16" ? 2 : 4;
            std::string v;
            while (in >> v) PutLE(out, static_cast<unsigned long long>(Number(v)), bytes);
        } else if (op == "z") {
            long long n;
            in >> n;
            out.insert(out.end(), static_cast<size_t>(n), 0);
        } else if (op == "w" || op == "a") {
            std::string text = Quoted(in);
            long long n;
            in >> n;
            size_t start = out.size();
            // Each byte of the text becomes one unit: w "AB" 8 gives 41 00 42 00 and four zeros.
            for (char c : text) PutLE(out, static_cast<unsigned char>(c), op == "w" ? 2 : 1);
            // Strictly less, so at least one zero byte follows the text: in 8 ANSI bytes 7
            // characters fit and 8 do not. After a failure the resize still brings the field to N
            // bytes, which keeps later offsets right.
            EXPECT_LT(out.size() - start, static_cast<size_t>(n)) << path << ":" << lineNo << " text does not fit";
            out.resize(start + static_cast<size_t>(n), 0);
        } else if (op == "desc") {
            long long c, s, t, d;
            in >> c >> s >> t >> d;
            PutLE(out, static_cast<unsigned long long>(c), 4);
            PutLE(out, static_cast<unsigned long long>(s), 4);
            PutLE(out, static_cast<unsigned long long>(t), 4);
            PutLE(out, static_cast<unsigned long long>(d), 4);
            // The run-time fields take 8 bytes, which makes a descriptor 24 bytes long.
            PutLE(out, 0, 8);
        } else {
            ADD_FAILURE() << path << ":" << lineNo << " unknown directive " << op;
        }
    }
    return out;
}

}  // namespace vn::test
