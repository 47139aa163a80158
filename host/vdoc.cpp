// Parsing of the document scripts: one line at a time, from memory or from
// an open file, checked whole first and then read a page at a time.
#include "host/vdoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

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

enum class LineKind { kSkip, kPage, kCall, kError };

// What one line of a script is. A call fills `call`; an error sets `bad`
// to what is wrong with the line.
LineKind ParseLine(const std::string& line, bool inPage, DocCall* call, std::string* bad) {
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') return LineKind::kSkip;
    const std::string& name = words[0];
    if (name == "page") {
        if (words.size() > 1) {
            *bad = "'page' takes no arguments";
            return LineKind::kError;
        }
        return LineKind::kPage;
    }
    if (name == "comment") {
        // The rest of the line, as written between the word and the end.
        const size_t at = line.find("comment") + 7;
        size_t from = at;
        while (from < line.size() && IsSpace(line[from])) ++from;
        size_t to = line.size();
        while (to > from && IsSpace(line[to - 1])) --to;
        const std::string text = line.substr(from, to - from);
        if (text.empty()) *bad = "'comment' needs a text";
        else if (text.size() > kMaxCommentLength)
            *bad = "a comment has at most " + std::to_string(kMaxCommentLength) + " characters";
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (bad->empty() && (c == '"' || u < 0x20 || u >= 0x7F)) *bad = "a comment is printable ASCII without '\"'";
        }
        if (bad->empty() && !inPage) *bad = "'comment' before the first 'page'";
        if (!bad->empty()) return LineKind::kError;
        call->name = name;
        call->args = {text};
        return LineKind::kCall;
    }
    if (const CallGroup* group = FindCallGroup(name)) {
        *bad = group->parse(words, line, call);
        if (bad->empty() && !inPage) *bad = "'" + name + "' before the first 'page'";
        if (!bad->empty()) return LineKind::kError;
        call->name = name;
        return LineKind::kCall;
    }
    std::string calls;
    for (const CallHelp& c : DrawingCalls()) calls += std::string(calls.empty() ? "" : ", ") + c.name;
    *bad = "unknown drawing call '" + Printable(name) + "'; the calls are " + calls + " (varno help documents)";
    return LineKind::kError;
}

// Lines of a script held in memory.
class TextSource final : public LineSource {
public:
    explicit TextSource(std::string text) : text_(std::move(text)) {}
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    bool Next(std::string* line) override {
        if (pos_ > text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        line->assign(text_, pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }

private:
    std::string text_;
    size_t pos_ = 0;
};

// Lines of an open script file, read through a fixed buffer up to the size
// the file had when it was opened: a file that shrinks is read as far as it
// goes, one that grows is cut at that size. A change to the file after the
// check is reported rather than printed: its size or modification time, its
// change time (which a rewrite moves even when the modification time is put
// back), or its name now naming another file.
class FileSource final : public LineSource {
public:
    FileSource(int fd, const struct stat& st, std::string path)
        : fd_(fd), size_(static_cast<size_t>(st.st_size)), stat_(st), path_(std::move(path)) {}
    ~FileSource() override { close(fd_); }
    bool Rewind() override {
        if (lseek(fd_, 0, SEEK_SET) != 0) return false;
        done_ = 0;
        have_ = at_ = 0;
        ended_ = false;
        return true;
    }
    bool Next(std::string* line) override {
        if (ended_) return false;
        line->clear();
        for (;;) {
            if (at_ == have_ && !Fill()) {
                // The last line is the one after the final '\n', possibly
                // empty, as in a script held in memory.
                ended_ = true;
                return true;
            }
            const char* begin = buffer_ + at_;
            const void* nl = std::memchr(begin, '\n', have_ - at_);
            if (nl != nullptr) {
                const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - begin);
                line->append(begin, n);
                at_ += n + 1;
                return true;
            }
            line->append(begin, have_ - at_);
            at_ = have_;
        }
    }
    bool Good() const override { return good_; }
    bool Unchanged() const override {
        struct stat now {}, named {};
        return fstat(fd_, &now) == 0 && now.st_size == stat_.st_size && SameTime(now.st_mtim, stat_.st_mtim) &&
               SameTime(now.st_ctim, stat_.st_ctim) && stat(path_.c_str(), &named) == 0 &&
               named.st_dev == stat_.st_dev && named.st_ino == stat_.st_ino;
    }

private:
    static bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
    bool Fill() {
        at_ = have_ = 0;
        while (done_ < size_) {
            const size_t want = std::min(sizeof(buffer_), size_ - done_);
            const ssize_t n = read(fd_, buffer_, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) good_ = false;
            if (n <= 0) return false;
            done_ += static_cast<size_t>(n);
            have_ = static_cast<size_t>(n);
            return true;
        }
        return false;
    }

    int fd_;
    size_t size_;
    struct stat stat_;
    std::string path_;
    size_t done_ = 0;
    char buffer_[1 << 16];
    size_t have_ = 0, at_ = 0;
    bool ended_ = false;
    bool good_ = true;
};

// The image file a drawing call names, or nullptr: the images of image,
// stretch and copybits, and a fill's pattern.
const std::string* ImageFileOf(const DocCall& call) {
    if ((call.name == "image" || call.name == "stretch" || call.name == "copybits") && !call.args.empty())
        return &call.args[0];
    if (call.name == "fill" && call.args.size() == 6 && call.args[4] == "pattern") return &call.args[5];
    return nullptr;
}

// Whether the image file a call names is there, as the page will read it:
// a relative name beside the script. What is there but no regular file is
// the page's to warn of.
bool ImageFileFound(const std::string& script, const std::string& file) {
    std::string path = file;
    if (!file.empty() && file[0] != '/') {
        const size_t slash = script.rfind('/');
        if (slash != std::string::npos) path = script.substr(0, slash) + "/" + file;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

bool Document::Check(std::string* error) {
    pageCount_ = 0;
    std::string line, bad;
    int lineNo = 0;
    while (source_->Next(&line)) {
        ++lineNo;
        DocCall call;
        bad.clear();
        const LineKind kind = ParseLine(line, pageCount_ > 0, &call, &bad);
        if (kind == LineKind::kPage) ++pageCount_;
        if (kind == LineKind::kError) {
            *error = ::host::Shown(fileName_) + ":" + std::to_string(lineNo) + ": " + bad;
            return false;
        }
        // A missing image fails the document before anything prints, as a
        // bad line does; one that is there but unreadable is a warning on
        // its page.
        const std::string* image = kind == LineKind::kCall ? ImageFileOf(call) : nullptr;
        if (image && !ImageFileFound(fileName_, *image)) {
            *error = ::host::Shown(fileName_) + ":" + std::to_string(lineNo) + ": no image file " +
                     ::host::Shown(*image) + " (a relative name lies beside the script)";
            return false;
        }
    }
    if (!source_->Good()) {
        *error = "cannot read document " + ::host::Shown(fileName_);
        return false;
    }
    if (pageCount_ == 0) {
        *error = ::host::Shown(fileName_) + ": the document has no page (a 'page' line starts each page)";
        return false;
    }
    return Rewind();
}

bool Document::Rewind() {
    lineNo_ = 0;
    pendingPage_ = 0;
    return source_ != nullptr && source_->Rewind();
}

bool Document::NextPage(DocPage* page, std::string* error) {
    *page = DocPage{};
    error->clear();
    if (source_ == nullptr) return false;
    const auto changed = [&] {
        *error = "document " + ::host::Shown(fileName_) + " changed while it printed";
        return false;
    };
    if (!source_->Unchanged()) return changed();
    std::string line, bad;
    while (source_->Next(&line)) {
        ++lineNo_;
        DocCall call;
        bad.clear();
        switch (ParseLine(line, true, &call, &bad)) {
        case LineKind::kSkip:
            break;
        case LineKind::kError:
            return changed();
        case LineKind::kPage:
            if (pendingPage_ != 0) {
                page->line = pendingPage_;
                pendingPage_ = lineNo_;
                return true;
            }
            pendingPage_ = lineNo_;
            break;
        case LineKind::kCall:
            if (pendingPage_ == 0) return changed();
            call.line = lineNo_;
            page->calls.push_back(std::move(call));
            break;
        }
    }
    if (!source_->Good()) return changed();
    if (pendingPage_ == 0) return false;
    page->line = pendingPage_;
    pendingPage_ = 0;
    return true;
}

std::vector<DocPage> Document::Pages() {
    std::vector<DocPage> pages;
    std::string error;
    if (!Rewind()) return pages;
    DocPage page;
    while (NextPage(&page, &error)) pages.push_back(std::move(page));
    Rewind();
    return pages;
}

bool ParseDocument(const std::string& text, const std::string& fileName, Document* doc, std::string* error) {
    *doc = Document{};
    Document checked;
    checked.source_ = std::make_unique<TextSource>(text);
    checked.fileName_ = fileName;
    if (!checked.Check(error)) return false;
    *doc = std::move(checked);
    return true;
}

bool LoadDocument(const std::string& path, Document* doc, std::string* error) {
    *doc = Document{};
    // Opened without blocking, so that a FIFO with no writer cannot hold
    // the program; what it is gets checked on the open file itself.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read document " + ::host::Shown(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = "cannot read document " + ::host::Shown(path) + ": not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxDocumentBytes) {
        close(fd);
        *error = "document " + ::host::Shown(path) + " is larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB";
        return false;
    }
    Document checked;
    checked.source_ = std::make_unique<FileSource>(fd, st, path);
    checked.fileName_ = path;
    if (!checked.Check(error)) return false;
    *doc = std::move(checked);
    return true;
}

}  // namespace vn::host
