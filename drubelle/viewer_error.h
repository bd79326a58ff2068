#pragma once
// The viewer's run-time errors: a number and a description, shown in one message box.
#include <stdexcept>
#include <string>

namespace drubelle {

class ViewerError : public std::runtime_error {
 public:
  ViewerError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

inline ViewerError FileNotFound() { return {53, "File not found"}; }
inline ViewerError DivisionByZero() { return {11, "Division by zero"}; }
inline ViewerError PrinterError() { return {482, "Printer error"}; }

// The message box every event handler shows when it fails.
inline std::string ErrorBoxText(const ViewerError& error) {
  return "The following error has occured:\nError number: " + std::to_string(error.number()) +
         "\nDescription: " + error.what();
}

}  // namespace drubelle
