#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QEvent;
class QWidget;

// The program repaints at most once in this many milliseconds: about one frame of a 60 Hz
// screen.
constexpr int kFrameMs = 16;

// The one owner of a window's frames: it decides when the window repaints, and tells what
// waits for a frame when one is held back.
//
// Every message from a peer changes something shown (the counts, a chat line, the board), and
// each repaint of the window ends in a round trip to the display server; under a stream of
// messages those repaints, not the messages, would set the pace, and the window would fall
// behind the network. So the window paints at most once a frame: the first repaint at once, a
// repaint asked for sooner than a frame after the last one held back and done when the frame
// is due, with everything that changed meanwhile (boards from a flood included: the controls
// only ask for repaints). `beforeFrame` runs just before each frame is painted, to bring in what
// waited for it.
//
// A held-back frame is let go by a timer, and also by any event of the thread once it is due:
// while socket notifications keep the event loop busy, the toolkit runs timers only after some
// other event has been posted, so a timer alone could hold a frame back for as long as a flood
// lasts. The pacer therefore watches every event of the thread, not only the window's.
class CFramePacer final : public QObject {
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    CFramePacer(QWidget *window, std::function<void()> beforeFrame);

    // A frame is held back and not let go yet: what waits for a frame waits now.
    bool Held() const { return m_bHeld; }

    // Reads the time from `clock` from now on (the steady clock until then): a test moves it by
    // hand, and frames start and end as it says, however fast the machine runs. The frame of
    // the old clock is over, and one it held back is let go.
    void SetClock(Clock clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when a frame may start now: it starts, and the next one is due a frame later.
    // False while the current frame lasts: the frame is held back until it is due.
    bool Pass();
    // Lets the held-back frame go if it is due, and returns whether it is.
    bool ReleaseIfDue();
    // The timer's end: a timer may run out a little before the clock says the frame is due.
    void OnDueTimer();
    void Release();

    QWidget *m_window;
    std::function<void()> m_beforeFrame;
    Clock m_clock;
    QTimer m_due;
    std::optional<qint64> m_frameStart; // of the last frame, by m_clock
    bool m_bHeld = false;
};
