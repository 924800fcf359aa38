#pragma once
#include <gdk/gdk.h>

namespace quorva {

// Has WebKit paint the window on the CPU when the display's GL is a software renderer or missing:
// through software GL the window is slower to start and to draw each screen and holds more memory
// (README's developer notes give the figures). A choice already in the environment is kept. Call
// before WebKit starts and while no other thread runs.
void choose_webkit_painting(GdkDisplay* display);

}  // namespace quorva
