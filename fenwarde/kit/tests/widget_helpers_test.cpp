/*
 * Checks small widget helpers against real Qt widgets: selecting a combo box item by its data tag,
 * stepper rounding, styling text, table selection sets, the corner resize cursors and reading the
 * Option key. App builds one QApplication for the whole binary, which the widgets need before they
 * are created.
 */
#include "fenwarde/kit/widget_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextCursor>

#include "fenwarde/kit/app_helpers.h"

namespace fw {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "widget_helpers_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives until the process ends
  return *app;
}

TEST(PopUp, SelectsTheFirstItemWithTheTagOrChangesNothing) {
  App();
  QComboBox box;
  box.addItem("BMP", 1);
  box.addItem("GIF", 2);
  box.addItem("GIF again", 2);
  box.setCurrentIndex(0);
  // Two items carry tag 2; the first of them, at index 1, is chosen.
  EXPECT_TRUE(tavrelSelectItemWithTag(&box, 2));
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_FALSE(tavrelSelectItemWithTag(&box, 7));
  EXPECT_EQ(box.currentIndex(), 1);
}

TEST(Stepper, ReadsItsValueRoundedToTheIncrement) {
  App();
  Stepper stepper;
  stepper.setDecimals(6);
  stepper.setSingleStep(0.5);
  stepper.setValue(0.74);
  // The value is rounded to a multiple of the step: 0.74 / 0.5 = 1.48 gives 0.5, while 0.75 / 0.5
  // = 1.5 rounds up to 1.0.
  EXPECT_EQ(stepper.floatValue(), 0.5f);
  stepper.setValue(0.75);
  EXPECT_EQ(stepper.floatValue(), 1.0f);
}

TEST(Text, StylesOnlyTheFirstOccurrence) {
  App();
  QTextEdit text;
  text.setPlainText("M 31 and M 31 again");
  QFont bold;
  bold.setBold(true);
  setFontForStrings(&text, bold, {"M 31", "absent"});
  QTextCursor c(text.document());
  // A cursor's char format is that of the character before it, so positions 1 and 10 read the M of
  // the first and second occurrence.
  c.setPosition(1);
  EXPECT_TRUE(c.charFormat().font().bold());
  c.setPosition(10);
  EXPECT_FALSE(c.charFormat().font().bold());
  EXPECT_GT(minSizeForContent(&text).width(), 2 * text.document()->documentMargin());
}

TEST(Tables, SelectionSets) {
  App();
  QStandardItemModel model(3, 2);
  model.setHorizontalHeaderLabels({"Name", "Mag"});
  QTableView table;
  table.setModel(&model);
  EXPECT_TRUE(isNoneSelected(&table));
  table.selectRow(1);
  // Row 1 is selected, so rows 0 and 2 of the three are unselected.
  EXPECT_EQ(unselectedRowIndexes(&table), (IndexSet{0, 2}));
  EXPECT_FALSE(isAllSelected(&table));
  EXPECT_EQ(tableColumnIdentifiers(&table), (QStringList{"Name", "Mag"}));
}

TEST(Cursors, ResizeCursorsHaveTheirHotSpots) {
  App();
  struct Case {
    QCursor cursor;
    QPoint hotSpot;
  };
  const Case cases[] = {{resizeTopRightCursor(), {12, 2}},
                        {resizeTopLeftCursor(), {2, 2}},
                        {resizeBottomRightCursor(), {12, 12}},
                        {resizeBottomLeftCursor(), {2, 12}}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.cursor.hotSpot(), c.hotSpot);
    const QImage art = c.cursor.pixmap().toImage();
    EXPECT_GT(qAlpha(art.pixel(c.hotSpot)), 0) << "the hot spot lies on the arrow";
  }
}

// The Option key counts when held in the event that starts the action, not afterwards.
TEST(Modifiers, OptionKeyReadsTheEventBeingDispatched) {
  App();
  installModifierTracker();
  QPushButton button("Go");
  std::vector<bool> seen;
  QObject::connect(&button, &QPushButton::pressed, [&] { seen.push_back(optionKey()); });
  QKeyEvent withAlt(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
  QCoreApplication::sendEvent(&button, &withAlt);
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  // The release lets the button come up after the Alt press, so the plain press emits pressed
  // again.
  QCoreApplication::sendEvent(&button, &release);
  QCoreApplication::sendEvent(&button, &plain);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(optionKey());  // outside any event
}

}  // namespace
}  // namespace fw
