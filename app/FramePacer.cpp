#include "app/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

CFramePacer::CFramePacer(QWidget *window, std::function<void()> beforeFrame)
    : QObject(window), m_window(window), m_beforeFrame(std::move(beforeFrame))
{
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_due, &QTimer::timeout, this, &CFramePacer::Release);
    QCoreApplication::instance()->installEventFilter(this);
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
    if (m_lastFrame.isValid()) {
        const qint64 since = m_lastFrame.elapsed();
        if (since < kFrameMs) {
            m_bHeld = true;
            if (!m_due.isActive())
                m_due.start(static_cast<int>(kFrameMs - since));
            return false;
        }
    }
    m_bHeld = false;
    m_lastFrame.start();
    return true;
}

void CFramePacer::ReleaseIfDue()
{
    if (m_bHeld && m_lastFrame.elapsed() >= kFrameMs)
        Release();
}

void CFramePacer::Release()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    m_beforeFrame();
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
