#pragma once
// How the kit tells the user that something did not happen: the system beep, and an alert on a
// window. Both go through replaceable handlers so a harness can count and print them.
#include <QString>
#include <functional>

class QWidget;

namespace fw {

void beep();
// Shows `text` as a warning on `window` (an application-modal box without one).
void alert(QWidget* window, const QString& text);

void setBeepHandler(std::function<void()> handler);  // empty: the system beep
void setAlertHandler(std::function<void(QWidget* window, const QString& text)> handler);

}  // namespace fw
