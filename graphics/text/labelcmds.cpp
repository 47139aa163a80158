// HP-GL/2 label commands.
#include "graphics/text/labelcmds.h"

#include <cstdio>

namespace {

// Builds short HP-GL/2 commands and passes them to the sink: fixed texts go directly through Send,
// those with numbers through Formatted first. A null sink gives FALSE.
BOOL Send(OutputSink* sink, const char* text, int length) {
    if (sink == nullptr || length < 0) return FALSE;
    return sink->Write(text, length);
}

template <typename... Args>
BOOL Formatted(OutputSink* sink, const char* format, Args... args) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof(buf), format, args...);
    // A result of 64 or more means the text was cut off; a partial command is not sent.
    if (n < 0 || n >= static_cast<int>(sizeof(buf))) return FALSE;
    return Send(sink, buf, n);
}

}  // namespace

BOOL WriteScalableOrBitmapFonts(OutputSink* sink) { return Send(sink, "SB", 2); }
BOOL WriteLabelDirection(OutputSink* sink, LONG x, LONG y) { return Formatted(sink, "DI%d,%d", x, y); }
BOOL WriteDefaultLabelDirection(OutputSink* sink) { return Send(sink, "DI;", 3); }
BOOL WriteCharacterSize(OutputSink* sink, LONG width, LONG height) {
    // The two-digit fraction keeps its zero: 105 becomes "1.05", not "1.5".
    return Formatted(sink, "SI%d.%02d,%d.%02d", width / 100, width % 100, height / 100, height % 100);
}
BOOL WriteDefaultCharacterSize(OutputSink* sink) { return Send(sink, "SI;", 3); }
BOOL WriteHPGLFontID(OutputSink* sink, LONG id) { return Formatted(sink, "FI%d", id); }
BOOL WriteHPGLSymbolSet(OutputSink* sink, LONG value) { return Formatted(sink, "SD1,%d", value); }
BOOL WriteLabelByte(OutputSink* sink, BYTE byte) {
    // Sent by length, not as a string, so a zero byte can be a label character.
    const char text[5] = {'L', 'B', static_cast<char>(byte), static_cast<char>(LABEL_ETX), ';'};
    return Send(sink, text, 5);
}
BOOL WriteFillPolygonNonZero(OutputSink* sink) { return Send(sink, "FP1", 3); }
