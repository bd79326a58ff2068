/*
 * Small free functions over Qt widgets: combo-box selection by item data, row sets built as
 * std::set from a table's model and selection model, header titles, and character formatting in
 * text views through one shared first-occurrence routine.
 */
#include "fenwarde/kit/widgets/widget_helpers.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "fenwarde/kit/app_helpers.h"

namespace fw {

bool tavrelSelectItemWithTag(QComboBox* popUp, int tag) {
  for (int i = 0; i < popUp->count(); ++i) {
    const QVariant data = popUp->itemData(i);
    // Items without data are skipped; data that does not convert to int reads as 0 and so matches
    // a tag of 0.
    if (data.isValid() && data.toInt() == tag) {
      popUp->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

float Stepper::floatValue() const { return roundToIncrement(float(value()), float(singleStep())); }

IndexSet allRowIndexes(const QTableView* table) {
  IndexSet rows;
  // No model gives an empty set.
  const int n = table->model() ? table->model()->rowCount() : 0;
  for (int r = 0; r < n; ++r) rows.insert(r);
  return rows;
}

IndexSet selectedRowIndexes(const QTableView* table) {
  IndexSet rows;
  if (const QItemSelectionModel* s = table->selectionModel())
    for (const QModelIndex& i : s->selectedIndexes()) rows.insert(i.row());
  return rows;
}

IndexSet unselectedRowIndexes(const QTableView* table) {
  IndexSet rows = allRowIndexes(table);
  for (int r : selectedRowIndexes(table)) rows.erase(r);
  return rows;
}

bool isNoneSelected(const QTableView* table) { return selectedRowIndexes(table).empty(); }
bool isAllSelected(const QTableView* table) {
  // Selected rows are a subset of all rows, so equal counts mean all are selected; an empty table
  // with no selection counts as all selected.
  return selectedRowIndexes(table).size() == allRowIndexes(table).size();
}

QStringList tableColumnIdentifiers(const QTableView* table) {
  QStringList ids;
  const QAbstractItemModel* model = table->model();
  if (!model) return ids;
  for (int c = 0; c < model->columnCount(); ++c)
    ids << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  return ids;
}

void setColumnTitle(QTableView* table, int column, const QString& title) {
  // The model may refuse the title; the header repaints either way.
  if (table->model()) table->model()->setHeaderData(column, Qt::Horizontal, title, Qt::DisplayRole);
  table->horizontalHeader()->viewport()->update();
}

void setTitleColor(QAbstractButton* button, const QColor& colour) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, colour);
  button->setPalette(palette);
}

static void formatFirstOccurrences(QTextEdit* text, const QStringList& strings,
                                   const std::function<void(QTextCharFormat&)>& style) {
  QTextDocument* doc = text->document();
  for (const QString& s : strings) {
    // Searches from the start, case-sensitively, so only the first match of each string is styled.
    QTextCursor found = doc->find(s, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull()) continue;
    QTextCharFormat format;
    style(format);
    // Merging keeps the text's other character properties.
    found.mergeCharFormat(format);
  }
}

void setFontForStrings(QTextEdit* text, const QFont& font, const QStringList& strings) {
  formatFirstOccurrences(text, strings, [&](QTextCharFormat& f) { f.setFont(font); });
}

void setTextColorForStrings(QTextEdit* text, const QColor& colour, const QStringList& strings) {
  formatFirstOccurrences(text, strings, [&](QTextCharFormat& f) { f.setForeground(colour); });
}

QSizeF minSizeForContent(const QTextEdit* text) {
  // Laid out on a copy (the view lays out lazily); the document's size holds the used
  // rectangle and the margin once on each side.
  std::unique_ptr<QTextDocument> copy(text->document()->clone());
  const int width = text->viewport()->width();
  // A hidden view or one of zero width gives no usable width, so the copy is laid out unwrapped
  // (text width -1) instead.
  const bool wraps = text->lineWrapMode() != QTextEdit::NoWrap && text->isVisible() && width > 0;
  copy->setTextWidth(wraps ? width : -1);
  return copy->size();
}

}  // namespace fw
