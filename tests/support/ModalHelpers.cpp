/*
 * Answers modal windows from a 10 ms timer, which keeps firing inside the nested exec() loops that
 * modal windows spin. ModalScript matches the top visible modal against the front step only: it
 * answers a message box at once and runs a dialog action from a zero-delay timer, with m_running
 * counting actions still in progress. A modal that no step matches is timed and closed after the
 * grace period. WatchForWindow and AnswerModal handle a single window of any kind instead, and
 * PressButton builds an answer for them.
 */
#include "support/ModalHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

namespace pebble::test {

ModalScript::ModalScript(int unexpectedGraceMs, QObject *parent) : QObject(parent), m_graceMs(unexpectedGraceMs)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::Poll);
    // Started here, so steps must be queued before the code under test opens its first modal.
    m_timer.start();
}

ModalScript::~ModalScript() = default;

ModalScript &ModalScript::Box(QMessageBox::StandardButton answer)
{
    Step step;
    step.box = true;
    step.answer = answer;
    m_steps.push_back(std::move(step));
    return *this;
}

ModalScript &ModalScript::AddDialogStep(std::function<bool(QDialog &)> action)
{
    Step step;
    step.dialogAction = std::move(action);
    m_steps.push_back(std::move(step));
    return *this;
}

bool ModalScript::WaitDone(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!Done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

QWidget *ModalScript::TopModal()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal->isVisible() ? modal : nullptr;
    return nullptr;
}

void ModalScript::Poll()
{
    QWidget *modal = TopModal();
    if (!modal) {
        // With no modal up, the grace clock resets and starts again for the next window.
        m_waitingModal = nullptr;
        return;
    }
    // A QMessageBox is also a QDialog, so dialog steps test !box to skip message boxes.
    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!m_steps.empty()) {
        Step &next = m_steps.front();
        if (next.box && box) {
            BoxRecord record;
            record.text = box->text();
            record.title = box->windowTitle();
            record.icon = box->icon();
            record.buttons = box->standardButtons();
            record.answer = next.answer;
            record.expected = true;
            m_boxes.push_back(record);
            m_steps.pop_front();
            m_waitingModal = nullptr;
            QAbstractButton *button = box->button(record.answer);
            if (button)
                button->click();
            else
                box->done(record.answer); // the box lacks the button: still close it
            return;
        }
        // A dialog step waits until the action before it has returned, so that an action
        // that left the dialog open (a refused OK) has finished its work on it.
        if (!next.box && !box && dialog && m_running == 0) {
            // Copied before pop_front destroys the step.
            auto action = next.dialogAction;
            // Guarded, so the action is skipped if the dialog is deleted before the zero-delay
            // timer fires.
            QPointer<QDialog> target(dialog);
            // Run outside this timer's slot: the action may spin a nested loop, inside which
            // this timer must keep firing to answer what the action opens.
            ++m_running;
            m_steps.pop_front();
            m_waitingModal = nullptr;
            QTimer::singleShot(0, this, [this, action, target] {
                // A false return means the dialog has another type: it is recorded as unexpected
                // and rejected.
                if (target && !action(*target)) {
                    m_unexpectedWhat << QStringLiteral("dialog of another type: ") +
                                            QString::fromLatin1(target->metaObject()->className());
                    ++m_unexpected;
                    target->reject();
                }
                // Decremented only after the action and any nested loop it ran have returned.
                --m_running;
            });
            return;
        }
    }
    if (m_running > 0 && !box)
        return; // an action is still busy with this dialog
    // The first poll that sees a window starts its clock; with a grace of 3000 ms, a window first
    // seen at t is closed at the first poll at or after t + 3000.
    if (m_waitingModal != modal) {
        m_waitingModal = modal;
        m_waitingSince = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - m_waitingSince >= m_graceMs)
        HandleUnexpected(modal);
}

void ModalScript::HandleUnexpected(QWidget *modal)
{
    ++m_unexpected;
    m_waitingModal = nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        BoxRecord record;
        record.text = box->text();
        record.title = box->windowTitle();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
        record.expected = false;
        m_boxes.push_back(record);
        m_unexpectedWhat << QStringLiteral("message box: ") + box->text();
        // Escape button when there is one, otherwise done(Cancel).
        if (QAbstractButton *escape = box->escapeButton())
            escape->click();
        else
            box->done(QMessageBox::Cancel);
        return;
    }
    m_unexpectedWhat << QStringLiteral("modal window: ") + QString::fromLatin1(modal->metaObject()->className());
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

bool WatchForWindow(const std::function<void()> &trigger, const std::function<QWidget *()> &find,
                    const std::function<void(QWidget *)> &first, const std::function<void(QWidget *)> &giveUp,
                    int timeoutMs, int lingerMs)
{
    bool came = false;
    QElapsedTimer since;
    QTimer poll;
    poll.setInterval(10);
    // The lambda captures locals by reference; poll is stopped before they go out of scope.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *window = find();
        if (!window)
            return;
        if (!came) {
            came = true;
            since.start();
            // Called once; afterwards giveUp runs at every tick while the window is still found
            // more than timeoutMs after it came.
            first(window);
        } else if (since.elapsed() > timeoutMs) {
            giveUp(window);
        }
    });
    poll.start();
    // trigger may block in exec(); the poll timer keeps firing inside that nested loop.
    trigger();
    QElapsedTimer wait;
    wait.start();
    // Lingers only when nothing came; with the default lingerMs of 0, a window opened after
    // trigger returns is missed.
    while (!came && wait.elapsed() < lingerMs)
        QTest::qWait(10);
    poll.stop();
    return came;
}

ModalSeen AnswerModal(const std::function<void()> &trigger, const std::function<void(QWidget *)> &answer, int timeoutMs)
{
    ModalSeen seen;
    seen.came = WatchForWindow(
        trigger, [] { return QApplication::activeModalWidget(); },
        [&](QWidget *modal) {
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            seen.title = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen.text = box->text();
                seen.icon = box->icon();
                seen.buttons = box->standardButtons();
            }
            answer(modal);
        },
        [](QWidget *modal) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        },
        timeoutMs);
    return seen;
}

std::function<void(QWidget *)> PressButton(QMessageBox::StandardButton which)
{
    return [which](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Clicked with the mouse; a window without that button is closed instead.
        if (box && box->button(which))
            QTest::mouseClick(box->button(which), Qt::LeftButton);
        else
            modal->close();
    };
}

} // namespace pebble::test
