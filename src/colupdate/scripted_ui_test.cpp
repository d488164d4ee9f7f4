#include <gtest/gtest.h>

#include <sstream>

#include "colupdate/updater_ui.h"

namespace colupdate {
namespace {

TEST(ScriptedUi, AnswersInOrder) {
  std::ostringstream log;
  ScriptedUi ui(" No , no,Yes,CANCEL", log);
  EXPECT_EQ(ui.AskExternalDatabases({"Dom - a DSN - b Table - c"}), DialogChoice::kNo);
  EXPECT_FALSE(ui.AskYesNo("External Database", "Sure?"));
  EXPECT_EQ(ui.AskExternalDatabases({}), DialogChoice::kYes);
  EXPECT_EQ(ui.AskExternalDatabases({}), DialogChoice::kCancel);
  // Out of answers: nothing is changed on a guess.
  EXPECT_EQ(ui.AskExternalDatabases({}), DialogChoice::kCancel);
  EXPECT_TRUE(ui.AskYesNo("External Database", "Sure?"));
  EXPECT_NE(log.str().find("Dom - a DSN - b Table - c"), std::string::npos);
}

TEST(ScriptedUi, UnusableAnswersAreSafe) {
  std::ostringstream log;
  ScriptedUi ui("maybe,cancel", log);
  EXPECT_EQ(ui.AskExternalDatabases({}), DialogChoice::kCancel);
  EXPECT_TRUE(ui.AskYesNo("External Database", "Sure?")) << "cancel does not answer a Yes/No question";
}

TEST(ScriptedUi, MessageBoxesGoToTheLogWithTheirCaption) {
  std::ostringstream log;
  ScriptedUi ui("", log);
  ui.ShowWarning("Open Error", "could not be opened");
  EXPECT_EQ(log.str(), "Open Error: could not be opened\n");
}

}  // namespace
}  // namespace colupdate
