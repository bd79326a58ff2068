/*
 * A line edit with up and down arrow buttons that step an integer position inside [minimum,
 * maximum]. The arrows go through Step and SetPosition, which clamp the value, store the shown
 * text as accepted and emit TextChanged. Typed text is forwarded unchecked through the same
 * signal, and the owner answers with Accept for a valid value or Undo to restore the last accepted
 * text.
 */
#include "quillmere/ui/up_down_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qm {

UpDownEdit::UpDownEdit(int minimum, int maximum, int max_length, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), minimum_(minimum), maximum_(maximum),
      position_(minimum) {
  edit_->setMaxLength(max_length);
  // The edit is wide enough for one more digit than max_length allows, plus 12 px of frame; for a
  // max_length of 2, that is three '0' advances + 12.
  edit_->setFixedWidth(edit_->fontMetrics().horizontalAdvance('0') * (max_length + 1) + 12);
  auto* arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  for (int delta : {1, -1}) {
    auto* button = new QToolButton(this);
    button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    button->setFixedSize(14, 10);
    button->setAccessibleName(delta > 0 ? "Up" : "Down");
    // Up steps +1 and down -1, each through Step, so both arrows share the range check.
    connect(button, &QToolButton::clicked, this, [this, delta] { Step(delta); });
    arrows->addWidget(button);
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(edit_);
  layout->addLayout(arrows);
  // textEdited fires only for user typing, not for setText, so SetPosition and Undo do not
  // re-trigger the owner's check.
  connect(edit_, &QLineEdit::textEdited, this, &UpDownEdit::TextChanged);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UpDownEdit::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
  accepted_text_ = QString::number(position_);
  edit_->setText(accepted_text_);
}

QString UpDownEdit::Text() const { return edit_->text(); }

void UpDownEdit::Undo() { edit_->setText(accepted_text_); }

void UpDownEdit::Accept(int position) {
  // The position is stored as given, without clamping; the owner is the one that validated it.
  position_ = position;
  accepted_text_ = edit_->text();
}

void UpDownEdit::Step(int delta) {
  const int next = position_ + delta;
  // Past either end the step is dropped without a signal, so an arrow at the limit does nothing.
  if (next < minimum_ || next > maximum_) return;
  SetPosition(next);
  // The owner gets the stepped text through the same signal as typed text and validates both the
  // same way.
  emit TextChanged(edit_->text());
}

}  // namespace qm
