// xprobe: what an end-to-end test needs of an X display that has no window manager (Xvfb).
//
//   xprobe wait TITLE SECONDS   waits for a top-level window whose name is exactly TITLE; prints its id
//   xprobe close ID             asks window ID to close as a window manager would (WM_DELETE_WINDOW)
//   xprobe geometry ID          prints "x y width height" of window ID's client area on the screen
//   xprobe shot FILE.png [ID]   saves the whole screen, or only window ID's client area, as a PNG
//   xprobe clipboard            prints the clipboard's text (what the tool copied with Ctrl+C)
//   xprobe offer FILE SECONDS   holds FILE's UTF-8 text on the clipboard for SECONDS, for the tool to paste
//
// Closing through WM_DELETE_WINDOW matters: it is what a user's close box sends, so the tool runs its close
// query, whereas destroying the window (xdotool windowclose) would skip it.
// Used by tests/e2e/*.sh.
// Qt's headers go first: Xlib defines macros (Status, Bool) that break them.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string WindowName(Display* display, Window window) {
  XTextProperty property;
  std::string name;
  if (XGetWMName(display, window, &property) && property.value) {
    name.assign(reinterpret_cast<char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return name;
}

// Breadth-first over the window tree: Qt puts its top-level windows straight below the root, but a reparenting
// manager would not, and the tree is small.
Window FindWindow(Display* display, const std::string& title) {
  std::vector<Window> queue{DefaultRootWindow(display)};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, queue[i], &root, &parent, &children, &count)) continue;
    for (unsigned c = 0; c < count; ++c) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[c], &attributes) && attributes.map_state == IsViewable &&
          WindowName(display, children[c]) == title) {
        Window found = children[c];
        XFree(children);
        return found;
      }
      queue.push_back(children[c]);
    }
    if (children) XFree(children);
  }
  return 0;
}

int Wait(const std::string& title, double seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Window window = FindWindow(display, title)) {
      std::printf("%lu\n", window);
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  return 1;
}

int Close(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}

int Geometry(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  std::printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
  XCloseDisplay(display);
  return 0;
}

int Shot(int argc, char** argv, const char* file, Window window) {
  int x = 0, y = 0, width = -1, height = -1;
  if (window != 0) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
    XCloseDisplay(display);
  }
  QGuiApplication app(argc, argv);
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, x, y, width, height);
  return screen.save(QString::fromLocal8Bit(file), "PNG") ? 0 : 1;
}

int Clipboard(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::fputs(QGuiApplication::clipboard()->text().toUtf8().constData(), stdout);
  return 0;
}

int Offer(int argc, char** argv, const char* file, double seconds) {
  QGuiApplication app(argc, argv);
  QFile in(QString::fromLocal8Bit(file));
  if (!in.open(QIODevice::ReadOnly)) return 1;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(in.readAll()));
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "wait")) return Wait(argv[2], std::atof(argv[3]));
  if (argc == 3 && !std::strcmp(argv[1], "close")) return Close(std::strtoul(argv[2], nullptr, 10));
  if (argc == 3 && !std::strcmp(argv[1], "geometry")) return Geometry(std::strtoul(argv[2], nullptr, 10));
  if ((argc == 3 || argc == 4) && !std::strcmp(argv[1], "shot")) {
    int qtArgc = 1;
    return Shot(qtArgc, argv, argv[2], argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0);
  }
  if (argc == 2 && !std::strcmp(argv[1], "clipboard")) {
    int qtArgc = 1;
    return Clipboard(qtArgc, argv);
  }
  if (argc == 4 && !std::strcmp(argv[1], "offer")) {
    int qtArgc = 1;
    return Offer(qtArgc, argv, argv[2], std::atof(argv[3]));
  }
  std::fprintf(stderr, "usage: xprobe wait TITLE SECONDS | close ID | geometry ID | shot FILE.png [ID] | clipboard | "
                       "offer FILE SECONDS\n");
  return 2;
}
