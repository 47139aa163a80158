// Files, file mapping and bounded readers for outside input.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vnplat/types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_READ = 0x4;
constexpr DWORD FILE_MAP_WRITE = 0x2;

extern "C" {
// Paths are native. A file whose read-only attribute is set cannot be opened
// for writing or deleted (ERROR_ACCESS_DENIED), even by root. CREATE_NEW is
// exclusive and new files get mode 0600 when FILE_ATTRIBUTE_TEMPORARY is
// given, 0644 otherwise.
VNPLAT_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                              DWORD flags, HANDLE templ);
VNPLAT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
VNPLAT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
VNPLAT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
VNPLAT_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
VNPLAT_API BOOL SetEndOfFile(HANDLE file);
VNPLAT_API BOOL FlushFileBuffers(HANDLE file);
VNPLAT_API BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
VNPLAT_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
VNPLAT_API LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
// Closes any handle of the platform: file, mapping, printer change etc.
VNPLAT_API BOOL CloseHandle(HANDLE h);
VNPLAT_API BOOL DeleteFileW(LPCWSTR name);
VNPLAT_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
VNPLAT_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
VNPLAT_API BOOL CreateDirectoryW(LPCWSTR name, void* security);
VNPLAT_API DWORD GetFileAttributesW(LPCWSTR name);
// Only FILE_ATTRIBUTE_READONLY is kept (as the owner's write bit).
VNPLAT_API BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
// A unique name "<dir>/<prefix up to 3 chars><hex>.TMP"; unique 0 creates the
// file exclusively (mode 0600). Returns the number used, 0 on failure.
VNPLAT_API UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out);

// Read-only mappings of a whole file (the mapping holds its own copy of the
// file's bytes at the time of mapping).
VNPLAT_API HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                     LPCWSTR name);
VNPLAT_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
VNPLAT_API BOOL UnmapViewOfFile(LPCVOID view);
}

namespace vn {
// Reads a whole file of at most maxBytes. False (and out empty) when it cannot
// be opened or read, or is larger than maxBytes.
VNPLAT_API bool ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<BYTE>& out);
// Writes a file atomically: a temporary file beside it, then rename. A
// read-only file is not replaced (false, errno EACCES).
VNPLAT_API bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
VNPLAT_API bool MakeDirs(const std::string& path);
// Test hook: the next atomic write stops after this many bytes of its
// temporary file and fails, as a crash or a full disk would (-1: off).
VNPLAT_API void TestFailNextAtomicWrite(long long afterBytes);
// Test hook: the next atomic write takes `hook` and, when it goes into the
// machine root, runs it after it has finished a commit left behind and
// before it sweeps its folder (both under the store's lock).
VNPLAT_API void TestBeforeAtomicWriteSweep(std::function<void()> hook);
VNPLAT_API bool FileExists(const std::string& path);

// A cursor over bytes that never reads past their end: every read reports
// failure instead, and a failed read leaves the cursor where it was.
class ByteReader {
public:
    ByteReader(const void* data, size_t size) : p_(static_cast<const BYTE*>(data)), size_(size) {}
    size_t Size() const { return size_; }
    size_t Pos() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Seek(size_t pos) {
        if (pos > size_) return false;
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) { return n <= Remaining() ? (pos_ += n, true) : false; }
    bool Read(void* dst, size_t n) {
        if (n > Remaining()) return false;
        if (n) std::memcpy(dst, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool U8(BYTE& v) { return Read(&v, 1); }
    // Little-endian.
    bool U16(WORD& v) {
        if (Remaining() < 2) return false;
        v = static_cast<WORD>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(DWORD& v) {
        if (Remaining() < 4) return false;
        v = static_cast<DWORD>(p_[pos_]) | (static_cast<DWORD>(p_[pos_ + 1]) << 8) |
            (static_cast<DWORD>(p_[pos_ + 2]) << 16) | (static_cast<DWORD>(p_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    bool I32(LONG& v) {
        DWORD u;
        if (!U32(u)) return false;
        v = static_cast<LONG>(u);
        return true;
    }
    // Big-endian.
    bool U16BE(WORD& v) {
        if (Remaining() < 2) return false;
        v = static_cast<WORD>((p_[pos_] << 8) | p_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool U32BE(DWORD& v) {
        if (Remaining() < 4) return false;
        v = (static_cast<DWORD>(p_[pos_]) << 24) | (static_cast<DWORD>(p_[pos_ + 1]) << 16) |
            (static_cast<DWORD>(p_[pos_ + 2]) << 8) | static_cast<DWORD>(p_[pos_ + 3]);
        pos_ += 4;
        return true;
    }
    const BYTE* Here() const { return p_ + pos_; }

private:
    const BYTE* p_;
    size_t size_;
    size_t pos_ = 0;
};
}  // namespace vn
