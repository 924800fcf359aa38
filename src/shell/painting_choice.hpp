#pragma once
#include <gdk/gdk.h>

namespace quorva {

// Has WebKit paint the window on the CPU when the display's GL is a software renderer or missing:
// software GL costs seconds at start and a third of a second a click, and twice the memory. A choice
// already in the environment is kept. Call before WebKit starts and while no other thread runs.
void choose_webkit_painting(GdkDisplay* display);

}  // namespace quorva
