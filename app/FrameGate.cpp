#include "app/FrameGate.h"

#include <utility>

CFrameGate::CFrameGate(QObject *parent, std::function<void()> release) : QObject(parent), m_release(std::move(release))
{
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer);
    connect(&m_due, &QTimer::timeout, this, &CFrameGate::Release);
}

bool CFrameGate::Pass()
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

void CFrameGate::ReleaseIfDue()
{
    if (m_bHeld && m_lastFrame.elapsed() >= kFrameMs)
        Release();
}

void CFrameGate::Release()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    m_release();
}
