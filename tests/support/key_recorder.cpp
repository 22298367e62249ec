// Another program on the desktop of a focus test: one plain X window in a process of its own
// that says on its standard output when it gets the keyboard and which keys reach it, so the
// test can tell whether keys typed for it stayed with it. Plain Xlib, as older terminal programs
// are: it leaves the window manager no time of the user's last action to weigh an activation
// request of another program against.
//   qorm_key_recorder X Y        the window's place on the screen
// Lines written: "ready <X window id>" once the window is shown, "active" each time it gets the
// keyboard, "key <the key's text in hex>" for each key press (empty for keys without text).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qorm_key_recorder: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int x = argc > 1 ? std::atoi(argv[1]) : 0;
    const int y = argc > 2 ? std::atoi(argv[2]) : 0;
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, 320, 160, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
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

    bool shown = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && !shown) {
            shown = true;
            std::printf("ready %lu\n", static_cast<unsigned long>(window));
        } else if (event.type == FocusIn && event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) {
            std::printf("active\n");
        } else if (event.type == KeyPress) {
            char text[16];
            KeySym sym = 0;
            const int n = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            std::printf("key ");
            for (int i = 0; i < n; ++i)
                std::printf("%02x", static_cast<unsigned char>(text[i]));
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}
