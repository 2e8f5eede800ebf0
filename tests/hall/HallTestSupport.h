// The hall's test process: the browser engine and the window layer as the program starts them.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>

namespace halltest {

inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
inline void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

}  // namespace halltest
