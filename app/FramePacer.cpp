#include "app/FramePacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace {

qint64 SteadyMs()
{
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return start.elapsed();
}

} // namespace

CFramePacer::CFramePacer(QWidget *window, std::function<void()> beforeFrame)
    : QObject(window), m_window(window), m_beforeFrame(std::move(beforeFrame)), m_clock(SteadyMs)
{
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_due, &QTimer::timeout, this, &CFramePacer::OnDueTimer);
    QCoreApplication::instance()->installEventFilter(this);
}

void CFramePacer::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    m_frameStart.reset();
    m_due.stop();
    Release();
}

bool CFramePacer::eventFilter(QObject *watched, QEvent *event)
{
    // A held-back request is swallowed: the window keeps its dirty regions and asks for no
    // other repaint until one is done, so the one posted when the frame is due paints them all.
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        if (!Pass())
            return true;
        m_beforeFrame();
        return false;
    }
    ReleaseIfDue();
    return false;
}

bool CFramePacer::Pass()
{
    // A frame whose time is up is over even if its timer has not run yet (timers run late
    // under a flood, see above).
    const qint64 now = m_clock();
    if (m_frameStart) {
        const qint64 since = now - *m_frameStart;
        if (since < kFrameMs) {
            m_bHeld = true;
            if (!m_due.isActive())
                m_due.start(static_cast<int>(kFrameMs - since));
            return false;
        }
    }
    m_bHeld = false;
    m_frameStart = now;
    return true;
}

bool CFramePacer::ReleaseIfDue()
{
    if (!m_bHeld || m_clock() - *m_frameStart < kFrameMs)
        return false;
    Release();
    return true;
}

void CFramePacer::OnDueTimer()
{
    if (m_bHeld && !ReleaseIfDue())
        m_due.start(static_cast<int>(kFrameMs - (m_clock() - *m_frameStart)));
}

void CFramePacer::Release()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    m_beforeFrame();
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
