// Driving the event loop from a window test: pumping until a condition holds, and running a page script to its
// answer.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace testloop {

// Pumps events until `done` holds or `ms` passed; returns `done` at the end.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
inline void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Runs the script in the view's page and pumps until its answer arrives (an invalid value after `ms`).
inline QVariant RunPageScript(QWebEngineView* view, const QString& script, int ms = 10000) {
    QVariant out;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    PumpUntil([&] { return done; }, ms);
    return out;
}

}  // namespace testloop
