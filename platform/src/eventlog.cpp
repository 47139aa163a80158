// The event log stand-in: open sources by handle, each event one line on
// standard error. The strings are escaped as every line of the system is
// (vnplat/shown.h): a string cannot end the line, forge another event or
// reach the terminal as an escape sequence, and a long one is cut.
#include "vnplat/eventlog.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/shown.h"
#include "vnplat/strings.h"

namespace {

// The most characters of one string an event line shows.
constexpr size_t kStringMost = 400;

struct Sources {
    std::mutex lock;
    std::map<HANDLE, std::string> names;
};

Sources& TheSources() {
    static Sources* s = new Sources;  // outlives every static destructor
    return *s;
}

// The program VnShowEventsAs named ("" for none), read when an event is
// written.
std::mutex g_programLock;
std::string& Program() {
    static std::string* p = new std::string;
    return *p;
}

std::string CurrentProgram() {
    std::lock_guard<std::mutex> g(g_programLock);
    return Program();
}

// Error events kept while a hold lasts.
struct Held {
    std::mutex lock;
    bool on = false;
    std::vector<std::pair<std::string, std::string>> texts;  // source, text
};

Held& TheHeld() {
    static Held* h = new Held;
    return *h;
}

void Show(WORD type, const std::string& source, const std::string& text) {
    const std::string program = CurrentProgram();
    if (program.empty())
        std::fprintf(stderr, "[%s] %s\n", vn::shown::Escape(source, false, kStringMost).c_str(), text.c_str());
    else
        std::fprintf(stderr, "%s: %s%s\n", program.c_str(), type == EVENTLOG_WARNING_TYPE ? "warning: " : "",
                     text.c_str());
}

}  // namespace

std::string vnplat::ShownProgram() { return CurrentProgram(); }

void vnplat::HoldErrorEvents(bool hold) {
    std::vector<std::pair<std::string, std::string>> left;
    {
        Held& h = TheHeld();
        std::lock_guard<std::mutex> g(h.lock);
        h.on = hold;
        if (!hold) left.swap(h.texts);
    }
    for (const auto& [source, text] : left) Show(EVENTLOG_ERROR_TYPE, source, text);
}

std::string vnplat::TakeHeldErrorEvents() {
    Held& h = TheHeld();
    std::lock_guard<std::mutex> g(h.lock);
    std::string all;
    for (const auto& held : h.texts) all += (all.empty() ? "" : " ") + held.second;
    h.texts.clear();
    return all;
}

extern "C" {

HANDLE RegisterEventSourceW(LPCWSTR, LPCWSTR source) {
    if (source == nullptr || *source == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const HANDLE h = VnNewHandleNumber();
    Sources& s = TheSources();
    std::lock_guard<std::mutex> g(s.lock);
    s.names[h] = vn::ToUtf8(source);
    return h;
}

BOOL ReportEventW(HANDLE log, WORD type, WORD, DWORD, void*, WORD count, DWORD, LPCWSTR* strings, void*) {
    std::string source;
    {
        Sources& s = TheSources();
        std::lock_guard<std::mutex> g(s.lock);
        const auto it = s.names.find(log);
        if (it == s.names.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        source = it->second;
    }
    std::string text;
    for (WORD i = 0; strings != nullptr && i < count; ++i) {
        if (strings[i] == nullptr) continue;
        if (!text.empty()) text += ' ';
        text += vn::shown::Escape(vn::ToUtf8(strings[i]), false, kStringMost);
    }
    if (type == EVENTLOG_ERROR_TYPE) {
        Held& h = TheHeld();
        std::lock_guard<std::mutex> g(h.lock);
        if (h.on) {
            h.texts.emplace_back(source, text);
            return TRUE;
        }
    }
    Show(type, source, text);
    return TRUE;
}

void VnShowEventsAs(const char* program) {
    std::lock_guard<std::mutex> g(g_programLock);
    Program() = program ? vn::shown::Escape(program, false, kStringMost) : std::string();
}

BOOL DeregisterEventSource(HANDLE log) {
    Sources& s = TheSources();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.names.erase(log) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
