// The job-time log: the start tick, the message box and the log line.
#include "job/jobtime.h"

#include <cstring>

#include "job/jobcmds.h"
#include "settings/envstore.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

constexpr WCHAR kLogName[] = u"JOBTIME.LOG";
constexpr char kNoName[] = "(Unknown JobName)";

// The document name in the ANSI code page, cut to fit the name buffer and
// with its control bytes replaced, so that each job stays one log line.
// Returns its length.
int AnsiName(LPCWSTR docName, char (&out)[JT_NAME_BUFFER]) {
    out[0] = 0;
    if (!docName || !*docName) return 0;
    constexpr int kRoom = static_cast<int>(JT_NAME_BUFFER) - 1;
    int units = 0;
    while (units < kRoom && docName[units]) ++units;
    // A code page may need more than a byte a unit: drop units until the
    // bytes fit.
    for (;;) {
        const int needed = WideCharToMultiByte(CP_ACP, 0, docName, units, nullptr, 0, nullptr, nullptr);
        if (needed <= 0) return 0;
        if (needed <= kRoom) break;
        units -= needed - kRoom < units ? needed - kRoom : units;
        if (units == 0) return 0;
    }
    const int made = WideCharToMultiByte(CP_ACP, 0, docName, units, out, kRoom, nullptr, nullptr);
    if (made <= 0) return 0;
    out[made] = 0;
    PJL_MakeLineSafe(out, static_cast<size_t>(made));
    return made;
}

}  // namespace

void JT_SetStartTime(DWORD* startTick, DWORD* switches) {
    if (!startTick || !switches || *startTick != 0) return;
    *switches = GetPCLProfileInt(u"DebugFlags", u"JOBTIME", 0);
    *startTick = *switches != 0 ? GetTickCount() : 0;
}

void JT_ShowEndTime(DWORD* startTick, DWORD switches, LPCWSTR docName) {
    if (!startTick || *startTick == 0) return;
    *startTick = GetTickCount() - *startTick;
    if (switches & JT_POPUP) PopUpJobTime(*startTick);
    if (switches & JT_LOG) LogJobTime(*startTick, docName);
    *startTick = 0;
}

void PopUpJobTime(DWORD elapsed) {
    WCHAR text[32];
    VnFormatW(text, 32, u"%lu.%03lu", elapsed / 1000, elapsed % 1000);
    MessageBoxW(0, text, u"Elapsed Job Time", MB_OK);
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void LogJobTime(DWORD elapsed, LPCWSTR docName) {
    WCHAR path[MAX_PATH + 1 + sizeof kLogName / sizeof(WCHAR)];
    const UINT dirLength = GetWindowsDirectoryW(path, MAX_PATH + 1);
    if (dirLength == 0 || dirLength > MAX_PATH) return;
    path[dirLength] = vn::kPathSepW;
    std::memcpy(path + dirLength + 1, kLogName, sizeof kLogName);

    char name[JT_NAME_BUFFER];
    const int nameLength = AnsiName(docName, name);
    char line[32 + JT_NAME_BUFFER + 2];
    int n = VnFormatA(line, 32, "%lu.%03lu : ", elapsed / 1000, elapsed % 1000);
    const char* shown = nameLength > 0 ? name : kNoName;
    const size_t shownLength = nameLength > 0 ? static_cast<size_t>(nameLength) : sizeof kNoName - 1;
    std::memcpy(line + n, shown, shownLength);
    n += static_cast<int>(shownLength);
    line[n++] = '\r';
    line[n++] = '\n';

    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER)
        WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}

}  // namespace vn::job
