// How varno echoes a value (a printer name, an option's word, a file name,
// a script's word) on a line of its own: the escaping of vnplat/shown.h,
// which the platform's event log uses too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "vnplat/shown.h"

namespace host {

// The most characters of a value that a line echoes: a longer value is
// cut, so that a line naming it stays readable (well under 1,000
// characters even with a second value and a list of offers on it).
inline constexpr size_t kShownMost = 160;

// A value as an error line echoes it: see vn::shown::Escape (the
// backslash escaped too); at most `maxChars` characters, then "…".
inline std::string Shown(std::string_view value, size_t maxChars = kShownMost) {
    return vn::shown::Escape(value, true, maxChars);
}

// A whole message made one line: only what would break the line or drive
// the terminal is escaped, so that values already shown stay as they are.
inline std::string OneLine(std::string_view message) {
    return vn::shown::Escape(message, false, static_cast<size_t>(-1));
}

// Every line varno writes for its user on standard error starts one way:
// "varno: " for an error, "varno: warning: " for a warning (the job goes
// on). The driver libraries' event-log reports take the same form (main
// tells the platform's event log to show them so, VnShowEventsAs).
inline constexpr const char kProgramName[] = "varno";

// Writes one error line, "varno: MESSAGE", the message made one line.
inline void SayError(std::string_view message) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, OneLine(message).c_str());
}

// Writes one warning line, "varno: warning: MESSAGE".
inline void SayWarning(std::string_view message) {
    std::fprintf(stderr, "%s: warning: %s\n", kProgramName, OneLine(message).c_str());
}

}  // namespace host
