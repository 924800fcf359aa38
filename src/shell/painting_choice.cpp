#include "shell/painting_choice.hpp"

#include <glib.h>

#include "shell/display_renderer.hpp"
#include "shell/software_renderer.hpp"

namespace quorva {
namespace {

// Read by WebKit's processes as they start; the web process inherits it.
constexpr char kCpuPainting[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace

void choose_webkit_painting(GdkDisplay* display) {
  if (g_getenv(kCpuPainting)) return;
  // A display that gives no GL context gives WebKit none either.
  auto renderer = display_gl_renderer(display);
  if (!renderer || is_software_renderer(*renderer)) g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace quorva
