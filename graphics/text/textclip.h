// The HP-GL/2 clip calls text output makes, through one table so that the
// tests can watch what text output decides and asks for without depending
// on the input-window bytes themselves.
#pragma once

#include "graphics/vector/hpglclip.h"

struct TextClipCalls {
    decltype(&bDoHPGLClipObj) setUp;
    decltype(&HPGLGetClipRect) next;
    decltype(&HPGLDrawRect) drawRect;
};
// Defaults to the HP-GL/2 clip functions.
extern TextClipCalls gTextClip;
