// The keyboard of a program with a main window and companion windows docked to it: whatever the
// user does with the mouse in a companion, the keys go on to the main window's typing line.
//
// One filter on the application watches the companions as windows, not control by control:
// - after a mouse action in a companion (a click on any control, a spin box's arrow, a scroll
//   bar, a drag, the wheel) and after its popup lists and menus close, the main window is made
//   active and its typing line gets the keyboard;
// - the exception is a text field of a companion that the user clicked into: it keeps the keys
//   until it loses the focus, Enter is pressed in it, or another mouse action happens;
// - a key that still lands in a companion outside such a field goes to the typing line, as if
//   it had been typed there;
// - to the window manager the program is one window, the main window: the companions take no
//   keyboard from it and have no entries of their own in its task bar, pager or window cycling
//   (Alt+Tab), so one Alt+Tab from any of the program's windows reaches the program used before;
//   where the window manager activates a companion all the same, the companion gives the
//   activation back; so does a restore;
// - a click on another program's window that closes a companion's popup gives that program the
//   activation the click would have given it;
// - minimising any window of the group minimises them all; restoring one restores them all and
//   leaves the main window active.
// Modal dialogs and popups of the program are left alone while they are open. Whatever the rule
// does later than the event that asked for it, it does only while the program still has the
// keyboard then, or, after a press in a companion, as of the press: it never takes the activation
// from another program the user went to meanwhile.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <vector>

class QLineEdit;
class QWidget;

namespace qorm {

class TCompanionFocus : public QObject {
public:
    // The program's one instance, filtering the application's events from its first use.
    static TCompanionFocus& Instance();

    // The main window's typing line; its window is the main window. nullptr: none (the
    // companions then keep their keys).
    void SetTypingLine(QWidget* line);
    // A top-level window that docks to the main window.
    void AddCompanion(QWidget* window);

    // After an action done by the program: once the current event has been handled, the main
    // window active and its typing line with the keyboard; an edit of a text field ends.
    void GiveBack();
    // The main window and the companions shown go to the task bar together.
    void MinimizeAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the keys go now: to the program or not and, where that is known, to which of its
    // windows. `server`: the window system told; the program may take the keys unless someone
    // moved them after its time `since`.
    struct TKeys {
        bool program;
        QWidget* window;
        bool server = false;
        unsigned long since = 0;
    };
    // A press outside a companion's popup, which closes the popup: the screen's pixel and the
    // window system's time of it.
    struct TOutsidePress {
        bool valid = false;
        QPoint at;
        unsigned long time = 0;
    };

    TCompanionFocus();
    bool IsCompanion(const QWidget* window) const;
    bool InGroup(const QWidget* window) const;
    QWidget* MainWindow() const;
    std::vector<QWidget*> Group() const;
    // The text field the user clicked into and still edits, or nullptr.
    QLineEdit* EditedField() const;
    bool InEditedField(const QWidget* widget) const;
    // `inside`: the user acted inside a companion, so the program is in front even when no
    // window of it is active yet.
    void PostSettle(bool inside, int delayMs = 0);
    void Settle();
    // `inside` as for PostSettle: where the window system cannot tell, the user's action inside a
    // companion counts for the program. `pressTime`: the window system's time of the user's
    // press in a companion that asks for the keys (0: none); the program takes them unless
    // someone moved them after the press.
    TKeys KeysNow(bool inside, unsigned long pressTime = 0) const;
    // Activates one of the program's windows, unless the user moved the keyboard since `keys`.
    void Activate(QWidget* window, const TKeys& keys) const;
    // Hands the activation to another program's window that `press` hit; false when it hit none.
    bool HandOver(const TOutsidePress& press) const;
    bool IsCompanionPopup(const QWidget* window) const;

    void RestoreAll();
    // RestoreAll, then the main window active.
    void Restore();
    // `window`'s state changed; `reported`: by the window system.
    void FollowState(QWidget* window, bool wasMinimized, bool reported);

    QPointer<QWidget> line_;
    std::vector<QPointer<QWidget>> companions_;
    QPointer<QLineEdit> edited_;
    TOutsidePress outsidePress_;
    // The window system's time of the user's last press in a companion or its popup that no
    // settle took yet; 0: none.
    unsigned long pressTime_ = 0;
    bool posted_ = false;
    bool postedInside_ = false;
    bool pending_ = false; // a settle waits for a dialog or popup to close
};

} // namespace qorm
