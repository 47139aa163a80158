// Helpers of the PDD and configuration-block tests.
#pragma once

#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "config/pddread.h"
#include "support/machine_root.h"

namespace vn::test {

// One error report of a parse.
struct PddReport {
    int code;
    std::string module;
    int line;
    std::string file;  // the file name the report gives (UTF-8)
    std::string message;
};

// Records every report into a vector<PddReport>.
void RecordReport(const char* message, int code, LPCWSTR file, LONG line, const char* module, int position,
                  void* user);

// A parse of one file: startup, callback, PDD_ParseFile; the context stays
// locked for inspection and is shut down with the object.
class PddParse {
public:
    explicit PddParse(const std::string& path);
    ~PddParse();
    PddParse(const PddParse&) = delete;
    PddParse& operator=(const PddParse&) = delete;

    int result = -1;
    std::vector<PddReport> reports;
    PDDContext* ctx = nullptr;
    HGLOBAL handle = 0;

    // Builds a configuration block from the parsed context (the caller frees
    // it with CFG_FreeBlock); 0 when the build fails.
    HGLOBAL Build();

private:
    std::u16string path_;
};

// Test base: a machine root per test and a helper that writes PDD files.
class PddTest : public MachineRootTest {
protected:
    // Writes `text` as a file under the root and returns its path.
    std::string Write(const std::string& name, const std::string& text);
    // A PDD with the tag line and then `body`.
    std::string WritePdd(const std::string& name, const std::string& body);
};

std::u16string U16(const std::string& s);
std::string Text(const PDDText& t);

template <class E>
int ListSize(const PDDList<E>& l) {
    int n = 0;
    for (const E* e = l.first; e; e = e->next) ++n;
    return n;
}
template <class E>
const E* Nth(const PDDList<E>& l, int i) {
    const E* e = l.first;
    while (e && i-- > 0) e = e->next;
    return e;
}
template <class E>
const E* Named(const PDDList<E>& l, const std::string& name) {
    for (const E* e = l.first; e; e = e->next)
        if (Text(e->name) == name) return e;
    return nullptr;
}

// A locked view of a built block.
class BlockView {
public:
    explicit BlockView(HGLOBAL h);
    ~BlockView();
    const CfgHeader* hdr = nullptr;
    const CfgSection& Sect(int s) const { return hdr->sect[s]; }
    std::u16string Wide(int section, int index) const;
    std::string Ansi(int section, int index) const;
    WORD Word(int section, int index) const;
    std::vector<BYTE> Bytes(int section) const;
    LONG Long(int section, size_t byteOffset) const;

private:
    HGLOBAL h_;
};

// Reads an expected-image file (see fixtures/small.image) into bytes.
// Fails the current test on a syntax error or a failed offset assertion.
std::vector<BYTE> ReadImageFile(const std::string& path);

}  // namespace vn::test
