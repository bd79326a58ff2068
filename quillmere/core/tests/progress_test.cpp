/*
 * Checks the progress bar's arithmetic over stages, and how a scripted answer file drives the
 * headless interface's questions.
 */
#include "quillmere/core/progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "quillmere/core/headless_ui.h"

namespace qm {
namespace {

TEST(Progress, StagedArithmetic) {
  std::ostringstream out;
  HeadlessUserInterface ui(out);
  TProgressWin bar(ui);
  bar.SetStages(3);
  bar.NextStage();
  // Stages count from 1, as SetStage(1) giving 0 shows, so one step reaches the start of stage 2:
  // one third, rounded down to 33.
  EXPECT_EQ(bar.Position(), 33);
  bar.SetFraction(0.5);
  // Half of stage 2 of 3 is (1 + 0.5) / 3 = 50%.
  EXPECT_EQ(bar.Position(), 50);
  bar.SetStage(1);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetStage(3);
  bar.NextStage();
  EXPECT_EQ(bar.Position(), 100);
  bar.SetStages(8);
  bar.SetFraction(0.5);  // 6.25 rounds to 6
  EXPECT_EQ(bar.Position(), 6);
  bar.SetStages(0);  // no division by zero
  bar.SetFraction(0.5);
  EXPECT_EQ(bar.Position(), 50);
}

TEST(AnswerScript, EachKeywordTakesItsNextLine) {
  AnswerScript script = AnswerScript::FromText(
      "# comment\nquestion ok\nverify accept K10A00B note\nquestion retry # trailing\n");
  EXPECT_EQ(script.Next("question"), "ok");
  EXPECT_EQ(script.Next("verify"), "accept K10A00B note");
  EXPECT_EQ(script.Next("question"), "retry");
  EXPECT_FALSE(script.Next("question").has_value());
  std::ostringstream out;
  HeadlessUserInterface ui(out, AnswerScript::FromText("question ok\n"));
  EXPECT_EQ(ui.Ask("Warning", "Go on?", Buttons::OkCancel), ModalResult::Ok);
  // Once the script has no answer left for a question, the second button is taken: Cancel here,
  // then No.
  EXPECT_EQ(ui.Ask("Warning", "Go on?", Buttons::OkCancel), ModalResult::Cancel);
  EXPECT_EQ(ui.Ask("Warning", "Sure?", Buttons::YesNo), ModalResult::No);
}

}  // namespace
}  // namespace qm
