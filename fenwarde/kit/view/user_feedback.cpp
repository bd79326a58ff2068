/*
 * Keeps the two feedback handlers as function-local statics, each created on first use, and routes
 * beep and alert through them. When a handler is empty, the call falls back to the system beep or
 * a blocking warning message box.
 */
#include "fenwarde/kit/view/user_feedback.h"

#include <QApplication>
#include <QMessageBox>

namespace fw {
namespace {

std::function<void()>& beepHandler() {
  static std::function<void()> handler;
  return handler;
}

std::function<void(QWidget*, const QString&)>& alertHandler() {
  static std::function<void(QWidget*, const QString&)> handler;
  return handler;
}

}  // namespace

void beep() {
  if (beepHandler()) return beepHandler()();
  QApplication::beep();
}

void alert(QWidget* window, const QString& text) {
  if (alertHandler()) return alertHandler()(window, text);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Fenwarde"), text, QMessageBox::Ok, window);
  // With a window the box is window-modal; exec blocks in both cases until it is dismissed.
  if (window) box.setWindowModality(Qt::WindowModal);
  box.exec();
}

void setBeepHandler(std::function<void()> handler) { beepHandler() = std::move(handler); }

void setAlertHandler(std::function<void(QWidget*, const QString&)> handler) {
  alertHandler() = std::move(handler);
}

}  // namespace fw
