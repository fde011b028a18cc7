#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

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
    CFramePacer(QWidget *window, std::function<void()> beforeFrame);

    // A frame is held back and not let go yet: what waits for a frame waits now.
    bool Held() const { return m_bHeld; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when a frame may start now: it starts, and the next one is due a frame later.
    // False while the current frame lasts: the frame is held back until it is due.
    bool Pass();
    void ReleaseIfDue();
    void Release();

    QWidget *m_window;
    std::function<void()> m_beforeFrame;
    QTimer m_due;
    QElapsedTimer m_lastFrame;
    bool m_bHeld = false;
};
