#include "platform/core/CompanionFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#ifdef QORM_WITH_XCB
#include <QElapsedTimer>
#include <QtGui/qguiapplication_platform.h>

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#endif

#ifdef QORM_WITH_XCB
// The name of the display Qt draws on (Xlib's header is not included: its macros clash with Qt's
// names).
extern "C" char* XDisplayString(Display* display);
#endif

namespace qorm {

namespace {

#ifdef QORM_WITH_XCB
// The keyboard as the X server has it, asked at the moment the rule acts. Qt's idea of the active
// window lags behind it: Qt reports a window deactivated only a while after another program took
// the keyboard, in case the keyboard comes back to one of the program's windows.
//
// The rule asks on an X connection of its own: the events that answer its questions are its own
// to read there (Qt reads those of its connection).
class TXServer {
public:
    enum class TKeyboard {
        Program,      // one of the program's windows has it
        OtherProgram, // a window of another program has it
        Unknown       // no window, the window under the pointer, or the window manager's own
    };

    // nullptr where the program does not draw on X or the server cannot be reached.
    static TXServer* Get()
    {
        static TXServer* server = Connect();
        return server;
    }

    // The server's time now, once the window manager has handled what reached it before (a
    // click on another program's window, a request to activate one): whoever has the keyboard
    // then is who the user left it with. False when the server did not tell the time.
    //
    // A manager that lets the wait run out is not waited for again (the program would stand
    // still each time) until it answers a later request within the bound.
    bool Settle(xcb_timestamp_t* now)
    {
        if (!Now(now))
            return false;
        if (!wmSupports_ || (!wmAnswers_ && asked_ != answered_))
            return true;
        // The window manager answers the request in its turn, after the ones before it.
        SendToRoot(probe_, atoms_.requestFrameExtents, {});
        ++asked_;
        askedAt_ = *now;
        if (wmAnswers_)
            wmAnswers_ = WaitForAnswers();
        else
            xcb_flush(c_); // its answer is read with a later settle's
        return true;
    }

    // Who has the keyboard now; for the program, which of its windows.
    TKeyboard KeyboardOwner(QWidget** window)
    {
        *window = nullptr;
        auto focus = Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return TKeyboard::Unknown;
        xcb_window_t w = focus->focus;
        for (int level = 0; level < kMaxLevels; ++level) {
            if ((*window = ProgramWindow(w)))
                return TKeyboard::Program;
            if (IsManaged(w))
                return TKeyboard::OtherProgram;
            auto tree = Own(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
            if (!tree || tree->parent == XCB_NONE || w == tree->root)
                break;
            w = tree->parent;
        }
        return TKeyboard::Unknown;
    }

    // Gives one of the program's windows the keyboard, unless someone moved the keyboard after
    // `since`: the server itself then refuses. Raises it as an activation would.
    void Focus(QWidget* window, xcb_timestamp_t since)
    {
        const xcb_window_t id = xcb_window_t(window->internalWinId());
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, id, since);
        xcb_flush(c_);
        window->raise();
    }

    // Before `window` is mapped: the window manager lists it neither in its task bar nor in its
    // pager and never gives it the keyboard itself, so it is no stop of its own when the user
    // cycles through the windows (Alt+Tab). Qt's hint already says it takes no input; without
    // WM_TAKE_FOCUS the manager does not offer it the keyboard either.
    void KeepOffTheWindowManager(xcb_window_t window)
    {
        std::vector<xcb_atom_t> states = AtomList(window, atoms_.state);
        for (xcb_atom_t skip : {atoms_.skipTaskbar, atoms_.skipPager})
            if (std::find(states.begin(), states.end(), skip) == states.end())
                states.push_back(skip);
        SetAtomList(window, atoms_.state, states);
        std::vector<xcb_atom_t> protocols = AtomList(window, atoms_.protocols);
        if (const auto kept = std::remove(protocols.begin(), protocols.end(), atoms_.takeFocus); kept != protocols.end()) {
            protocols.erase(kept, protocols.end());
            SetAtomList(window, atoms_.protocols, protocols);
        }
        // Done before Qt, on its own connection, maps the window.
        Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // This program's top-level window with the X id `id`, or nullptr.
    static QWidget* ProgramWindow(xcb_window_t id)
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto it = std::find_if(windows.begin(), windows.end(), [id](QWidget* w) { return w->internalWinId() == id; });
        return it == windows.end() ? nullptr : *it;
    }

    // The window the window manager manages at `at` (the screen's pixels), XCB_NONE when none.
    xcb_window_t ManagedWindowAt(QPoint at)
    {
        constexpr int kMin = std::numeric_limits<int16_t>::min(), kMax = std::numeric_limits<int16_t>::max();
        const int16_t x = int16_t(std::clamp(at.x(), kMin, kMax)), y = int16_t(std::clamp(at.y(), kMin, kMax));
        auto hit = Own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, root_, root_, x, y), nullptr));
        if (!hit || hit->child == XCB_NONE)
            return XCB_NONE;
        // The top-level window there is the window manager's frame around the managed window, or
        // the managed window itself.
        std::vector<xcb_window_t> search{hit->child};
        for (size_t i = 0; i < search.size(); ++i) {
            if (IsManaged(search[i]))
                return search[i];
            auto tree = Own(xcb_query_tree_reply(c_, xcb_query_tree(c_, search[i]), nullptr));
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int k = 0; k < count && search.size() < kMaxWindowsSearched; ++k)
                search.push_back(children[k]);
        }
        return XCB_NONE;
    }

    // Asks the window manager to activate another program's window for the user's action at
    // `time`.
    void Activate(xcb_window_t window, xcb_timestamp_t time)
    {
        // The source of the request: a direct action of the user.
        constexpr uint32_t kUserAction = 2;
        const QWidget* active = QApplication::activeWindow();
        SendToRoot(window, atoms_.activeWindow,
                   {kUserAction, time, active ? uint32_t(active->internalWinId()) : uint32_t(XCB_NONE)});
        xcb_flush(c_);
    }

private:
    // Bounds on the walks through the server's window tree, which is only a few levels deep.
    static constexpr int kMaxLevels = 16;             // from a window up to the root
    static constexpr size_t kMaxWindowsSearched = 64; // in a top-level window, for the managed one
    // How long the window manager may take to answer, and the server to tell the time.
    static constexpr int kWindowManagerMs = 200;
    static constexpr int kServerMs = 1000;
    // Events read while waiting for one answer: the probe window gets few others.
    static constexpr int kMaxEventsRead = 256;
    // Far more than the states or protocols a window of the program has.
    static constexpr uint32_t kMaxListedAtoms = 64;

    struct TAtoms {
        xcb_atom_t wmState, activeWindow, requestFrameExtents, frameExtents, supported, time, state, skipTaskbar,
            skipPager, protocols, takeFocus;
    };

    template <typename T>
    static std::unique_ptr<T, void (*)(void*)> Own(T* reply)
    {
        return {reply, &std::free};
    }

    static TXServer* Connect()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display())
            return nullptr;
        // The display and screen Qt draws on.
        int screen = 0;
        xcb_connection_t* c = xcb_connect(XDisplayString(x11->display()), &screen);
        if (!xcb_connection_has_error(c)) {
            xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (; roots.rem && screen > 0; --screen)
                xcb_screen_next(&roots);
            if (roots.rem)
                return new TXServer(c, roots.data->root);
        }
        xcb_disconnect(c);
        return nullptr;
    }

    TXServer(xcb_connection_t* c, xcb_window_t root)
        : c_(c), root_(root)
    {
        atoms_ = {Atom("WM_STATE"), Atom("_NET_ACTIVE_WINDOW"), Atom("_NET_REQUEST_FRAME_EXTENTS"),
                  Atom("_NET_FRAME_EXTENTS"), Atom("_NET_SUPPORTED"), Atom("_QORM_SERVER_TIME"),
                  Atom("_NET_WM_STATE"), Atom("_NET_WM_STATE_SKIP_TASKBAR"), Atom("_NET_WM_STATE_SKIP_PAGER"),
                  Atom("WM_PROTOCOLS"), Atom("WM_TAKE_FOCUS")};
        // An unmapped window of the rule's own: its property changes tell the server's time and
        // the window manager's answers.
        probe_ = xcb_generate_id(c_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, probe_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        wmSupports_ = wmAnswers_ = Supports(atoms_.requestFrameExtents);
    }

    xcb_atom_t Atom(const char* name)
    {
        auto reply = Own(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Whether the window manager lists `atom` among what it supports.
    bool Supports(xcb_atom_t atom)
    {
        // Far more than the names a window manager supports.
        constexpr uint32_t kMaxAtoms = 4096;
        auto reply = Own(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, atoms_.supported, XCB_ATOM_ATOM, 0, kMaxAtoms), nullptr));
        if (!reply || reply->format != 32)
            return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        return std::find(atoms, atoms + count, atom) != atoms + count;
    }

    std::vector<xcb_atom_t> AtomList(xcb_window_t window, xcb_atom_t property)
    {
        auto reply = Own(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_ATOM, 0, kMaxListedAtoms), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        return {atoms, atoms + xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t))};
    }

    void SetAtomList(xcb_window_t window, xcb_atom_t property, const std::vector<xcb_atom_t>& atoms)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.data());
    }

    // Whether the window manager manages `window` as a program's top-level window: it marks
    // those with WM_STATE.
    bool IsManaged(xcb_window_t window)
    {
        auto reply = Own(xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atoms_.wmState, XCB_ATOM_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    }

    void SendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy_n(data.begin(), std::min<size_t>(data.size(), 5), message.data.data32);
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    }

    // The server stamps the change of a property with its time.
    bool Now(xcb_timestamp_t* now)
    {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, probe_, atoms_.time, XCB_ATOM_INTEGER, 32, 0, nullptr);
        return WaitForProperty(atoms_.time, kServerMs, now);
    }

    // Until the probe window's `atom` changes or `ms` passed; the time of the change.
    bool WaitForProperty(xcb_atom_t atom, int ms, xcb_timestamp_t* time = nullptr)
    {
        return WaitFor(ms, [&](const xcb_property_notify_event_t& change) {
            if (change.atom != atom)
                return false;
            if (time)
                *time = change.time;
            return true;
        });
    }

    // Until the window manager has answered every request of the rule's, at most the bound.
    bool WaitForAnswers()
    {
        return asked_ == answered_ || WaitFor(kWindowManagerMs, [this](const xcb_property_notify_event_t&) { return asked_ == answered_; });
    }

    // Reads the probe window's events until `done` says so or `ms` passed. The window manager's
    // answers are counted on the way; one within the bound of its request, the last one asked,
    // shows the manager answers in time again.
    template <typename Done>
    bool WaitFor(int ms, const Done& done)
    {
        xcb_flush(c_);
        QElapsedTimer clock;
        clock.start();
        for (int read = 0; read < kMaxEventsRead;) {
            auto event = Own(xcb_poll_for_event(c_));
            if (!event) {
                const int left = ms - int(clock.elapsed());
                if (left <= 0 || xcb_connection_has_error(c_))
                    return false;
                pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
                ::poll(&p, 1, left);
                continue;
            }
            ++read;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change.window != probe_)
                continue;
            if (change.atom == atoms_.frameExtents && answered_ != asked_ && ++answered_ == asked_ &&
                change.time - askedAt_ <= xcb_timestamp_t(kWindowManagerMs))
                wmAnswers_ = true;
            if (done(change))
                return true;
        }
        return false;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_window_t probe_ = XCB_NONE;
    TAtoms atoms_{};
    bool wmSupports_ = false; // the window manager takes the requests the rule waits on
    bool wmAnswers_ = false;  // ... and answered the last one within the bound
    // The rule's requests to the window manager and its answers so far; the server's time of
    // the last request.
    uint32_t asked_ = 0, answered_ = 0;
    xcb_timestamp_t askedAt_ = 0;
};
#endif

// The window a popup belongs to: the window of the widget that opened it.
QWidget* OwnerWindow(const QWidget* popup)
{
    return popup->parentWidget() ? popup->parentWidget()->window() : nullptr;
}

// A field the user can type into (a spin box's text included); a read-only one is not.
QLineEdit* EditableField(QWidget* widget)
{
    auto* edit = qobject_cast<QLineEdit*>(widget);
    return edit && !edit->isReadOnly() && edit->isEnabled() ? edit : nullptr;
}

// How long after a companion's activation its click may still arrive.
constexpr int kClickAfterActivationMs = 150;

// Whether a window was exposed at its last expose event (a property of the window).
const char* const kExposed = "qormExposed";

bool IsEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

TCompanionFocus& TCompanionFocus::Instance()
{
    static TCompanionFocus* instance = new TCompanionFocus;
    return *instance;
}

TCompanionFocus::TCompanionFocus()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void TCompanionFocus::SetTypingLine(QWidget* line)
{
    line_ = line;
}

void TCompanionFocus::AddCompanion(QWidget* window)
{
    companions_.erase(std::remove(companions_.begin(), companions_.end(), nullptr), companions_.end());
    if (!window || IsCompanion(window))
        return;
    companions_.emplace_back(window);
    // The keyboard, and with it the activation, stays with the main window while the user works
    // in a companion: its hints show all the same.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
#ifdef QORM_WITH_XCB
    // The rule alone gives it the keyboard, for a text field the user clicked into; Qt then
    // also leaves its activation on a click to the rule.
    if (TXServer::Get())
        window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
#endif
}

bool TCompanionFocus::IsCompanion(const QWidget* window) const
{
    return window && std::any_of(companions_.begin(), companions_.end(),
                                 [window](const QPointer<QWidget>& c) { return c == window; });
}

QWidget* TCompanionFocus::MainWindow() const
{
    return line_ ? line_->window() : nullptr;
}

bool TCompanionFocus::InGroup(const QWidget* window) const
{
    return window && (window == MainWindow() || IsCompanion(window));
}

// The main window and the companions shown, the main window last.
std::vector<QWidget*> TCompanionFocus::Group() const
{
    std::vector<QWidget*> group;
    for (const QPointer<QWidget>& c : companions_)
        if (c && c->isVisible())
            group.push_back(c);
    if (QWidget* main = MainWindow(); main && main->isVisible())
        group.push_back(main);
    return group;
}

QLineEdit* TCompanionFocus::EditedField() const
{
    // The field keeps the focus of its window (it loses the field otherwise, see FocusOut); a
    // spin box's text takes the focus through the spin box.
    auto resolved = [](QWidget* w) {
        while (w && w->focusProxy())
            w = w->focusProxy();
        return w;
    };
    return edited_ && resolved(edited_->window()->focusWidget()) == resolved(edited_) ? edited_.data() : nullptr;
}

bool TCompanionFocus::InEditedField(const QWidget* widget) const
{
    const QLineEdit* field = EditedField();
    if (!field || !widget)
        return false;
    // A spin box takes the keys of its text as well.
    return widget == field || (widget == field->parentWidget() && qobject_cast<const QAbstractSpinBox*>(widget));
}

void TCompanionFocus::GiveBack()
{
    edited_ = nullptr;
    PostSettle(true);
}

void TCompanionFocus::MinimizeAll()
{
    for (QWidget* w : Group())
        if (!w->isMinimized())
            w->showMinimized();
}

void TCompanionFocus::PostSettle(bool inside, int delayMs)
{
    postedInside_ = postedInside_ || inside;
    if (posted_)
        return;
    posted_ = true;
    // Once the event at hand has been handled: a click's handler runs on the release.
    QTimer::singleShot(delayMs, this, [this] { Settle(); });
}

void TCompanionFocus::Settle()
{
    const bool inside = postedInside_;
    posted_ = postedInside_ = false;
    QWidget* main = MainWindow();
    // Minimised, the program is not in front: a restore settles again.
    if (!main || !main->isVisible() || main->isMinimized()) {
        outsidePress_ = {};
        pressTime_ = 0;
        return;
    }
    // A dialog or a popup keeps the keys while it is open; the settle follows its close. What
    // the user pressed before a dialog asks for nothing once the dialog had the keyboard.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        pending_ = true;
        if (QApplication::activeModalWidget())
            pressTime_ = 0;
        return;
    }
    pending_ = false;
    const unsigned long pressTime = std::exchange(pressTime_, 0);
    if (const TOutsidePress press = std::exchange(outsidePress_, {}); press.valid && HandOver(press))
        return;
    if (EditedField())
        return;
    // Decided now, not when the event came: the user may have gone to another program since.
    const TKeys keys = KeysNow(inside, pressTime);
    // Another program, or another window of the program.
    if (!keys.program || (keys.window && !InGroup(keys.window)))
        return;
    if (keys.window != main)
        Activate(main, keys);
    if (main->focusWidget() != line_ || !line_->hasFocus())
        line_->setFocus(Qt::ActiveWindowFocusReason);
}

TCompanionFocus::TKeys TCompanionFocus::KeysNow(bool inside, unsigned long pressTime) const
{
    QWidget* window = nullptr;
#ifdef QORM_WITH_XCB
    xcb_timestamp_t now = 0;
    if (TXServer* x = TXServer::Get(); x && x->Settle(&now)) {
        // A press in a companion takes the keyboard wherever it is, as of the press: the X
        // server refuses it when anyone moved the keyboard after the press.
        const xcb_timestamp_t since = pressTime ? xcb_timestamp_t(pressTime) : now;
        switch (x->KeyboardOwner(&window)) {
        case TXServer::TKeyboard::Program: return {true, window, true, since};
        case TXServer::TKeyboard::OtherProgram: return {pressTime != 0, nullptr, true, since};
        case TXServer::TKeyboard::Unknown:
            if (pressTime)
                return {true, nullptr, true, since};
            break;
        }
    }
#endif
    window = QApplication::activeWindow();
    // A popup just closed may still count as active: its owner's window is meant.
    if (window && window->windowType() == Qt::Popup && !window->isVisible())
        window = OwnerWindow(window);
    return {window || inside, window};
}

void TCompanionFocus::Activate(QWidget* window, const TKeys& keys) const
{
#ifdef QORM_WITH_XCB
    // Asked through the window manager, the activation could come after the user's move to
    // another program that reached it a moment before, and take the keyboard from there.
    if (keys.server) {
        TXServer::Get()->Focus(window, xcb_timestamp_t(keys.since));
        return;
    }
#endif
    Q_UNUSED(keys);
    window->activateWindow();
}

// On X a popup takes every click while it is open, also one on another program's window, and
// closes: that window never gets the click, and the keyboard stays with the program. The window
// the user clicked gets the activation, as the click would have given it.
bool TCompanionFocus::HandOver(const TOutsidePress& press) const
{
#ifdef QORM_WITH_XCB
    TXServer* x = TXServer::Get();
    const xcb_window_t clicked = x ? x->ManagedWindowAt(press.at) : xcb_window_t(XCB_NONE);
    if (clicked == XCB_NONE || TXServer::ProgramWindow(clicked))
        return false;
    x->Activate(clicked, xcb_timestamp_t(press.time));
    return true;
#else
    Q_UNUSED(press);
    return false;
#endif
}

bool TCompanionFocus::IsCompanionPopup(const QWidget* window) const
{
    if (!window || window->windowType() != Qt::Popup)
        return false;
    // A sub-menu's owner is a popup too.
    while (window && window->windowType() == Qt::Popup)
        window = OwnerWindow(window);
    return IsCompanion(window);
}

void TCompanionFocus::RestoreAll()
{
    for (QWidget* w : Group())
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

// A window of the group minimised or restored: the others follow. The window system's reports
// count once the window's mapping agrees (an X server can report a state the window manager
// is still changing); of the program's own changes, those of the main window count.
void TCompanionFocus::FollowState(QWidget* window, bool wasMinimized, bool reported)
{
    const bool exposed = window->windowHandle() && window->windowHandle()->isExposed();
    const bool minimized = window->isMinimized();
    if (minimized == wasMinimized)
        return;
    if (minimized) {
        if (!reported || !exposed)
            MinimizeAll();
    } else if (reported ? exposed : window == MainWindow()) {
        Restore();
    }
}

void TCompanionFocus::Restore()
{
    RestoreAll();
    PostSettle(true);
}

bool TCompanionFocus::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationStateChange) {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            PostSettle(false);
        else
            postedInside_ = false; // the user left the program after the action
        return false;
    }
    if (type == QEvent::Expose && watched->isWindowType()) {
        // The window manager mapped a window of the group while the program has some minimised
        // (a restore from the task bar or by Alt+Tab, whether or not a state change reports
        // it), or unmapped one it minimised.
        auto* window = static_cast<QWindow*>(watched);
        const bool exposed = window->isExposed();
        const bool wasExposed = window->property(kExposed).toBool();
        window->setProperty(kExposed, exposed);
        if (exposed == wasExposed)
            return false;
        const std::vector<QWidget*> group = Group();
        const auto it = std::find_if(group.begin(), group.end(), [window](QWidget* w) { return w->windowHandle() == window; });
        if (it == group.end())
            return false;
        if (!exposed && (*it)->isMinimized())
            MinimizeAll();
        else if (exposed && std::any_of(group.begin(), group.end(), [](QWidget* w) { return w->isMinimized(); }))
            Restore();
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (type) {
#ifdef QORM_WITH_XCB
    case QEvent::Show:
        // Before the window is mapped (and each time, as a window manager forgets a window's
        // states when it is withdrawn).
        if (IsCompanion(widget))
            if (TXServer* x = TXServer::Get())
                x->KeepOffTheWindowManager(xcb_window_t(widget->winId()));
        break;
#endif
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        QWidget* window = widget->window();
        auto* mouse = static_cast<QMouseEvent*>(event);
        outsidePress_ = {};
        if (type == QEvent::MouseButtonPress && IsCompanionPopup(window)) {
            pressTime_ = mouse->timestamp();
            if (!window->rect().contains(window->mapFromGlobal(mouse->globalPosition()).toPoint()))
                outsidePress_ = {true, (mouse->globalPosition() * window->devicePixelRatio()).toPoint(), mouse->timestamp()};
            break;
        }
        if (!IsCompanion(window))
            break;
        pressTime_ = mouse->timestamp();
        // A click into a text field is the user's choice to edit it; any other click ends it.
        if (QLineEdit* field = EditableField(widget)) {
            edited_ = field;
            // Also when the main window was given the activation a moment before; not when
            // the user has gone to another program since the click.
            if (const TKeys keys = KeysNow(true, std::exchange(pressTime_, 0)); keys.program)
                Activate(window, keys);
        } else {
            edited_ = nullptr;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        if (IsCompanion(widget->window()) && !InEditedField(widget)) {
            // The wheel over another control ends an edit as a click there would.
            if (type == QEvent::Wheel)
                edited_ = nullptr;
            PostSettle(true);
        }
        break;
    case QEvent::KeyPress: {
        if (!IsCompanion(widget->window()))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (InEditedField(widget)) {
            // Enter ends the edit; the field still takes it.
            if (IsEnter(key)) {
                edited_ = nullptr;
                PostSettle(true);
            }
            break;
        }
        if (!line_)
            break;
        // The key is the terminal's, as if typed into the typing line.
        QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                        key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(line_, &typed);
        PostSettle(true);
        return true;
    }
    case QEvent::FocusIn:
        // Its label's shortcut also takes the user into a field on purpose.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::ShortcutFocusReason && IsCompanion(widget->window()))
            if (QLineEdit* field = EditableField(widget))
                edited_ = field;
        break;
    case QEvent::FocusOut:
        if (widget == edited_ && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            edited_ = nullptr;
        break;
    case QEvent::WindowActivate:
        // A window manager that activates on a click reports the activation before the click:
        // a click into a text field must arrive before the companion gives the activation back.
        if (widget->isWindow() && InGroup(widget))
            PostSettle(false, IsCompanion(widget) ? kClickAfterActivationMs : 0);
        break;
    case QEvent::WindowStateChange:
        if (widget->isWindow() && InGroup(widget) && widget->isVisible())
            FollowState(widget, static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized,
                        event->spontaneous());
        break;
    case QEvent::Hide:
        // A popup of a companion (a menu, a drop-down list) closed, or a dialog the settle waited for.
        if (widget->isWindow() && widget->windowType() == Qt::Popup && IsCompanion(OwnerWindow(widget)))
            PostSettle(true);
        else if (pending_ && widget->isWindow() && !InGroup(widget))
            PostSettle(true);
        break;
    default:
        break;
    }
    return false;
}

} // namespace qorm
