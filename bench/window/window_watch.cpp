// Starts the program and times what its window draws after each action, as a person sees it. By hand
// under Xvfb (window-screens.sh), never by CI.
//
//   window_watch [--trace] ACTION... -- PROGRAM [ARG...]
//
// An ACTION is [LABEL@]WHAT. WHAT is start (the program's start, timed from its launch), click:X,Y,
// type:TEXT (digits and letters), key:KEYSYM (Return, Tab...) or wait:MS. An action with a label is
// timed and printed as "LABEL<tab>first<tab>drawn" in ms: to the window's first change after it, and
// to its last real change, after which it stays as it is for 2 s (5 s after the start, whose setup
// step may keep the page waiting). A real change is one of at least kChangedCells cells of the
// window from what it showed at the last one, outside the band at the bottom where toasts and the
// phone alert come and go on timers of their own: a blinking caret or a fading scroll bar is not one.
// --trace writes each real change to stderr.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window is compared in cells of 8×8 pixels by their mean brightness; a cell has changed when it
// moved by more than kCellTolerance. Above the band the window has 14,080 cells; a caret changes 3, a
// page thousands.
constexpr int kCell = 8;
constexpr int kCellTolerance = 6;
constexpr std::size_t kChangedCells = 200;
constexpr int kBottomBand = 96;  // pixels
constexpr auto kQuiet = 2s;
constexpr auto kQuietAfterStart = 5s;
constexpr auto kLongest = 15s;

struct Watch {
  Display* display = nullptr;
  int damage_event = 0;
  Window window = 0;
  bool trace = false;
  Clock::time_point started;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool is_program_window(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool ours = hint.res_name && std::string_view(hint.res_name) == "quorva";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return ours;
}

// Handles the events waiting; true when the window drew.
bool drain(Watch& watch) {
  bool drew = false;
  while (XPending(watch.display)) {
    XEvent event;
    XNextEvent(watch.display, &event);
    if (event.type == MapNotify && !watch.window && is_program_window(watch.display, event.xmap.window)) {
      watch.window = event.xmap.window;
      XDamageCreate(watch.display, watch.window, XDamageReportNonEmpty);
      drew = true;
    } else if (event.type == watch.damage_event + XDamageNotify) {
      XDamageSubtract(watch.display, reinterpret_cast<XDamageNotifyEvent&>(event).damage, None, None);
      drew = true;
    }
  }
  return drew;
}

// The window's picture now above the bottom band, as the mean brightness of each cell.
std::vector<unsigned char> picture(const Watch& watch) {
  XWindowAttributes attributes;
  XGetWindowAttributes(watch.display, watch.window, &attributes);
  const int columns = attributes.width / kCell, rows = (attributes.height - kBottomBand) / kCell;
  std::vector<unsigned char> cells(static_cast<std::size_t>(columns * rows));
  std::vector<unsigned> sums(cells.size());
  XImage* image = XGetImage(watch.display, watch.window, 0, 0, static_cast<unsigned>(columns * kCell),
                            static_cast<unsigned>(rows * kCell), AllPlanes, ZPixmap);
  if (!image || image->bits_per_pixel != 32) {
    std::fprintf(stderr,
                 "window_watch: the screen must be 24-bit (e.g. xvfb-run -s \"-screen 0 1280x800x24\")\n");
    std::exit(1);
  }
  // A pixel in 4 bytes, the fourth unused.
  for (int y = 0; y < rows * kCell; ++y) {
    const auto* line = reinterpret_cast<const unsigned char*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < columns * kCell; ++x)
      sums[static_cast<std::size_t>((y / kCell) * columns + x / kCell)] +=
          line[4 * x] + line[4 * x + 1] + line[4 * x + 2];
  }
  XDestroyImage(image);
  for (std::size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<unsigned char>(sums[i] / (3 * kCell * kCell));
  return cells;
}

std::size_t changed_cells(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    changed += std::abs(a[i] - b[i]) > kCellTolerance;
  return changed;
}

// Waits up to timeout for the X connection to have something to read.
void wait_for_events(Watch& watch, Clock::duration timeout) {
  pollfd fd{ConnectionNumber(watch.display), POLLIN, 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  poll(&fd, 1, static_cast<int>(ms > 0 ? ms : 0));
}

// Watches the window's changes from `from` until it has been still for `quiet`, and prints the two
// times under the label.
void time_drawing(Watch& watch, const std::string& label, Clock::time_point from, Clock::duration quiet) {
  std::optional<Clock::time_point> first, last;
  std::vector<unsigned char> shown;
  while (Clock::now() < from + kLongest && !(last && Clock::now() - *last >= quiet)) {
    if (drain(watch) && watch.window) {
      const auto now = Clock::now();
      if (!first) first = now;
      auto cells = picture(watch);
      const std::size_t changed = changed_cells(shown, cells);
      if (!last || changed >= kChangedCells) {
        if (watch.trace)
          std::fprintf(stderr, "%s\t%.0f ms\t%zu cells\n", label.c_str(), ms_between(from, now), changed);
        last = now;
        shown = std::move(cells);
      }
    }
    wait_for_events(watch, 20ms);
  }
  if (!first)
    std::printf("%s\tnothing drawn\n", label.c_str());
  else
    std::printf("%s\t%.0f\t%.0f\n", label.c_str(), ms_between(from, *first), ms_between(from, *last));
  std::fflush(stdout);
}

void press(Display* display, KeySym symbol) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
}

// Does one action; false for one it does not know.
bool act(Watch& watch, std::string_view what) {
  Display* display = watch.display;
  if (what.starts_with("click:")) {
    int x = 0, y = 0;
    if (std::sscanf(std::string(what.substr(6)).c_str(), "%d,%d", &x, &y) != 2) return false;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  } else if (what.starts_with("type:")) {
    for (char c : what.substr(5))
      press(display, XStringToKeysym(std::string(1, c).c_str()));
  } else if (what.starts_with("key:")) {
    const KeySym symbol = XStringToKeysym(std::string(what.substr(4)).c_str());
    if (symbol == NoSymbol) return false;
    press(display, symbol);
  } else if (what.starts_with("wait:")) {
    const auto until =
        Clock::now() + std::chrono::milliseconds(std::atoi(std::string(what.substr(5)).c_str()));
    while (Clock::now() < until) {
      drain(watch);
      wait_for_events(watch, until - Clock::now());
    }
  } else {
    return false;
  }
  XFlush(display);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Watch watch;
  std::vector<std::string_view> actions;
  int at = 1;
  for (; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    if (std::string_view(argv[at]) == "--trace")
      watch.trace = true;
    else
      actions.emplace_back(argv[at]);
  }
  if (at + 1 >= argc) {
    std::fprintf(stderr, "usage: window_watch [--trace] ACTION... -- PROGRAM [ARG...]\n");
    return 2;
  }
  watch.display = XOpenDisplay(nullptr);
  int damage_error = 0;
  if (!watch.display || !XDamageQueryExtension(watch.display, &watch.damage_event, &damage_error)) {
    std::fprintf(stderr, "window_watch: no X display with the DAMAGE extension\n");
    return 1;
  }
  XSelectInput(watch.display, DefaultRootWindow(watch.display), SubstructureNotifyMask);
  XSync(watch.display, False);

  watch.started = Clock::now();
  pid_t program = 0;
  if (posix_spawn(&program, argv[at + 1], nullptr, nullptr, argv + at + 1, environ) != 0) {
    std::perror("window_watch: can't start the program");
    return 1;
  }
  std::printf("pid\t%d\n", program);
  std::fflush(stdout);
  for (std::string_view action : actions) {
    const auto sign = action.find('@');
    const std::string label(sign == std::string_view::npos ? "" : action.substr(0, sign));
    const std::string_view what = sign == std::string_view::npos ? action : action.substr(sign + 1);
    // Drawing still arriving from the actions before is not this one's.
    XSync(watch.display, False);
    drain(watch);
    const auto from = Clock::now();
    if (what != "start" && !act(watch, what)) {
      std::fprintf(stderr, "window_watch: unknown action %.*s\n", static_cast<int>(what.size()), what.data());
      return 2;
    }
    if (label.empty()) continue;
    if (what == "start")
      time_drawing(watch, label, watch.started, kQuietAfterStart);
    else
      time_drawing(watch, label, from, kQuiet);
  }
  return 0;
}
