// The document scripts that `varno print` prints: plain text, one drawing
// call a line. "page" starts a new page; "#" starts a comment line; blank
// lines are skipped. Every other line must be a drawing call this program
// knows:
//   comment TEXT   writes TEXT into the page's printer data as an HP-GL/2
//                  comment (CO"TEXT"), which marks the page in the byte
//                  stream and prints nothing; TEXT is printable ASCII
//                  without a double quote, at most kMaxCommentLength
//                  characters.
#pragma once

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

struct Document {
    std::vector<DocPage> pages;
};

// Parses a script; false with `error` set to one line "FILE:LINE: what"
// (or "FILE: what" for the whole document) when a line is not a known call
// or the document has no page; the document is then empty.
bool ParseDocument(const std::string& text, const std::string& fileName, Document* doc, std::string* error);
// Reads and parses a script file. Only a regular file of at most
// kMaxDocumentBytes is read: a FIFO, a device or a folder is refused without
// waiting on it.
bool LoadDocument(const std::string& path, Document* doc, std::string* error);

}  // namespace vn::host
