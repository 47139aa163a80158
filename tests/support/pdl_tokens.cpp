/*
 * Splits a printer stream into tokens, and collects messages for what it can't read instead of
 * stopping there. Parser goes through the bytes once, in PJL, PCL or HP-GL/2 mode, and the stream
 * itself switches between them: the UEL sequence leads to PJL, a PJL line or a reset to PCL, and a
 * "%" escape sequence to HP-GL/2 or back. The functions at the end turn tokens into short text to
 * compare, and pick out pens and pattern data.
 */
#include "support/pdl_tokens.h"

#include <cctype>
#include <cstdio>

namespace vn::test {
namespace {

constexpr char kEsc = 0x1b;
const std::string kUel = "\x1b%-12345X";

enum class Mode { Pjl, Pcl, Hpgl };

// Good for one run, since Run() moves the result out. s_ is a reference, so the string must
// outlive the parser, as it does in ParsePdl().
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    PdlParse Run() {
        // A stream that opens with UEL starts in PJL mode, but the UEL is not consumed here: Pjl()
        // makes its token. Anything else is taken as PCL from the first byte.
        mode_ = s_.compare(0, kUel.size(), kUel) == 0 ? Mode::Pjl : Mode::Pcl;
        while (pos_ < s_.size()) {
            const size_t before = pos_;
            switch (mode_) {
            case Mode::Pjl: Pjl(); break;
            case Mode::Pcl: Pcl(); break;
            case Mode::Hpgl: Hpgl(); break;
            }
            if (pos_ == before) ++pos_;  // never stall on an error
        }
        // Text at the very end has no escape or control byte after it to flush it.
        FlushText();
        return std::move(out_);
    }

private:
    void Error(const std::string& what, size_t at) {
        char buf[48];
        std::snprintf(buf, sizeof buf, " at byte %zu", at);
        out_.errors.push_back(what + buf);
    }

    void Add(PdlKind kind, std::string name, size_t at) {
        PdlToken t;
        t.kind = kind;
        t.name = std::move(name);
        t.offset = at;
        out_.tokens.push_back(std::move(t));
    }

    // Gathered text becomes a token before whatever follows it adds its own, which keeps the
    // tokens in stream order. Escape() doesn't do this itself, so Pcl() must call it first.
    void FlushText() {
        if (text_.empty()) return;
        Add(PdlKind::PclText, text_, textAt_);
        text_.clear();
    }

    bool AtUel() const { return s_.compare(pos_, kUel.size(), kUel) == 0; }

    void Pjl() {
        if (AtUel()) {
            Add(PdlKind::Uel, "UEL", pos_);
            pos_ += kUel.size();
            return;
        }
        const char c = s_[pos_];
        if (c == '\r' || c == '\n') {
            ++pos_;
            return;
        }
        if (s_.compare(pos_, 4, "@PJL") != 0) {
            Error("unexpected byte in PJL", pos_);
            ++pos_;
            return;
        }
        const size_t at = pos_;
        const size_t end = s_.find('\n', pos_);
        if (end == std::string::npos) {
            Error("PJL line without line end", pos_);
            pos_ = s_.size();
            return;
        }
        std::string line = s_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A tab is below 32 and so is reported too; the line becomes a token all the same.
        for (char ch : line)
            if (static_cast<unsigned char>(ch) < 32) Error("control byte in PJL line", at);
        pos_ = end + 1;
        std::string upper;
        for (char ch : line) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Add(PdlKind::Pjl, line, at);
        // Case doesn't matter here, but spacing does, and a line naming another language leaves
        // the parser in PJL mode.
        if (upper == "@PJL ENTER LANGUAGE=PCL") mode_ = Mode::Pcl;
    }

    void Pcl() {
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == kEsc) {
            FlushText();
            Escape();
            return;
        }
        if (c < 32 || c == 127) {
            FlushText();
            Add(PdlKind::Control, std::string(1, static_cast<char>(c)), pos_);
            ++pos_;
            return;
        }
        if (text_.empty()) textAt_ = pos_;
        text_ += static_cast<char>(c);
        ++pos_;
    }

    // One escape sequence at pos_ (PCL or HP-GL/2 mode).
    void Escape() {
        const size_t at = pos_;
        // UEL must be tested first: it has the shape of a "%" sequence with value -12345 and final
        // X, which the code below would report as an unknown language switch.
        if (AtUel()) {
            Add(PdlKind::Uel, "UEL", at);
            pos_ += kUel.size();
            mode_ = Mode::Pjl;
            return;
        }
        if (pos_ + 1 >= s_.size()) {
            Error("escape at end of stream", at);
            pos_ = s_.size();
            return;
        }
        const unsigned char p = static_cast<unsigned char>(s_[pos_ + 1]);
        if (p >= 48 && p <= 126) {  // two-character sequence
            Add(PdlKind::PclEsc, std::string(1, static_cast<char>(p)), at);
            pos_ += 2;
            if (p == 'E') mode_ = Mode::Pcl;
            return;
        }
        if (p < 33 || p > 47) {
            Error("bad escape sequence", at);
            pos_ += 2;
            return;
        }
        pos_ += 2;
        std::string group;
        // The group character is optional: "%0A" has none, so its prefix is just "%".
        if (pos_ < s_.size()) {
            const unsigned char g = static_cast<unsigned char>(s_[pos_]);
            if (g >= 96 && g <= 126) {
                group = static_cast<char>(g);
                ++pos_;
            }
        }
        const std::string prefix = std::string(1, static_cast<char>(p)) + group;
        // Each turn reads one value and its letter. A lower-case letter means that another
        // parameter follows under the same prefix, an upper-case one ends the sequence. After the
        // escape byte, "*p100x200Y" gives "*pX" with 100 and "*pY" with 200, both with the offset
        // of the escape.
        for (;;) {
            const size_t valueAt = pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
            const std::string value = s_.substr(valueAt, pos_ - valueAt);
            if (pos_ >= s_.size()) {
                Error("unterminated escape sequence", at);
                return;
            }
            const unsigned char t = static_cast<unsigned char>(s_[pos_]);
            const bool combined = t >= 96 && t <= 126;
            const bool final = t >= 64 && t <= 94;
            if (!combined && !final) {
                Error("bad parameter character in escape sequence", pos_);
                return;
            }
            ++pos_;
            // Upper case gives a command one name whether it is combined or final: 'x' is 120, and
            // 120 - 32 is 88, 'X'.
            const char upper = static_cast<char>(combined ? t - 32 : t);
            PdlToken tok;
            tok.kind = PdlKind::PclEsc;
            tok.name = prefix + upper;
            tok.value = value;
            tok.offset = at;
            // "\x1b&p#X" is followed by # bytes of transparent print data.
            const bool takesData =
                upper == 'W' || (prefix == "*b" && upper == 'V') || (prefix == "&p" && upper == 'X');
            // The bytes are taken by count and not looked at, since they may hold an escape or any
            // other value. A combined command has its data right after its letter too, and the
            // next parameter follows the data.
            if (takesData) {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                // The test of *end catches a count such as "1.5", where strtol() stops at the
                // point. The token is still added, without data, and parsing goes on right after
                // the letter.
                if (value.empty() || *end != '\0' || n < 0) {
                    Error("binary command without a byte count", at);
                } else if (pos_ + static_cast<size_t>(n) > s_.size()) {
                    Error("binary data shorter than its byte count", at);
                    tok.data = s_.substr(pos_);
                    pos_ = s_.size();
                } else {
                    tok.data = s_.substr(pos_, static_cast<size_t>(n));
                    pos_ += static_cast<size_t>(n);
                }
            }
            out_.tokens.push_back(tok);
            if (prefix == "%") {
                if (upper == 'B') mode_ = Mode::Hpgl;
                else if (upper == 'A') mode_ = Mode::Pcl;
                else Error("unknown language switch", at);
            }
            if (final) return;
        }
    }

    void Hpgl() {
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == kEsc) {
            Escape();
            return;
        }
        if (c == ';' || c == ',' || std::isspace(c)) {
            ++pos_;
            return;
        }
        if (!std::isalpha(c) || pos_ + 1 >= s_.size() || !std::isalpha(static_cast<unsigned char>(s_[pos_ + 1]))) {
            Error("bad HP-GL/2 command", pos_);
            ++pos_;
            return;
        }
        const size_t at = pos_;
        std::string name;
        name += static_cast<char>(std::toupper(c));
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_ + 1])));
        pos_ += 2;
        PdlToken tok;
        tok.kind = PdlKind::Hpgl;
        tok.name = name;
        tok.offset = at;
        // Label text may hold semicolons and letters, so only the current terminator ends it. With
        // ETX as terminator, the label Hi gives "Hi" in mode 1 and "Hi" plus ETX in mode 0.
        if (name == "LB") {
            const size_t end = s_.find(labelEnd_, pos_);
            if (end == std::string::npos) {
                Error("label without terminator", at);
                tok.params = s_.substr(pos_);
                pos_ = s_.size();
            } else {
                // In terminator mode 0 the terminator is printed too.
                tok.params = s_.substr(pos_, end - pos_ + (labelEndPrinted_ ? 1 : 0));
                pos_ = end + 1;
            }
        } else if (name == "CO") {
            while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
            if (pos_ >= s_.size() || s_[pos_] != '"') {
                Error("comment without opening quote", at);
            } else {
                const size_t end = s_.find('"', pos_ + 1);
                if (end == std::string::npos) {
                    Error("comment without closing quote", at);
                    pos_ = s_.size();
                } else {
                    // Both quotes stay in params, and a semicolon between them doesn't end the
                    // comment.
                    tok.params = s_.substr(pos_, end + 1 - pos_);
                    pos_ = end + 1;
                }
            }
        } else if (name == "DT") {
            // The label terminator is a literal byte, then an optional mode.
            // It changes the terminator of later labels ("DT;" restores ETX,
            // mode 1); mode 0 prints the terminator as well.
            const size_t from = pos_;
            char terminator = '\x03';
            // The byte is taken whatever it is, except a semicolon, which leaves the default in
            // place.
            if (pos_ < s_.size() && s_[pos_] != ';') terminator = s_[pos_++];
            while (pos_ < s_.size() && (s_[pos_] == ',' || std::isdigit(static_cast<unsigned char>(s_[pos_])))) ++pos_;
            tok.params = s_.substr(from, pos_ - from);
            // "*,0" has three characters and a comma at index 1, so its mode is "0"; "*" alone
            // falls back to "1".
            const std::string mode = tok.params.size() > 2 && tok.params[1] == ',' ? tok.params.substr(2) : "1";
            if (mode != "0" && mode != "1") Error("bad label terminator mode", at);
            labelEnd_ = terminator;
            labelEndPrinted_ = mode == "0";
            if (pos_ < s_.size() && s_[pos_] == ';') ++pos_;
        } else if (name == "PE") {
            const size_t end = s_.find(';', pos_);
            if (end == std::string::npos) {
                Error("PE without terminator", at);
                pos_ = s_.size();
            } else {
                tok.params = s_.substr(pos_, end - pos_);
                // Unsigned bytes are needed here: as plain char, which may be signed, 191 to 254
                // could turn negative and fail the range test.
                for (unsigned char ch : tok.params) {
                    const bool flag = ch == ':' || ch == '<' || ch == '>' || ch == '=' || ch == '7';
                    if (!flag && !(ch >= 63 && ch <= 126) && !(ch >= 191 && ch <= 254))
                        Error("bad byte in PE data", at);
                }
                pos_ = end + 1;
            }
        } else {
            const size_t from = pos_;
            // A letter ends the parameters as a semicolon does, but is left for the next call:
            // "PU100,200PD" gives "PU" with "100,200", then "PD".
            while (pos_ < s_.size()) {
                const unsigned char ch = static_cast<unsigned char>(s_[pos_]);
                if (std::isdigit(ch) || ch == '+' || ch == '-' || ch == '.' || ch == ',' || ch == ' ') {
                    ++pos_;
                    continue;
                }
                break;
            }
            tok.params = s_.substr(from, pos_ - from);
            if (pos_ < s_.size()) {
                const unsigned char ch = static_cast<unsigned char>(s_[pos_]);
                if (ch == ';') ++pos_;
                else if (!std::isalpha(ch) && ch != kEsc) Error("bad HP-GL/2 parameter", pos_);
            }
        }
        out_.tokens.push_back(tok);
    }

    const std::string& s_;
    size_t pos_ = 0;
    Mode mode_ = Mode::Pcl;
    std::string text_;
    size_t textAt_ = 0;
    char labelEnd_ = '\x03';       // as "DT" sets it
    bool labelEndPrinted_ = false;  // terminator mode 0
    PdlParse out_;
};

// The value goes back between prefix and letter, so name "*pX" with value "100" shows as "*p100X".
// Binary data is left out, and an HP-GL/2 command gets a semicolon even if the stream had none.
std::string Show(const PdlToken& t) {
    switch (t.kind) {
    case PdlKind::Uel: return "UEL";
    case PdlKind::Pjl: return t.name;
    case PdlKind::PclEsc:
        if (t.name.size() == 1) return t.name;
        return t.name.substr(0, t.name.size() - 1) + t.value + t.name.back();
    case PdlKind::PclText: return "'" + t.name + "'";
    case PdlKind::Control: {
        const unsigned char c = static_cast<unsigned char>(t.name[0]);
        if (c == '\f') return "\\f";
        if (c == '\r') return "\\r";
        if (c == '\n') return "\\n";
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        return buf;
    }
    case PdlKind::Hpgl: return t.name + t.params + ";";
    }
    return "?";
}

}  // namespace

PdlParse ParsePdl(const std::string& bytes) { return Parser(bytes).Run(); }

std::string Summarize(const std::vector<PdlToken>& tokens) {
    std::string out;
    for (const PdlToken& t : tokens) {
        if (!out.empty()) out += ' ';
        out += Show(t);
    }
    return out;
}

// Compares the whole text that Show() gives, so the value counts too: "*p100X" and "*p+100X" are
// different.
size_t CountOf(const std::vector<PdlToken>& tokens, const std::string& text) {
    size_t n = 0;
    for (const PdlToken& t : tokens)
        if (Show(t) == text) ++n;
    return n;
}

// Pens are kept in stream order, repeats included, while a later "*cW" replaces the data of an
// earlier one.
PatternFill PensAndPattern(const PdlParse& parse) {
    PatternFill fill;
    for (const PdlToken& t : parse.tokens) {
        if (t.kind == PdlKind::Hpgl && t.name == "PC") fill.pens.push_back(t.params);
        if (t.kind == PdlKind::PclEsc && t.name == "*cW") fill.data = t.data;
    }
    return fill;
}

}  // namespace vn::test
