// What the smoke test can't do from the shell: make a data folder's database newer than this program
// knows, and close a window as its close button does.
// Usage: quorva-smoke-helper newer <data folder>
//        quorva-smoke-helper close <window id>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "store/db.hpp"
#include "store/key_file.hpp"

namespace {

int helper_failed(const std::string& why) {
  std::fprintf(stderr, "quorva-smoke-helper: %s\n", why.c_str());
  return 1;
}

// Run as the data folder's user (the same HOME and XDG folders), so that its db.key unseals.
int make_newer(const std::filesystem::path& folder) {
  auto platform = quorva::platform::make_native_platform();
  auto key = quorva::load_db_key(*platform, folder / "db.key");
  if (!key) return helper_failed(key.error());
  auto db = quorva::db::Db::open(folder / "quorva.db", *key);
  if (!db) return helper_failed(db.error().text());
  if (auto r = (*db)->exec("PRAGMA user_version = " + std::to_string(quorva::db::kSchemaVersion + 1)); !r)
    return helper_failed(r.error().text());
  if (auto r = (*db)->close(); !r) return helper_failed(r.error().text());
  return 0;
}

// The request a window manager sends when the window's close button is pressed; there is none on Xvfb.
int close_window(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return helper_failed("no display");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(id, nullptr, 0);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0 ? 0 : helper_failed(std::string("couldn't send the close request to ") + id);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 3 ? argv[1] : "";
  if (what == "newer") return make_newer(argv[2]);
  if (what == "close") return close_window(argv[2]);
  return helper_failed("usage: quorva-smoke-helper newer <data folder> | close <window id>");
}
