// Another program on the desktop of a focus test: one plain X window in a process of its own
// that says on its standard output when it gets the keyboard and which keys reach it, so the
// test can tell whether keys typed for it stayed with it. Plain Xlib, as older terminal programs
// are: it leaves the window manager no time of the user's last action to weigh an activation
// request of another program against.
//   qorm_key_recorder X Y        the window's place on the screen
// Lines written: "ready <X window id>" once the window is shown, "active" each time it gets the
// keyboard, "key <the key's text in hex>" for each key press (empty for keys without text).
// Requests, one a line on its standard input, each answered by a line once done:
//   focus                    it takes the keyboard itself, as of the server's time now: "focused"
//   continue-on-request PID  the next request that anyone asks the window manager for a window's
//                            frame (_NET_REQUEST_FRAME_EXTENTS), it continues the stopped process
//                            PID (the window manager), so the manager wakes to that request with
//                            everything sent to it before: "armed", then "continued"
//   wm-sync                  it asks the window manager for the frame of a window of its own and
//                            waits for the answer: every request that reached the manager before
//                            has been handled then: "wm-synced"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

Display* display;
Window window;
Window probe = None;
Atom requestFrameExtents, frameExtents;
pid_t continueOnRequest = 0;
bool focusAnswer = false;

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void Request(const std::string& line)
{
    if (line == "focus") {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // Once its own focus events are told.
        XSync(display, False);
        focusAnswer = true;
    } else if (line.rfind("continue-on-request ", 0) == 0) {
        continueOnRequest = pid_t(std::atol(line.c_str() + 20));
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        Say("armed");
    } else if (line == "wm-sync") {
        if (probe == None) {
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            probe = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                                  CopyFromParent, CWEventMask, &attributes);
        }
        XDeleteProperty(display, probe, frameExtents);
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = probe;
        ask.xclient.message_type = requestFrameExtents;
        ask.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &ask);
        XFlush(display);
    }
}

} // namespace

int main(int argc, char** argv)
{
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qorm_key_recorder: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int x = argc > 1 ? std::atoi(argv[1]) : 0;
    const int y = argc > 2 ? std::atoi(argv[2]) : 0;
    requestFrameExtents = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    frameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, 320, 160, 0, BlackPixel(display, screen),
                                 WhitePixel(display, screen));
    XStoreName(display, window, "other program");
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = x;
    size.y = y;
    XSetWMNormalHints(display, window, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XSelectInput(display, window, ExposureMask | KeyPressMask | FocusChangeMask);
    XMapWindow(display, window);
    XFlush(display);

    // A line longer than any request is not one.
    constexpr size_t kMaxRequest = 64;
    std::string pending;
    bool shown = false;
    bool requests = true; // its standard input is open
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.window == window && !shown) {
                shown = true;
                std::printf("ready %lu\n", static_cast<unsigned long>(window));
            } else if (event.type == FocusIn && event.xfocus.window == window && event.xfocus.detail != NotifyPointer &&
                       event.xfocus.detail != NotifyInferior) {
                std::printf("active\n");
            } else if (event.type == KeyPress) {
                char text[16];
                KeySym sym = 0;
                const int n = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
                std::printf("key ");
                for (int i = 0; i < n; ++i)
                    std::printf("%02x", static_cast<unsigned char>(text[i]));
                std::printf("\n");
            } else if (event.type == ClientMessage && event.xclient.message_type == requestFrameExtents &&
                       continueOnRequest > 0) {
                kill(continueOnRequest, SIGCONT);
                continueOnRequest = 0;
                std::printf("continued\n");
            } else if (event.type == PropertyNotify && event.xproperty.window == probe &&
                       event.xproperty.atom == frameExtents && event.xproperty.state == PropertyNewValue) {
                std::printf("wm-synced\n");
            }
            std::fflush(stdout);
        }
        if (focusAnswer) {
            focusAnswer = false;
            Say("focused");
        }
        fd_set in;
        FD_ZERO(&in);
        FD_SET(ConnectionNumber(display), &in);
        if (requests)
            FD_SET(STDIN_FILENO, &in);
        if (select(ConnectionNumber(display) + 1, &in, nullptr, nullptr, nullptr) < 0)
            continue;
        if (!requests || !FD_ISSET(STDIN_FILENO, &in))
            continue;
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            requests = false;
            continue;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            Request(pending.substr(0, end));
        if (pending.size() > kMaxRequest)
            pending.clear();
    }
}
