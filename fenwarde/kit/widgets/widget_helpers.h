#pragma once
// The kit's helpers on widgets: pop-ups restored by tag, the stepper that rounds to whole
// increments, table selections, coloured button titles, styled strings in text views.
#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QSizeF>
#include <QStringList>
#include <QTableView>
#include <QTextEdit>
#include <set>

namespace fw {

// Selects the first item whose data is `tag`; false, and nothing changed, when none has it.
bool tavrelSelectItemWithTag(QComboBox* popUp, int tag);

// An up-down control whose value reads rounded to whole increments (half away from zero, in
// single precision); an increment of 0 leaves the value.
class Stepper : public QDoubleSpinBox {
 public:
  using QDoubleSpinBox::QDoubleSpinBox;
  float floatValue() const;
};

// Row sets of a table (sorted row indexes).
using IndexSet = std::set<int>;
IndexSet allRowIndexes(const QTableView* table);
IndexSet selectedRowIndexes(const QTableView* table);
IndexSet unselectedRowIndexes(const QTableView* table);
bool isNoneSelected(const QTableView* table);
bool isAllSelected(const QTableView* table);
QStringList tableColumnIdentifiers(const QTableView* table);  // header texts in column order
void setColumnTitle(QTableView* table, int column, const QString& title);

// The title's text colour, over the whole title.
void setTitleColor(QAbstractButton* button, const QColor& colour);

// For each string in order, its first occurrence in the text gets the font (or colour).
void setFontForStrings(QTextEdit* text, const QFont& font, const QStringList& strings);
void setTextColorForStrings(QTextEdit* text, const QColor& colour, const QStringList& strings);
// The used rectangle of the text grown by the document margin once on each side.
QSizeF minSizeForContent(const QTextEdit* text);

}  // namespace fw
