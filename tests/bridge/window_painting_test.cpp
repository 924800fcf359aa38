// Where the window has WebKit paint: the names of software renderers, and the display's own renderer
// (run under Xvfb, whose GL is Mesa's software one).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string_view>

// After gtest: Xlib defines None and Bool, names gtest uses.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkx.h>

#include "shell/display_renderer.hpp"
#include "shell/software_renderer.hpp"

namespace quorva {
namespace {

TEST(SoftwareRenderer, OnlyCpuRenderersCountAsSoftware) {
  struct Case {
    std::string_view renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      // Paravirtual GPUs pass the host's renderer on, a software one too.
      {"virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", true},
      // GPU drivers that name LLVM, their shader compiler.
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
      {"D3D12 (NVIDIA GeForce RTX 3060)", false},
      {"virgl", false},
      {"Mali-G52 (Panfrost)", false},
      {"V3D 4.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(is_software_renderer(c.renderer), c.software);
  }
}

// EGL's display on the X connection of the display; one handle per connection, whoever asks.
EGLDisplay egl_display_of(GdkDisplay* display) {
  return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
}

bool initialised(EGLDisplay egl) {
  return eglQueryString(egl, EGL_VERSION) != nullptr;
}

// A display nobody uses is left uninitialised for WebKit, and one in use is left working. A connection
// of the test's own, as WebKit's views in this process use EGL on the default one.
TEST(DisplayRenderer, NamesXvfbsSoftwareRendererAndLeavesEglAsFound) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  GdkDisplay* display = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
  ASSERT_NE(display, nullptr);
  EGLDisplay egl = egl_display_of(display);
  ASSERT_FALSE(initialised(egl));
  auto renderer = display_gl_renderer(display);
  ASSERT_TRUE(renderer) << renderer.error();
  EXPECT_TRUE(is_software_renderer(*renderer)) << *renderer;
  EXPECT_FALSE(initialised(egl));

  ASSERT_TRUE(eglInitialize(egl, nullptr, nullptr));
  auto again = display_gl_renderer(display);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *renderer);
  EXPECT_TRUE(initialised(egl));
  eglTerminate(egl);
  gdk_display_close(display);
}

}  // namespace
}  // namespace quorva
