/*
 * Implements the bounded waits: each round handles pending events, then sleeps half a millisecond
 * unless the condition already holds, stopping after 100000 rounds or the deadline.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace pebble::test {

bool PumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 100000 && !done() && clock.elapsed() < ms; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!done())
            QThread::usleep(500); // a wait must not keep a core busy
    }
    return done();
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

} // namespace pebble::test
