#pragma once
// An edit bound to an up-down control. The arrows step the position within the range (no
// wrap); typed text is not clamped: the owner checks it on TextChanged and calls Undo (with a
// beep) to refuse it.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qm {

class UpDownEdit : public QWidget {
  Q_OBJECT
 public:
  UpDownEdit(int minimum, int maximum, int max_length, QWidget* parent = nullptr);
  void SetPosition(int position);  // shows it as decimal text
  int Position() const { return position_; }
  QString Text() const;
  // Puts back the text before the last change and its position.
  void Undo();
  QLineEdit* Edit() const { return edit_; }
  // Accepts `text` as the new position (the owner found it valid).
  void Accept(int position);

 signals:
  void TextChanged(const QString& text);

 private:
  void Step(int delta);

  QLineEdit* edit_;
  int minimum_, maximum_, position_;
  QString accepted_text_;
};

}  // namespace qm
