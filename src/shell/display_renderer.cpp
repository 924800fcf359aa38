#include "shell/display_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace quorva {
namespace {

// From GL's own header, which the program otherwise has no use for.
constexpr unsigned kGlRenderer = 0x1F01;
using GlGetString = const unsigned char* (*)(unsigned);

// The EGL display on GDK's own connection, or EGL_NO_DISPLAY for a backend without EGL.
EGLDisplay egl_display_on(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display))
    return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display))
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display),
                                 nullptr);
#endif
  return EGL_NO_DISPLAY;
}

// The step's failure with EGL's error code, read right after the failed call.
std::unexpected<std::string> egl_failure(const char* step) {
  return std::unexpected(fmt::format("{} failed (EGL error {:#06x})", step, eglGetError()));
}

// GL_RENDERER of the context current on this thread.
std::expected<std::string, std::string> current_renderer() {
  auto get_string = reinterpret_cast<GlGetString>(eglGetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
  if (!name || !*name) return std::unexpected(std::string("the context names no renderer"));
  return std::string(reinterpret_cast<const char*>(name));
}

// Reads the renderer from a context current without a surface, which every Mesa driver and NVIDIA's
// allow; the context is gone again on return.
std::expected<std::string, std::string> renderer_of_context(EGLDisplay egl) {
  const EGLint config_wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config{};
  EGLint configs = 0;
  if (!eglChooseConfig(egl, config_wanted, &config, 1, &configs)) return egl_failure("eglChooseConfig");
  if (configs == 0) return std::unexpected(std::string("no OpenGL ES 2 configuration"));
  const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_wanted);
  if (context == EGL_NO_CONTEXT) return egl_failure("eglCreateContext");
  std::expected<std::string, std::string> renderer;
  if (eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    renderer = current_renderer();
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else {
    renderer = egl_failure("eglMakeCurrent");
  }
  eglDestroyContext(egl, context);
  return renderer;
}

}  // namespace

std::expected<std::string, std::string> display_gl_renderer(GdkDisplay* display) {
  EGLDisplay egl = egl_display_on(display);
  if (egl == EGL_NO_DISPLAY) return std::unexpected(std::string("the display offers no EGL"));
  // The handle is shared by everyone in the process who asks for this display, and terminating it
  // ends their use too: only one this call initialised is terminated.
  const bool ours = eglQueryString(egl, EGL_VERSION) == nullptr;
  if (!eglInitialize(egl, nullptr, nullptr)) return egl_failure("eglInitialize");
  auto renderer = eglBindAPI(EGL_OPENGL_ES_API) ? renderer_of_context(egl) : egl_failure("eglBindAPI");
  if (ours) eglTerminate(egl);
  eglReleaseThread();
  return renderer;
}

}  // namespace quorva
