#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// The program repaints at most once in this many milliseconds: about one frame of a 60 Hz
// screen. Every throttle of what reaches the screen paces itself by it.
constexpr int kFrameMs = 16;

// Lets something that reaches the screen (a repaint, a label's new text) happen at most once a
// frame: the first at once, the rest held back and let go together once the frame is due.
//
// A held-back frame is let go by a timer, and also by ReleaseIfDue, for owners that see events
// while timers wait: while socket notifications keep the event loop busy, the toolkit runs
// timers only after some other event has been posted, so a timer alone could hold a frame back
// for as long as a flood lasts.
class CFrameGate final : public QObject {
public:
    // `release` runs when a held-back frame is let go; it starts that frame by calling Pass
    // again (directly, or through whatever it asks for).
    CFrameGate(QObject *parent, std::function<void()> release);

    // True when a frame may start now: it starts, and the next one is due a frame later.
    // False while the current frame lasts: the frame is held back, and `release` runs once it
    // is due.
    bool Pass();

    // Lets a held-back frame go now if it is due.
    void ReleaseIfDue();

    // A frame is held back and not let go yet.
    bool Held() const { return m_bHeld; }

private:
    void Release();

    std::function<void()> m_release;
    QTimer m_due;
    QElapsedTimer m_lastFrame;
    bool m_bHeld = false;
};
