#pragma once
// The window layer under test: a scratch program folder whose skin is the build's, the session context on it,
// a QApplication and the layer set up as start-up does. Helpers find windows and controls and pump events.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "dui/UIlib.h"

namespace uitest {

void Pump(int ms);
bool PumpUntil(const std::function<bool()>& done, int ms = 3000);
// The visible top-level window of ours with that title, nullptr when none.
dui::WindowImplBase* FindWindow(const std::string& title);
// Clicks a control through the paint manager (no X events).
void Click(dui::WindowImplBase* window, const std::string& name);
std::string ProgramFolder();

}  // namespace uitest
