// The control-code filter for names written into the job.
#include "graphics/pcl/ctlcodes.h"

size_t FilterControlBytes(char* text, size_t length, char replacement) {
    if (text == nullptr) return 0;
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!IsControlByte(static_cast<BYTE>(c))) text[kept++] = c;
        else if (replacement != 0) text[kept++] = replacement;
    }
    if (kept < length) text[kept] = 0;
    return kept;
}
