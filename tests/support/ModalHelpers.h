#pragma once
// Answers modal windows that the code under test opens with exec(): a script of steps, run
// from a timer while the nested event loop of the modal window spins, one step per modal
// window in the order they appear. Every message box is recorded (text, icon, caption,
// buttons), expected or not; a modal window that no step expects is closed after a grace time
// and counted, so a test never hangs on a box nobody answers.
//
//   ModalScript script;
//   script.Dialog<CSessionDialog>([](CSessionDialog &d) { d.NameEdit()->setText("x"); d.accept(); });
//   script.Box(QMessageBox::Ok);
//   window.OnConnect();                 // returns once the modal windows are answered
//   EXPECT_TRUE(script.Done());
//   EXPECT_EQ(script.Boxes().at(0).text, "Cannot initialize socket.");

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace pebble::test {

class ModalScript final : public QObject {
    Q_OBJECT
public:
    struct BoxRecord {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        bool expected = false;
    };

    // `unexpectedGraceMs`: how long a modal window that no step expects may stay before it is
    // closed (a message box with its escape button, another dialog rejected).
    explicit ModalScript(int unexpectedGraceMs = 3000, QObject *parent = nullptr);
    ~ModalScript() override;

    // The next modal window is a message box: record it and press `answer`.
    ModalScript &Box(QMessageBox::StandardButton answer = QMessageBox::Ok);

    // The next modal window is a dialog of type D (not a message box): `action` runs with it
    // from the event loop once no other step's action is running. The action may open further
    // modal windows (pressing OK that shows a message box); later steps answer those.
    template <class D> ModalScript &Dialog(std::function<void(D &)> action)
    {
        return AddDialogStep([action](QDialog &dialog) -> bool {
            auto *d = qobject_cast<D *>(&dialog);
            if (!d)
                return false;
            action(*d);
            return true;
        });
    }

    // True when every step has run to its end.
    bool Done() const { return m_steps.empty() && m_running == 0; }
    // Spins the event loop until Done() or `timeoutMs` have passed; returns Done().
    bool WaitDone(int timeoutMs = 10000);

    int PendingSteps() const { return static_cast<int>(m_steps.size()); }
    const std::vector<BoxRecord> &Boxes() const { return m_boxes; }
    // Modal windows that came when no step expected them (closed after the grace time).
    int Unexpected() const { return m_unexpected; }
    // What the unexpected windows were, for failure messages.
    const QStringList &UnexpectedDescriptions() const { return m_unexpectedWhat; }

private:
    struct Step {
        bool box = false;
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        std::function<bool(QDialog &)> dialogAction; // false: not the dialog this step wants
    };

    ModalScript &AddDialogStep(std::function<bool(QDialog &)> action);
    void Poll();
    void HandleUnexpected(QWidget *modal);
    static QWidget *TopModal();

    QTimer m_timer;
    std::deque<Step> m_steps;
    std::vector<BoxRecord> m_boxes;
    int m_running = 0; // dialog actions in progress (they may run nested loops)
    int m_unexpected = 0;
    QStringList m_unexpectedWhat;
    int m_graceMs;
    QPointer<QWidget> m_waitingModal; // the modal window that no step matched yet
    qint64 m_waitingSince = 0;
};

// Runs `trigger` while a timer looks every 10 ms for the window that `find` returns (null:
// none). The first window found is handed to `first`, once; one still found `timeoutMs` after
// that is handed to `giveUp` (at each look), so a test never hangs on it. When nothing came
// while `trigger` ran, waits up to `lingerMs` more for it: a window opened by an event rather
// than by a blocking call comes after `trigger` returns. Returns whether a window came.
bool WatchForWindow(const std::function<void()> &trigger, const std::function<QWidget *()> &find,
                    const std::function<void(QWidget *)> &first, const std::function<void(QWidget *)> &giveUp,
                    int timeoutMs, int lingerMs = 0);

// What the first modal window looked like when it came up.
struct ModalSeen {
    bool came = false;
    QString className;
    QString title;
    // When it was a message box:
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Runs `trigger`; the first modal window it opens, of any kind, is recorded and handed to
// `answer`. A modal window still open `timeoutMs` after it came is rejected (or closed).
// Unlike ModalScript, for one window of a type that need not be known beforehand.
ModalSeen AnswerModal(const std::function<void()> &trigger, const std::function<void(QWidget *)> &answer,
                      int timeoutMs = 5000);

// An answer for AnswerModal: clicks button `which` of a message box with the mouse, as the
// user would; closes any other window.
std::function<void(QWidget *)> PressButton(QMessageBox::StandardButton which);

} // namespace pebble::test
