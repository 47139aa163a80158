// The document scripts that `varno print` prints: plain text, one drawing
// call a line. "page" starts a new page; "#" starts a comment line; blank
// lines are skipped. Every other line must be a drawing call this program
// knows:
//   comment TEXT   writes TEXT into the page's printer data as an HP-GL/2
//                  comment (CO"TEXT"), which marks the page in the byte
//                  stream and prints nothing; TEXT is printable ASCII
//                  without a double quote, at most kMaxCommentLength
//                  characters.
//
// A script is read twice and never held whole: a first pass checks every
// line before anything prints, then the pages are parsed one at a time as
// they print, so memory stays flat however long the document is.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vn::host {

constexpr size_t kMaxCommentLength = 200;
// The largest script file read: a longer one is refused before it is read.
constexpr size_t kMaxDocumentBytes = 64u << 20;

// One drawing call: its name, its arguments (words after the name) and the
// line it came from.
struct DocCall {
    std::string name;
    std::vector<std::string> args;
    int line = 0;
};

struct DocPage {
    int line = 0;  // the "page" line
    std::vector<DocCall> calls;
};

// The lines of a script, from memory or from an open file.
class LineSource {
public:
    virtual ~LineSource() = default;
    // Back to the first line; false when the source cannot be read again.
    virtual bool Rewind() = 0;
    // The next line without its '\n'; false at the end.
    virtual bool Next(std::string* line) = 0;
    // false when reading failed (rather than ended).
    virtual bool Good() const { return true; }
    // false when what is read has changed since the source was opened.
    virtual bool Unchanged() const { return true; }
};

// A checked script, read page by page.
class Document {
public:
    Document() = default;
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The number of pages the check found.
    int PageCount() const { return pageCount_; }
    // Starts reading the pages again from the first.
    bool Rewind();
    // The next page; false at the end, or with `error` set to one line when
    // the script no longer reads as it did when checked (a file changed
    // while it printed).
    bool NextPage(DocPage* page, std::string* error);
    // Every page, read into memory (for tests and small scripts).
    std::vector<DocPage> Pages();

private:
    friend bool ParseDocument(const std::string&, const std::string&, Document*, std::string*);
    friend bool LoadDocument(const std::string&, Document*, std::string*);
    bool Check(std::string* error);

    std::unique_ptr<LineSource> source_;
    std::string fileName_;
    int pageCount_ = 0;
    int lineNo_ = 0;        // the last line read
    int pendingPage_ = 0;   // the line of a "page" read ahead, 0 when none
};

// Parses a script; false with `error` set to one line "FILE:LINE: what"
// (or "FILE: what" for the whole document) when a line is not a known call
// or the document has no page; the document is then empty.
bool ParseDocument(const std::string& text, const std::string& fileName, Document* doc, std::string* error);
// Opens and checks a script file, which stays open to be read page by page.
// Only a regular file of at most kMaxDocumentBytes is read: a FIFO, a
// device or a folder is refused without waiting on it.
bool LoadDocument(const std::string& path, Document* doc, std::string* error);

}  // namespace vn::host
