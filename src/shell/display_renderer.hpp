#pragma once
#include <gdk/gdk.h>

#include <expected>
#include <string>

namespace quorva {

// The GL_RENDERER of an OpenGL ES context made through EGL on the display, as WebKit would make one
// there; the error says why no context could be made.
[[nodiscard]] std::expected<std::string, std::string> display_gl_renderer(GdkDisplay* display);

}  // namespace quorva
