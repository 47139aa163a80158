// Parsing of the document scripts.
#include "host/vdoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/doccalls.h"
#include "host/shown.h"

namespace vn::host {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A word as it may appear in a one-line message: escaped, at most 40
// characters.
std::string Printable(const std::string& word) { return ::host::Shown(word, 40); }

}  // namespace

bool ParseDocument(const std::string& text, const std::string& fileName, Document* doc, std::string* error) {
    *doc = Document{};
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = ::host::Shown(fileName) + ":" + std::to_string(lineNo) + ": ";
        const std::string& name = words[0];
        if (name == "page") {
            if (words.size() > 1) {
                *error = where + "'page' takes no arguments";
                *doc = Document{};
                return false;
            }
            DocPage page;
            page.line = lineNo;
            doc->pages.push_back(std::move(page));
            continue;
        }
        if (name == "comment") {
            // The rest of the line, as written between the word and the end.
            const size_t at = line.find("comment") + 7;
            size_t from = at;
            while (from < line.size() && IsSpace(line[from])) ++from;
            size_t to = line.size();
            while (to > from && IsSpace(line[to - 1])) --to;
            const std::string text = line.substr(from, to - from);
            std::string bad;
            if (text.empty()) bad = "'comment' needs a text";
            else if (text.size() > kMaxCommentLength)
                bad = "a comment has at most " + std::to_string(kMaxCommentLength) + " characters";
            for (char c : text) {
                const auto u = static_cast<unsigned char>(c);
                if (bad.empty() && (c == '"' || u < 0x20 || u >= 0x7F))
                    bad = "a comment is printable ASCII without '\"'";
            }
            if (bad.empty() && doc->pages.empty()) bad = "'comment' before the first 'page'";
            if (!bad.empty()) {
                *error = where + bad;
                *doc = Document{};
                return false;
            }
            doc->pages.back().calls.push_back(DocCall{name, {text}, lineNo});
            continue;
        }
        if (const CallGroup* group = FindCallGroup(name)) {
            DocCall call;
            std::string bad = group->parse(words, line, &call);
            if (bad.empty() && doc->pages.empty()) bad = "'" + name + "' before the first 'page'";
            if (!bad.empty()) {
                *error = where + bad;
                *doc = Document{};
                return false;
            }
            call.name = name;
            call.line = lineNo;
            doc->pages.back().calls.push_back(std::move(call));
            continue;
        }
        *error = where + "unknown drawing call '" + Printable(name) + "'";
        *doc = Document{};
        return false;
    }
    if (doc->pages.empty()) {
        *error = ::host::Shown(fileName) + ": the document has no page (a 'page' line starts each page)";
        return false;
    }
    return true;
}

bool LoadDocument(const std::string& path, Document* doc, std::string* error) {
    *doc = Document{};
    // Opened without blocking, so that a FIFO with no writer cannot hold
    // the program; what it is gets checked on the open file itself.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read document " + ::host::Shown(path);
        return false;
    }
    struct stat st {};
    std::string text, why;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot read document " + ::host::Shown(path) + ": not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxDocumentBytes) {
        why = "document " + ::host::Shown(path) + " is larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB";
    } else {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that shrank while read is read as far as it goes; one that
        // grew is cut at the size it had.
        text.resize(done);
        if (done == 0 && st.st_size != 0) why = "cannot read document " + ::host::Shown(path);
    }
    close(fd);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    return ParseDocument(text, path, doc, error);
}

}  // namespace vn::host
