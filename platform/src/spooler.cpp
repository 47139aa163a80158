// The printer store: one folder per printer under the machine root with its
// driver information, typed printer data, forms, default devmode and job
// output, and the spooler functions over it.
#include "vnplat/spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

using U16 = std::u16string;

// Answers the Win32 spooler calls from files on disk and a process-wide table of open handles.
// OpenPrinterW hands out a handle, and the calls that take it either copy its entry and work on
// the printer's folder without the lock, or change the entry under the lock. Settings are written
// as whole files, except that forms can be appended to a file staged by the thread's open commit.
// Variable-size answers are measured first and then packed into the caller's buffer. A document
// runs from StartDocPrinterW through WritePrinter to EndDocPrinter, and a loss on the way is
// remembered so that the end fails with it.
constexpr size_t kMaxValueBytes = 64u << 20;
constexpr size_t kMaxNameChars = 220;
// These four bytes have no terminating null, so they are written and compared with an explicit
// length of 4.
constexpr char kValueMagic[4] = {'V', 'N', 'P', 'D'};
constexpr char kFormMagic[4] = {'V', 'N', 'F', 'M'};
const U16 kEnvironment = u"Windows NT x86";

// The contents of driver.info. SaveInfo writes all five fields at once, so a caller that changes
// one must load the others first.
struct DriverInfo {
    U16 driverName, driverPath, dataFile, configFile, port;
};

// The state behind one printer handle. Nothing closes jobFd on destruction, so whoever drops or
// replaces the entry's descriptor closes it first; a copy made by Lookup does not own it.
struct OpenPrinter {
    U16 name;
    std::string dir;
    // Negative means that no document is open, and FindOpen, WritePrinter and JobLossCause test
    // for that.
    int jobFd = -1;
    DWORD jobId = 0;
    // Why the open job lost bytes (a failed or short write, or an abort by
    // the driver); 0 while all its bytes arrived.
    DWORD jobLoss = 0;
    // For a job the driver aborted: its last error at the abort.
    DWORD jobAbortCause = 0;
};

// The lock guards the handle table and the job counter. Counting starts at 1 because
// StartDocPrinterW returns 0 for failure.
struct Store {
    std::mutex lock;
    std::unordered_map<HANDLE, OpenPrinter> handles;
    DWORD nextJob = 1;
};

// Created on first use and not destroyed, so the spooler calls still work while static objects are
// torn down at exit.
Store& TheStore() {
    static Store* s = new Store;
    return *s;
}

// The name becomes one folder name under the printers directory. Separators and the two dot names
// are refused because they would lead to another folder, and control characters are refused as
// well.
bool ValidName(const U16& n) {
    if (n.empty() || n.size() > kMaxNameChars || n == u"." || n == u"..") return false;
    for (char16_t c : n)
        if (c == u'/' || c == u'\\' || c < 0x20) return false;
    return true;
}

// Does no checking of its own: a name must have passed ValidName first, as it has at each call
// here.
std::string DirOf(const U16& name) { return vn::PrintersDir() + "/" + vn::ToUtf8(name); }

// Driver information file: UTF-8 "key=value" lines. A value may hold any
// character (a machine root whose path has a newline, say), so a backslash
// and every control character are written as "\xHH": unescaped, a newline
// in a path would end its line and the rest would read as another key.
std::string EscapeInfoValue(const U16& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : vn::ToUtf8(value)) {
        // Where plain char is signed, a UTF-8 byte of 0x80 or more would be negative and would
        // pass the test below as a control character, so the comparison is made on the unsigned
        // value.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\') {
            out += "\\x";
            // The high half comes first: a newline, 0x0A, is written as \x0A, and a backslash,
            // 0x5C, as \x5C.
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes lower-case digits too, although EscapeInfoValue writes upper case. The result -1 marks a
// character that is no digit, which makes the caller keep the backslash as it is.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A backslash not followed by "x" and two hex digits stands for itself, as
// files written before values were escaped have it.
U16 UnescapeInfoValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound i + 3 makes sure that both digits exist before they are read, so a text ending
        // in a cut-off escape is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
            HexDigit(text[i + 3]) >= 0) {
            // For \x5C this is 5 * 16 + 12 = 92, the backslash.
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            // With the loop's own step this passes all four characters of the escape, so a decoded
            // backslash is not taken as the start of another one.
            i += 3;
        } else {
            out += text[i];
        }
    }
    // Decoding waits until the bytes are back in place, because an escape stands for one byte of
    // the UTF-8 text and not for a UTF-16 character.
    return vn::FromUtf8(out);
}

// Replaces the file as a whole. Its presence is also what makes the folder count as a printer for
// OpenPrinterW and VnDeletePrinter.
bool SaveInfo(const std::string& dir, const DriverInfo& d) {
    std::string text = "DriverName=" + EscapeInfoValue(d.driverName) + "\nDriverPath=" + EscapeInfoValue(d.driverPath) +
                       "\nDataFile=" + EscapeInfoValue(d.dataFile) + "\nConfigFile=" + EscapeInfoValue(d.configFile) +
                       "\nPort=" + EscapeInfoValue(d.port) + "\n";
    return vn::WriteFileAtomic(dir + "/driver.info", text.data(), text.size());
}

// Fills in only the keys it finds: a missing key leaves its field as the caller had it, an unknown
// key is ignored, and of a repeated key the last one counts.
bool LoadInfo(const std::string& dir, DriverInfo& d) {
    if (!vnplat::SettleStoreCommit()) return false;
    std::vector<BYTE> bytes;
    if (!vnplat::ReadStoreFile(dir + "/driver.info", 1u << 20, bytes)) return false;
    std::string text(bytes.begin(), bytes.end());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then moves past the size
        // and the loop stops.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Only the first equals sign splits the line, so a value may contain more of them:
        // Port=a=b gives the value a=b.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        U16 v = UnescapeInfoValue(line.substr(eq + 1));
        if (k == "DriverName") d.driverName = v;
        else if (k == "DriverPath") d.driverPath = v;
        else if (k == "DataFile") d.dataFile = v;
        else if (k == "ConfigFile") d.configFile = v;
        else if (k == "Port") d.port = v;
    }
    return true;
}

// Copies the entry so that slow file work can run after the lock is released. The callers use only
// the name and folder of the copy; its job fields are a snapshot that may be out of date at once.
bool Lookup(HANDLE h, OpenPrinter& out) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.handles.find(h);
    if (it == s.handles.end()) return false;
    out = it->second;
    return true;
}

// Lookup for the calls that answer FALSE: an unknown handle sets
// ERROR_INVALID_HANDLE.
bool LookupOrFail(HANDLE h, OpenPrinter& out) {
    if (Lookup(h, out)) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// The open printer of handle `h` in the store, or NULL with
// ERROR_INVALID_HANDLE; with `inJob` also NULL when no document is open on
// it. The caller holds the store's lock.
OpenPrinter* FindOpen(Store& s, HANDLE h, bool inJob = false) {
    auto it = s.handles.find(h);
    if (it == s.handles.end() || (inJob && it->second.jobFd < 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Elements of an unordered_map do not move when it rehashes, so this pointer holds until the
    // entry is erased. That can happen as soon as the caller gives up the lock.
    return &it->second;
}

// Value names match without regard to case, so the file is named after the
// folded name; the name as given is kept inside the file.
std::string ValuePath(const std::string& dir, LPCWSTR name) {
    static const char* hex = "0123456789abcdef";
    std::string file;
    for (LPCWSTR p = name; *p; ++p) {
        WCHAR c = vn::FoldUpper(*p);
        // Each UTF-16 unit becomes four hex digits, so A, 0x0041, gives 0041. A slash or dot in a
        // value name therefore cannot reach the path, and two different folded names cannot share
        // a file.
        for (int shift = 12; shift >= 0; shift -= 4) file += hex[(c >> shift) & 0xF];
    }
    return dir + "/data/" + file + ".val";
}

// Writes the lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads back what SetPrinterDataW writes: magic, type, name length, name, data size, data. The
// type may already be overwritten when the result is false, so it counts only on success.
bool ReadValue(const std::string& path, DWORD& type, std::vector<BYTE>& data) {
    if (!vnplat::SettleStoreCommit()) return false;
    std::vector<BYTE> bytes;
    if (!vnplat::ReadStoreFile(path, kMaxValueBytes, bytes)) return false;
    vn::ByteReader r(bytes.data(), bytes.size());
    char magic[4];
    DWORD nameLen, size;
    // The stored name is skipped, as the path has already chosen the value. The size must equal
    // what remains, so a file that was cut short or has extra bytes is refused as a whole.
    if (!r.Read(magic, 4) || std::memcmp(magic, kValueMagic, 4) != 0 || !r.U32(type) || !r.U32(nameLen) ||
        nameLen > 0xFFFF || !r.Skip(static_cast<size_t>(nameLen) * 2) || !r.U32(size) || size != r.Remaining())
        return false;
    data.assign(r.Here(), r.Here() + size);
    return true;
}

// Strings are laid out after the fixed part of an information buffer.
class Packer {
public:
    // Packing takes two passes: the Add calls measure, then Begin and the Put calls write. Both
    // passes must name the same strings and blocks in the same order, or the writes no longer
    // match the measured size.
    explicit Packer(size_t fixed) : size_(fixed) {}
    size_t Size() const { return size_; }
    void AddString(const U16* s) {
        // A null string takes no room here and PutString gives back a null pointer for it, so the
        // two passes agree. The extra unit is the terminator.
        if (s) size_ += (s->size() + 1) * sizeof(WCHAR);
    }
    // Room for an empty multi-string, which is two terminators: one ends the empty string and one
    // ends the list.
    void AddMultiString() { size_ += 2 * sizeof(WCHAR); }
    // The padding is counted along with the data: at a size of 130, a block of 100 bytes starts at
    // 136 and ends at 236.
    void AddBlock(size_t bytes) { size_ = Align(size_) + bytes; }
    void Begin(BYTE* base) {
        base_ = base;
        // Writing starts behind the fixed part. Without an earlier SetFixed the cursor would start
        // at 0 and the strings would overwrite the structure.
        cursor_ = fixedEnd_;
    }
    void SetFixed(size_t fixed) { fixedEnd_ = fixed; }
    LPWSTR PutString(const U16* s) {
        if (!s) return nullptr;
        LPWSTR p = reinterpret_cast<LPWSTR>(base_ + cursor_);
        std::memcpy(p, s->c_str(), (s->size() + 1) * sizeof(WCHAR));
        cursor_ += (s->size() + 1) * sizeof(WCHAR);
        return p;
    }
    LPWSTR PutMultiString() {
        LPWSTR p = reinterpret_cast<LPWSTR>(base_ + cursor_);
        p[0] = p[1] = 0;
        cursor_ += 2 * sizeof(WCHAR);
        return p;
    }
    void* PutBlock(const void* data, size_t bytes) {
        // The same rounding as in AddBlock, applied to the same running offset, keeps the block
        // inside the measured size. The alignment is relative to the start of the buffer.
        cursor_ = Align(cursor_);
        void* p = base_ + cursor_;
        std::memcpy(p, data, bytes);
        cursor_ += bytes;
        return p;
    }

private:
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    static size_t Align(size_t v) { return (v + 7) & ~static_cast<size_t>(7); }
    size_t size_;
    size_t fixedEnd_ = 0;
    BYTE* base_ = nullptr;
    size_t cursor_ = 0;
};

// The stored default devmode, only when its own sizes match its bytes.
bool LoadDevmode(const std::string& dir, std::vector<BYTE>& dm) {
    if (!vnplat::SettleStoreCommit()) return false;
    if (!vnplat::ReadStoreFile(dir + "/devmode.bin", 1u << 20, dm)) return false;
    // The two sizes lie at offsets 68 and 70, two bytes each, so 72 bytes is the least that can be
    // read for them.
    if (dm.size() < 72) return false;
    WORD size, extra;
    std::memcpy(&size, dm.data() + 68, 2);
    std::memcpy(&extra, dm.data() + 70, 2);
    // With a size of 220 and 100 extra bytes, only a file of exactly 320 bytes is accepted.
    return static_cast<size_t>(size) + extra == dm.size();
}

// How much to write is read from the structure itself, so the caller's memory must hold size plus
// extra bytes. A size under 72 is refused, as it would not even cover the two size fields.
bool StoreDevmode(const std::string& dir, const DEVMODEW* dm) {
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    WORD size, extra;
    std::memcpy(&size, p + 68, 2);
    std::memcpy(&extra, p + 70, 2);
    if (size < 72) return false;
    return vn::WriteFileAtomic(dir + "/devmode.bin", p, static_cast<size_t>(size) + extra);
}

struct Form {
    DWORD flags;
    U16 name;
    SIZEL size;
    RECTL area;
};

// A missing file is a success with no forms, while an unreadable or damaged one gives false. After
// false the list may hold the forms read before the damage.
bool LoadForms(const std::string& dir, std::vector<Form>& forms) {
    if (!vnplat::SettleStoreCommit()) return false;
    forms.clear();
    std::string path = dir + "/forms.bin";
    if (!vn::FileExists(path)) return true;
    std::vector<BYTE> bytes;
    if (!vnplat::ReadStoreFile(path, 16u << 20, bytes)) return false;
    vn::ByteReader r(bytes.data(), bytes.size());
    char magic[4];
    DWORD count;
    if (!r.Read(magic, 4) || std::memcmp(magic, kFormMagic, 4) != 0 || !r.U32(count)) return false;
    for (DWORD i = 0; i < count; ++i) {
        Form f;
        DWORD len;
        LONG v[6];
        // The length is checked against the remaining bytes before the name is resized, so a wrong
        // length cannot cause a large allocation and the character reads below cannot run out.
        if (!r.U32(f.flags) || !r.U32(len) || len > 0xFFFF || r.Remaining() < static_cast<size_t>(len) * 2)
            return false;
        f.name.resize(len);
        for (DWORD k = 0; k < len; ++k) {
            WORD c = 0;
            r.U16(c);
            f.name[k] = c;
        }
        // The six numbers come in the order PutForm writes them: width, height, then left, top,
        // right and bottom.
        for (LONG& x : v)
            if (!r.I32(x)) return false;
        f.size = {v[0], v[1]};
        f.area = {v[2], v[3], v[4], v[5]};
        forms.push_back(f);
    }
    // Bytes after the last counted record are not an error. AppendStagedForm depends on this,
    // since it writes a record before it raises the count.
    return true;
}

// One form's record in forms.bin: flags, the name's length and its UTF-16
// characters, the size and the imageable area, little-endian.
void PutForm(std::string& s, const Form& f) {
    PutU32(s, f.flags);
    // The length counts UTF-16 units and not bytes. A form with a two-character name takes 4 + 4 +
    // 4 + 24 = 36 bytes.
    PutU32(s, static_cast<DWORD>(f.name.size()));
    for (char16_t c : f.name) {
        s += static_cast<char>(c & 0xFF);
        s += static_cast<char>(c >> 8);
    }
    for (LONG x : {f.size.cx, f.size.cy, f.area.left, f.area.top, f.area.right, f.area.bottom})
        PutU32(s, static_cast<DWORD>(x));
}

// Folds unit by unit, so the length does not change. Names with the same folded form count as the
// same form in the staged set.
U16 FoldedName(const U16& name) {
    U16 folded(name);
    for (char16_t& c : folded) c = vn::FoldUpper(c);
    return folded;
}

// The forms file that this thread's open store commit staged, as written
// last: further forms of the same commit (an install adds one a paper) are
// appended to the staged file, which no other process sees or touches until
// the commit renames it, instead of rewriting it whole for each. `temp` is
// empty while nothing is known.
struct StagedForms {
    std::string target, temp;
    // Device and inode identify the file itself, so another file put at the same path is noticed
    // before anything is appended to it.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    // The count as it stands in the file's header, kept here so that an append need not read it
    // back.
    DWORD count = 0;
    std::unordered_set<U16> folded;  // the names as lstrcmpiW compares them
};
// Each thread has its own record, matching a commit that belongs to one thread, so no lock is
// needed for it.
thread_local StagedForms t_stagedForms;

// Writes the complete list and, if the write was staged, notes the staged file so that
// AppendStagedForm can add to it.
bool SaveForms(const std::string& dir, const std::vector<Form>& forms) {
    const std::string path = dir + "/forms.bin";
    StagedForms& staged = t_stagedForms;
    // What was known is forgotten before the write, so a failure on any later step leaves the next
    // AddFormW to read and rewrite the file.
    staged.temp.clear();
    staged.folded.clear();
    std::string s(kFormMagic, 4);
    PutU32(s, static_cast<DWORD>(forms.size()));
    for (const Form& f : forms) PutForm(s, f);
    if (!vn::WriteFileAtomic(path, s.data(), s.size())) return false;
    const std::string* temp = vnplat::StagedTemp(path);
    struct stat st;
    // The size must match what was just written, because the next record is placed at exactly that
    // offset.
    if (temp && stat(temp->c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == s.size()) {
        staged.target = path;
        staged.temp = *temp;
        staged.dev = st.st_dev;
        staged.ino = st.st_ino;
        staged.size = st.st_size;
        staged.count = static_cast<DWORD>(forms.size());
        for (const Form& f : forms) staged.folded.insert(FoldedName(f.name));
    }
    return true;
}

// Continues after partial writes and retries those interrupted by a signal. A result of 0 counts
// as failure, as otherwise the loop could go on without progress. The explicit offset leaves the
// file position out of it.
bool WriteAllAt(int fd, const std::string& bytes, off_t at) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// kNotStaged is not an error: it tells AddFormW to take the slower way of loading, checking and
// rewriting the list. The other three results are final.
enum class Appended { kDone, kExists, kFailed, kNotStaged };

// Adds a form to the forms file this thread's commit staged, when it is the
// one StagedForms knows: the record goes after the last one, then the count
// is raised. A failed write leaves the file with its old count (and cuts
// what was written of the record), so the staged file reads as it did.
Appended AppendStagedForm(const std::string& dir, const Form& form) {
    StagedForms& staged = t_stagedForms;
    const std::string path = dir + "/forms.bin";
    const std::string* temp = vnplat::StagedTemp(path);
    // The path from StagedTemp must still be the one remembered, for this same printer. A new
    // commit, another printer or no commit at all falls back to the full rewrite.
    if (staged.temp.empty() || !temp || *temp != staged.temp || staged.target != path) return Appended::kNotStaged;
    // No creating and no truncating: the file must already exist with its records, and O_NOFOLLOW
    // refuses a symbolic link in its place.
    const int fd = open(temp->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Appended::kNotStaged;
    struct stat st;
    // The checks are made on the open descriptor, so they describe the very file that will be
    // written. A changed size would put the new record in the wrong place.
    if (fstat(fd, &st) != 0 || st.st_dev != staged.dev || st.st_ino != staged.ino || st.st_size != staged.size) {
        close(fd);
        staged.temp.clear();
        return Appended::kNotStaged;
    }
    U16 folded = FoldedName(form.name);
    if (staged.folded.count(folded)) {
        close(fd);
        return Appended::kExists;
    }
    std::string record, count;
    PutForm(record, form);
    PutU32(count, staged.count + 1);
    // The count sits at offset 4, right after the magic. Going from 2 forms to 3, the third record
    // is complete before the count says 3, so a reader never counts a record that is not there.
    const bool ok = WriteAllAt(fd, record, staged.size) && WriteAllAt(fd, count, 4);
    if (!ok) {
        std::string old;
        PutU32(old, staged.count);
        WriteAllAt(fd, old, 4);
        // Bytes left past the last record (when even the cut fails) are
        // never read as forms.
        [[maybe_unused]] const int cut = ftruncate(fd, staged.size);
        close(fd);
        // After a failure the file is no longer taken as known, and the next form goes through
        // LoadForms and SaveForms.
        staged.temp.clear();
        return Appended::kFailed;
    }
    close(fd);
    // Size, count and name set move on together, so the next append starts behind this record and
    // sees this name as taken.
    staged.size += static_cast<off_t>(record.size());
    ++staged.count;
    staged.folded.insert(std::move(folded));
    return Appended::kDone;
}

// Fills a caller's information buffer: FALSE with the needed size when short.
template <typename Fill>
BOOL Answer(Packer& pk, LPBYTE buffer, DWORD size, LPDWORD needed, Fill fill) {
    // The needed size is reported in a DWORD, so a larger answer cannot be expressed and is
    // refused.
    if (pk.Size() > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Set before the buffer is judged, so a first call with a null buffer learns how much to
    // allocate.
    if (needed) *needed = static_cast<DWORD>(pk.Size());
    if (!buffer || size < pk.Size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Fields that the fill function does not set then read as zero or null, and so does the
    // padding before a block.
    std::memset(buffer, 0, pk.Size());
    pk.Begin(buffer);
    fill(buffer);
    return TRUE;
}

}  // namespace

namespace vn {
// An empty result stands for a null or unusable name. A path that is returned does not prove that
// the printer exists.
std::string PrinterDir(LPCWSTR printerName) {
    U16 n = printerName ? U16(printerName) : U16();
    return ValidName(n) ? DirOf(n) : std::string();
}

// The pointer leads into the handle's entry and not to a copy, so it is good only until
// ClosePrinter removes that handle. The name itself is not changed after opening.
const WCHAR* PrinterNameOf(HANDLE printer) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.handles.find(printer);
    return it == s.handles.end() ? nullptr : it->second.name.c_str();
}

// Gets the devmode through GetPrinterW and copies it out of the answer, so the result holds
// exactly the structure and its extra bytes. An empty vector covers an unsupported level, a failed
// call and a printer without a stored devmode.
std::vector<BYTE> PrinterDevmode(HANDLE printer, DWORD level) {
    if (level != 2 && level != 8) return {};
    DWORD needed = 0;
    // This call is expected to fail; it is made for the size alone. For an unknown handle the size
    // stays 0 and the next check ends the matter.
    GetPrinterW(printer, level, nullptr, 0, &needed);
    if (needed < (level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_8W))) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, level, buffer.data(), needed, &needed)) return {};
    const LPDEVMODEW dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode
                                     : reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data())->pDevMode;
    const auto* p = reinterpret_cast<const BYTE*>(dm);
    const BYTE* end = buffer.data() + buffer.size();
    // The pointer must lie in the answer with at least 72 bytes behind it, so that the two size
    // fields can be read.
    if (p == nullptr || p < buffer.data() || end - p < 72) return {};
    WORD size = 0, extra = 0;
    std::memcpy(&size, p + 68, 2);  // dmSize, then dmDriverExtra
    std::memcpy(&extra, p + 70, 2);
    const size_t total = static_cast<size_t>(size) + extra;
    if (total > static_cast<size_t>(end - p)) return {};
    return std::vector<BYTE>(p, p + total);
}
}  // namespace vn

namespace vnplat {
// Gives the reason for a loss while the document is still open, as EndDocPrinter clears it. For an
// aborted job the driver's own last error is preferred to the general cancel code, provided there
// was one.
DWORD JobLossCause(HANDLE printer) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    const auto it = s.handles.find(printer);
    if (it == s.handles.end() || it->second.jobFd < 0) return 0;
    const OpenPrinter& op = it->second;
    return op.jobLoss == ERROR_PRINT_CANCELLED && op.jobAbortCause != 0 ? op.jobAbortCause : op.jobLoss;
}
}  // namespace vnplat

extern "C" {

// Also serves to change an existing printer: driver.info is replaced while stored values, forms
// and devmode stay as they are. A null argument is stored as an empty string, except that a null
// port becomes FILE:.
BOOL VnAddPrinter(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR driverPath, LPCWSTR dataFile, LPCWSTR configFile,
                  LPCWSTR portName) {
    U16 name = printerName ? U16(printerName) : U16();
    if (!ValidName(name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    std::string dir = DirOf(name);
    // Creating the data folder creates the printer's own folder on the way. driver.info comes
    // last, so a printer is not seen as existing before its folders do.
    if (!vn::MakeDirs(dir + "/data")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DriverInfo d;
    d.driverName = driverName ? driverName : u"";
    d.driverPath = driverPath ? driverPath : u"";
    d.dataFile = dataFile ? dataFile : u"";
    d.configFile = configFile ? configFile : u"";
    d.port = portName ? portName : u"FILE:";
    if (!SaveInfo(dir, d)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL VnDeletePrinter(LPCWSTR printerName) {
    std::string dir = vn::PrinterDir(printerName);
    if (dir.empty() || !vn::FileExists(dir + "/driver.info")) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // Remove the folder's files; sub-folder "data" holds only value files.
    for (const char* sub : {"/data", ""}) {
        // The data folder is taken first, because rmdir removes only empty directories and the
        // printer's folder holds it.
        std::string d = dir + sub;
        DIR* h = opendir(d.c_str());
        if (!h) continue;
        while (dirent* e = readdir(h)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            unlink((d + "/" + n).c_str());
        }
        closedir(h);
        rmdir(d.c_str());
    }
    return TRUE;
}

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW*) {
    // The handle is cleared before any check, so a caller that ignores the result does not go on
    // with an old value.
    if (printer) *printer = 0;
    U16 n = name ? U16(name) : U16();
    if (!printer || !ValidName(n) || !vn::FileExists(DirOf(n) + "/driver.info")) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    HANDLE h = VnNewHandleNumber();
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    OpenPrinter op;
    op.name = n;
    op.dir = DirOf(n);
    // Each open gets its own entry, so two handles to one printer have separate documents and
    // separate loss states.
    s.handles[h] = op;
    *printer = h;
    return TRUE;
}

// A document still open is closed without a report of its loss; only EndDocPrinter gives that.
BOOL ClosePrinter(HANDLE printer) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    OpenPrinter* op = FindOpen(s, printer);
    if (!op) return FALSE;
    // The descriptor must be closed before the entry is erased, since the entry holds the only
    // record of it.
    if (op->jobFd >= 0) close(op->jobFd);
    s.handles.erase(printer);
    return TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (needed) *needed = 0;
    OpenPrinter op;
    DriverInfo d;
    // A printer whose driver information cannot be read is answered like an unknown handle.
    if (!Lookup(printer, op) || !LoadInfo(op.dir, d)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<BYTE> dm;
    // A missing or damaged devmode does not fail the call; the levels that carry one give a null
    // pointer instead.
    bool haveDm = LoadDevmode(op.dir, dm);
    U16 empty;
    // Three parts separated by commas, the last one empty: printer Office with driver Plain gives
    // "Office,Plain,".
    U16 description = op.name + u"," + d.driverName + u",";
    switch (level) {
        case 1: {
            Packer pk(sizeof(PRINTER_INFO_1W));
            pk.SetFixed(sizeof(PRINTER_INFO_1W));
            pk.AddString(&description);
            pk.AddString(&op.name);
            pk.AddString(&empty);
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                auto* i = reinterpret_cast<PRINTER_INFO_1W*>(b);
                i->Flags = 0x00800000;  // PRINTER_ENUM_ICON8
                i->pDescription = pk.PutString(&description);
                i->pName = pk.PutString(&op.name);
                i->pComment = pk.PutString(&empty);
            });
        }
        case 2: {
            U16 processor = u"WinPrint", datatype = u"RAW";
            Packer pk(sizeof(PRINTER_INFO_2W));
            pk.SetFixed(sizeof(PRINTER_INFO_2W));
            // These ten strings pair with the ten PutString calls below. A field added on one side
            // only would make the writes run past the measured size or leave room unused.
            for (const U16* s : {&op.name, &empty, &d.port, &d.driverName, &empty, &empty, &empty, &processor,
                                 &datatype, &empty})
                pk.AddString(s);
            // The devmode goes last in both passes, so the padding before it comes out the same
            // each time.
            if (haveDm) pk.AddBlock(dm.size());
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                auto* i = reinterpret_cast<PRINTER_INFO_2W*>(b);
                i->pServerName = nullptr;
                i->pPrinterName = pk.PutString(&op.name);
                i->pShareName = pk.PutString(&empty);
                i->pPortName = pk.PutString(&d.port);
                i->pDriverName = pk.PutString(&d.driverName);
                i->pComment = pk.PutString(&empty);
                i->pLocation = pk.PutString(&empty);
                i->pSepFile = pk.PutString(&empty);
                i->pPrintProcessor = pk.PutString(&processor);
                i->pDatatype = pk.PutString(&datatype);
                i->pParameters = pk.PutString(&empty);
                i->pDevMode = haveDm ? static_cast<LPDEVMODEW>(pk.PutBlock(dm.data(), dm.size())) : nullptr;
                i->Attributes = 0x40;  // local
                i->Priority = 1;
            });
        }
        case 4: {
            Packer pk(sizeof(PRINTER_INFO_4W));
            pk.SetFixed(sizeof(PRINTER_INFO_4W));
            pk.AddString(&op.name);
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                auto* i = reinterpret_cast<PRINTER_INFO_4W*>(b);
                i->pPrinterName = pk.PutString(&op.name);
                i->Attributes = 0x40;
            });
        }
        case 5: {
            Packer pk(sizeof(PRINTER_INFO_5W));
            pk.SetFixed(sizeof(PRINTER_INFO_5W));
            pk.AddString(&op.name);
            pk.AddString(&d.port);
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                auto* i = reinterpret_cast<PRINTER_INFO_5W*>(b);
                i->pPrinterName = pk.PutString(&op.name);
                i->pPortName = pk.PutString(&d.port);
                i->Attributes = 0x40;
                i->DeviceNotSelectedTimeout = 15000;
                i->TransmissionRetryTimeout = 45000;
            });
        }
        case 7: {
            Packer pk(sizeof(PRINTER_INFO_7W));
            pk.SetFixed(sizeof(PRINTER_INFO_7W));
            // There is no variable part, so the needed size is just that of the structure.
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                reinterpret_cast<PRINTER_INFO_7W*>(b)->dwAction = 4;  // not published
            });
        }
        case 8:
        // Both levels are answered from the one stored devmode, and SetPrinterW likewise stores
        // either into the same file.
        case 9: {
            Packer pk(sizeof(PRINTER_INFO_8W));
            pk.SetFixed(sizeof(PRINTER_INFO_8W));
            if (haveDm) pk.AddBlock(dm.size());
            return Answer(pk, buffer, size, needed, [&](BYTE* b) {
                reinterpret_cast<PRINTER_INFO_8W*>(b)->pDevMode =
                    haveDm ? static_cast<LPDEVMODEW>(pk.PutBlock(dm.data(), dm.size())) : nullptr;
            });
        }
        default:
            SetLastError(ERROR_INVALID_LEVEL);
            return FALSE;
    }
}

// Takes over only the port and the devmode from level 2, and only the devmode from levels 8 and 9.
// A null port or devmode leaves the stored one alone.
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command) {
    OpenPrinter op;
    if (!LookupOrFail(printer, op)) return FALSE;
    if (command != 0) {
        SetLastError(ERROR_INVALID_PRINTER_COMMAND);
        return FALSE;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DEVMODEW* dm = nullptr;
    if (level == 2) {
        auto* i = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
        dm = i->pDevMode;
        if (i->pPortName) {
            DriverInfo d;
            // The driver information is loaded, changed and saved as a whole, because SaveInfo
            // would otherwise write the other four fields empty.
            if (!LoadInfo(op.dir, d)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            d.port = i->pPortName;
            if (!SaveInfo(op.dir, d)) {
                SetLastError(ERROR_WRITE_FAULT);
                return FALSE;
            }
        }
    } else if (level == 8 || level == 9) {
        dm = reinterpret_cast<PRINTER_INFO_8W*>(buffer)->pDevMode;
    } else {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (dm && !StoreDevmode(op.dir, dm)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Returns the error code itself instead of setting the last error, as SetPrinterDataW and
// DeletePrinterDataW do too.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    if (needed) *needed = 0;
    OpenPrinter op;
    if (!Lookup(printer, op)) return ERROR_INVALID_HANDLE;
    if (!valueName || !*valueName) return ERROR_INVALID_PARAMETER;
    DWORD t = 0;
    std::vector<BYTE> v;
    if (!ReadValue(ValuePath(op.dir, valueName), t, v)) return ERROR_FILE_NOT_FOUND;
    // Type and size are given out before the buffer is judged, so a call answered with
    // ERROR_MORE_DATA still tells both.
    if (type) *type = t;
    if (needed) *needed = static_cast<DWORD>(v.size());
    // An empty value needs no buffer, so a null pointer with size 0 succeeds for it.
    if (size < v.size() || (!data && !v.empty())) return ERROR_MORE_DATA;
    if (!v.empty()) std::memcpy(data, v.data(), v.size());
    return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, LPBYTE data, DWORD size) {
    OpenPrinter op;
    if (!Lookup(printer, op)) return ERROR_INVALID_HANDLE;
    // A null data pointer is accepted together with size 0, which stores an empty value.
    if (!valueName || !*valueName || (size && !data)) return ERROR_INVALID_PARAMETER;
    DWORD nameLen = static_cast<DWORD>(lstrlenW(valueName));
    if (nameLen > 0xFFFF || size > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
    std::string s(kValueMagic, 4);
    PutU32(s, type);
    // The name is stored as the caller spelled it, while the path below is made from its folded
    // form. A spelling that differs only in case replaces the same value and its recorded name.
    PutU32(s, nameLen);
    for (DWORD i = 0; i < nameLen; ++i) {
        s += static_cast<char>(valueName[i] & 0xFF);
        s += static_cast<char>(valueName[i] >> 8);
    }
    PutU32(s, size);
    if (size) s.append(reinterpret_cast<const char*>(data), size);
    vn::MakeDirs(op.dir + "/data");
    return vn::WriteFileAtomic(ValuePath(op.dir, valueName), s.data(), s.size()) ? ERROR_SUCCESS
                                                                                   : ERROR_WRITE_FAULT;
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) {
    OpenPrinter op;
    if (!Lookup(printer, op)) return ERROR_INVALID_HANDLE;
    if (!valueName || !*valueName) return ERROR_INVALID_PARAMETER;
    // The path is built as for writing, so any casing of the name reaches the value.
    return unlink(ValuePath(op.dir, valueName).c_str()) == 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (needed) *needed = 0;
    OpenPrinter op;
    DriverInfo d;
    if (!Lookup(printer, op) || !LoadInfo(op.dir, d)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null or empty environment means the one environment there is; any other name must match it
    // without regard to case.
    if (environment && *environment && lstrcmpiW(environment, kEnvironment.c_str()) != 0) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    U16 env = kEnvironment, empty, datatype = u"RAW", maker = u"Varno";
    if (level == 1) {
        Packer pk(sizeof(DRIVER_INFO_1W));
        pk.SetFixed(sizeof(DRIVER_INFO_1W));
        pk.AddString(&d.driverName);
        return Answer(pk, buffer, size, needed, [&](BYTE* b) {
            reinterpret_cast<DRIVER_INFO_1W*>(b)->pName = pk.PutString(&d.driverName);
        });
    }
    if (level < 2 || level > 6) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // Indexed directly by level. Slots 0 and 1 are fillers, as level 1 has returned above and
    // level 0 was refused.
    static const size_t fixed[7] = {0, 0, sizeof(DRIVER_INFO_2W), sizeof(DRIVER_INFO_3W), sizeof(DRIVER_INFO_4W),
                                    sizeof(DRIVER_INFO_5W), sizeof(DRIVER_INFO_6W)};
    Packer pk(fixed[level]);
    pk.SetFixed(fixed[level]);
    for (const U16* s : {&d.driverName, &env, &d.driverPath, &d.dataFile, &d.configFile}) pk.AddString(s);
    // Level 5 has no help file, dependent files or default data type, so nothing is measured for
    // them. The same condition must guard the writing below.
    if (level == 3 || level == 4 || level == 6) {
        pk.AddString(&empty);
        pk.AddMultiString();
        pk.AddString(&datatype);
    }
    if (level == 6) pk.AddString(&maker);
    return Answer(pk, buffer, size, needed, [&](BYTE* b) {
        // Levels 2 to 6 share their first six fields.
        auto* i = reinterpret_cast<DRIVER_INFO_2W*>(b);
        i->cVersion = 3;
        i->pName = pk.PutString(&d.driverName);
        i->pEnvironment = pk.PutString(&env);
        i->pDriverPath = pk.PutString(&d.driverPath);
        i->pDataFile = pk.PutString(&d.dataFile);
        i->pConfigFile = pk.PutString(&d.configFile);
        if (level == 3 || level == 4 || level == 6) {
            // Levels 4 and 6 begin with the fields of level 3, so one cast serves all three.
            auto* i3 = reinterpret_cast<DRIVER_INFO_3W*>(b);
            i3->pHelpFile = pk.PutString(&empty);
            i3->pDependentFiles = pk.PutMultiString();
            i3->pDefaultDataType = pk.PutString(&datatype);
        }
        if (level == 5) {
            auto* i5 = reinterpret_cast<DRIVER_INFO_5W*>(b);
            i5->dwConfigVersion = 1;
            i5->dwDriverVersion = 0x0700003C;
        }
        if (level == 6) {
            auto* i6 = reinterpret_cast<DRIVER_INFO_6W*>(b);
            i6->dwlDriverVersion = (7ull << 48) | 60ull;
            i6->pszMfgName = pk.PutString(&maker);
        }
    });
}

BOOL GetPrinterDriverDirectoryW(LPCWSTR, LPCWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (needed) *needed = 0;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    U16 dir = vn::FromUtf8(vn::DriversDir());
    // The size is in bytes and includes the terminator: a path of 20 units needs 42.
    DWORD bytes = static_cast<DWORD>((dir.size() + 1) * sizeof(WCHAR));
    if (needed) *needed = bytes;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, dir.c_str(), bytes);
    return TRUE;
}

BOOL GetPrinterDriverDirectoryA(LPCSTR, LPCSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (needed) *needed = 0;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::string dir = vn::ToAnsi(vn::FromUtf8(vn::DriversDir()));
    // Counted after the conversion to ANSI, so a character that takes two bytes there is counted
    // as two.
    DWORD bytes = static_cast<DWORD>(dir.size() + 1);
    if (needed) *needed = bytes;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, dir.c_str(), bytes);
    return TRUE;
}

// Starting a document while one is open on the same handle closes the earlier one, and its loss
// state is dropped.
DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    OpenPrinter* found = FindOpen(s, printer);
    if (!found) return 0;
    OpenPrinter& op = *found;
    if (op.jobFd >= 0) {
        close(op.jobFd);
        // Reset at once, so that if the open below fails, the entry does not keep the number of a
        // closed descriptor.
        op.jobFd = -1;
    }
    auto* di = reinterpret_cast<DOC_INFO_1W*>(docInfo);
    // The output file named by the caller is used when there is one; a null or empty name sends
    // the job to output.prn in the printer's folder. Either way earlier contents are cut off by
    // O_TRUNC.
    std::string path = di && di->pOutputFile && *di->pOutputFile ? vn::ToUtf8(di->pOutputFile)
                                                                 : op.dir + "/output.prn";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    op.jobFd = fd;
    op.jobId = s.nextJob++;
    // A new document starts without the loss of an earlier one, as WritePrinter refuses every
    // write once a loss is set.
    op.jobLoss = 0;
    op.jobAbortCause = 0;
    return op.jobId;
}

BOOL EndDocPrinter(HANDLE printer) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    OpenPrinter* found = FindOpen(s, printer, true);
    if (!found) return FALSE;
    OpenPrinter& op = *found;
    // A job that lost bytes did not print, however its file ends: the
    // caller must not report it as printed.
    DWORD loss = op.jobLoss;
    // Some write errors show up only at close, so its result counts too. An earlier loss keeps its
    // own code, being closer to the cause.
    if (close(op.jobFd) != 0 && loss == 0) loss = ERROR_WRITE_FAULT;
    // The job is cleared before the loss is reported, so the handle can start another document
    // even after a failed one.
    op.jobFd = -1;
    op.jobId = 0;
    op.jobLoss = 0;
    op.jobAbortCause = 0;
    if (loss != 0) {
        SetLastError(loss);
        return FALSE;
    }
    return TRUE;
}

// Only marks the job; the file stays open with the bytes it has. Later writes are then refused,
// and EndDocPrinter must still be called to close it and will report the cancel.
BOOL AbortPrinter(HANDLE printer) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    OpenPrinter* op = FindOpen(s, printer, true);
    if (!op) return FALSE;
    if (op->jobLoss == 0) {
        op->jobLoss = ERROR_PRINT_CANCELLED;
        // Taken while the caller's last error is still in place, for JobLossCause to give out. If
        // a write had already failed, that first loss is kept and this step is skipped.
        op->jobAbortCause = GetLastError();
    }
    return TRUE;
}

// Writes to the open document, or without one appends straight to output.prn. The lock is held for
// the lookup but not during the write, so a slow device does not stall other handles.
BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
    if (written) *written = 0;
    int fd;
    bool own = false;
    {
        Store& s = TheStore();
        std::lock_guard<std::mutex> g(s.lock);
        OpenPrinter* op = FindOpen(s, printer);
        if (!op) return FALSE;
        fd = op->jobFd;
        // Nothing more joins a job that has lost bytes: its output has a hole.
        if (fd >= 0 && op->jobLoss != 0) {
            SetLastError(op->jobLoss);
            return FALSE;
        }
        if (fd < 0) {
            // This descriptor belongs to this call alone and is closed here. O_APPEND keeps the
            // output of earlier calls.
            fd = open((op->dir + "/output.prn").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            own = true;
        }
    }
    if (fd < 0 || (size && !buffer)) {
        SetLastError(fd < 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        if (own && fd >= 0) close(fd);
        return FALSE;
    }
    size_t done = 0;
    DWORD error = 0;
    while (done < size) {
        ssize_t n = ::write(fd, static_cast<const BYTE*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk is told apart from other failures, so the caller can see that reason
            // here and again from EndDocPrinter.
            error = n < 0 && errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (own) close(fd);
    // Reports the bytes that did arrive, also on failure. If 4096 of 10000 bytes were written
    // before the error, this is 4096.
    if (written) *written = static_cast<DWORD>(done);
    if (error == 0) return TRUE;
    if (!own) {
        // The job is marked, so that its end reports the loss.
        Store& s = TheStore();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.handles.find(printer);
        // The lock was released during the write, so the entry is looked up again and marked only
        // if it still has this descriptor. A loss already recorded is not replaced.
        if (it != s.handles.end() && it->second.jobFd == fd && it->second.jobLoss == 0) it->second.jobLoss = error;
    }
    SetLastError(error);
    return FALSE;
}

BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form) {
    OpenPrinter op;
    if (!LookupOrFail(printer, op)) return FALSE;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    auto* fi = reinterpret_cast<FORM_INFO_1W*>(form);
    // Form names have 1 to 63 characters.
    if (!fi || !fi->pName || !*fi->pName || lstrlenW(fi->pName) > 63) {
        SetLastError(ERROR_INVALID_FORM_NAME);
        return FALSE;
    }
    if (fi->Size.cx <= 0 || fi->Size.cy <= 0) {
        SetLastError(ERROR_INVALID_FORM_SIZE);
        return FALSE;
    }
    const Form added{fi->Flags, fi->pName, fi->Size, fi->ImageableArea};
    // Within an open commit this saves reading and rewriting the list for each form. The name
    // check happens there as well, against the folded names.
    switch (AppendStagedForm(op.dir, added)) {
    case Appended::kDone: return TRUE;
    case Appended::kExists: SetLastError(ERROR_FILE_EXISTS); return FALSE;
    case Appended::kFailed: SetLastError(ERROR_WRITE_FAULT); return FALSE;
    case Appended::kNotStaged: break;
    }
    std::vector<Form> forms;
    if (!LoadForms(op.dir, forms)) forms.clear();  // an unreadable forms file starts over
    for (const Form& f : forms)
        if (lstrcmpiW(f.name.c_str(), fi->pName) == 0) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
    forms.push_back(added);
    // If a commit is open, this write also sets up the staged record, so the next form for this
    // printer can be appended.
    if (!SaveForms(op.dir, forms)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (needed) *needed = 0;
    if (returned) *returned = 0;
    OpenPrinter op;
    if (!LookupOrFail(printer, op)) return FALSE;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<Form> forms;
    if (!LoadForms(op.dir, forms)) forms.clear();
    // The fixed part is an array with one record per form, and all the names follow it. Three
    // forms thus put the first name at 3 * sizeof(FORM_INFO_1W).
    size_t fixed = forms.size() * sizeof(FORM_INFO_1W);
    Packer pk(fixed);
    pk.SetFixed(fixed);
    for (const Form& f : forms) pk.AddString(&f.name);
    BOOL ok = Answer(pk, buffer, size, needed, [&](BYTE* b) {
        auto* out = reinterpret_cast<FORM_INFO_1W*>(b);
        for (size_t i = 0; i < forms.size(); ++i) {
            out[i].Flags = forms[i].flags;
            out[i].pName = pk.PutString(&forms[i].name);
            out[i].Size = forms[i].size;
            out[i].ImageableArea = forms[i].area;
        }
    });
    // The count is given only when the records were written; a call that only asks for the size
    // gets 0.
    if (ok && returned) *returned = static_cast<DWORD>(forms.size());
    return ok;
}

BOOL DeleteFormW(HANDLE printer, LPCWSTR formName) {
    OpenPrinter op;
    if (!LookupOrFail(printer, op)) return FALSE;
    std::vector<Form> forms;
    LoadForms(op.dir, forms);
    // Compares names as AddFormW does, without regard to case, so at most the first match is
    // removed.
    auto it = std::find_if(forms.begin(), forms.end(),
                           [&](const Form& f) { return lstrcmpiW(f.name.c_str(), formName) == 0; });
    if (it == forms.end()) {
        SetLastError(ERROR_INVALID_FORM_NAME);
        return FALSE;
    }
    forms.erase(it);
    // SaveForms also rebuilds the staged name set from the shortened list, so the deleted name can
    // be added again in the same commit.
    return SaveForms(op.dir, forms) ? TRUE : FALSE;
}

}  // extern "C"
