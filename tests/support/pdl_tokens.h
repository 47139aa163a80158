// A reader of printer byte streams for tests: it splits a PJL / PCL 5 /
// HP-GL/2 stream into tokens and reports every malformed escape sequence,
// HP-GL/2 command or binary byte count. It is written from the languages'
// syntax, independently of the driver's writers, so tests can check what the
// driver sends without restating its code.
#pragma once

#include <string>
#include <vector>

namespace vn::test {

enum class PdlKind {
    Uel,       // the universal exit "\x1b%-12345X"
    Pjl,       // one "@PJL ..." line, without its line end
    PclEsc,    // a PCL escape sequence, one token per parameter
    PclText,   // printable bytes in PCL mode (one token per run)
    Control,   // a control byte in PCL mode: \f, \r, \n, ...
    Hpgl,      // one HP-GL/2 command
};

struct PdlToken {
    PdlKind kind;
    // PclEsc: the sequence name without ESC and value, e.g. "&l" + "X" as
    // "&lX", "E" for a two-character sequence, "%A" for ESC%0A.
    // Hpgl: the upper-case mnemonic, e.g. "SP". Pjl: the whole line.
    // PclText: the text. Control: the byte.
    std::string name;
    std::string value;       // PclEsc: the value field as written ("" when none)
    std::string params;      // Hpgl: everything between mnemonic and terminator
    std::string data;        // binary data that followed (PclEsc W/V)
    size_t offset = 0;       // byte offset of the token in the stream
};

struct PdlParse {
    std::vector<PdlToken> tokens;
    std::vector<std::string> errors;  // empty when the stream is well formed
};

// Parses a stream that starts in PJL when it starts with the UEL, else in
// PCL. "\x1b%0B" / "\x1b%1B" enter HP-GL/2, "\x1b%0A" returns to PCL,
// "@PJL ENTER LANGUAGE=PCL" leaves PJL.
PdlParse ParsePdl(const std::string& bytes);

// Compact form of the tokens for assertions: PCL sequences as "&l1X", PJL
// lines as "@PJL ...", HP-GL/2 commands as "SP1;", text as "'text'",
// controls as "\\f" etc., joined by spaces.
std::string Summarize(const std::vector<PdlToken>& tokens);

// Count of tokens whose Summarize form equals text.
size_t CountOf(const std::vector<PdlToken>& tokens, const std::string& text);

// What a pattern fill sends: the pens it sets (the parameters of each
// HP-GL/2 "PC") and the data of the last pattern it downloads ("*cW").
struct PatternFill {
    std::vector<std::string> pens;
    std::string data;
};
PatternFill PensAndPattern(const PdlParse& parse);

}  // namespace vn::test
