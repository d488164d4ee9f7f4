#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "colupdate/qt_ui.h"
#include "colupdate/updater.h"

namespace colupdate {
namespace {

std::vector<std::string> Lines() {
  return DialogLines({{"Users", "people", "b.test"}, {"Mail", "a_test", "a.test"}, {"X", "c_test", "C.test"}});
}

TEST(ExternalDatabaseDialog, TextsButtonsAndList) {
  ExternalDatabaseDialog dialog(Lines());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "External Database");
  EXPECT_EQ(dialog.yesButton()->text(), "&Yes");
  EXPECT_EQ(dialog.noButton()->text(), "&No");
  EXPECT_EQ(dialog.cancelButton()->text(), "&Cancel");
  EXPECT_TRUE(dialog.yesButton()->isDefault());
  EXPECT_EQ(QApplication::focusWidget(), dialog.yesButton());

  ASSERT_EQ(dialog.list()->count(), 3);
  EXPECT_EQ(dialog.list()->item(0)->text(), "Dom - a.test DSN - Mail Table - a_test");
  EXPECT_EQ(dialog.list()->item(1)->text(), "Dom - b.test DSN - Users Table - people");
  EXPECT_EQ(dialog.list()->item(2)->text(), "Dom - C.test DSN - X Table - c_test");

  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("External Databases"));
  EXPECT_TRUE(labels.contains("No, continue installation without updating the tables."));

  if (const char* png = std::getenv("COLUPDATE_DIALOG_PNG")) dialog.grab().save(QString::fromLocal8Bit(png));
}

TEST(ExternalDatabaseDialog, EachWayOutGivesItsChoice) {
  struct Case {
    const char* what;
    int key;  // 0: click the button instead
    QPushButton* (ExternalDatabaseDialog::*button)() const;
    DialogChoice choice;
  } cases[] = {
      {"Yes clicked", 0, &ExternalDatabaseDialog::yesButton, DialogChoice::kYes},
      {"No clicked", 0, &ExternalDatabaseDialog::noButton, DialogChoice::kNo},
      {"Cancel clicked", 0, &ExternalDatabaseDialog::cancelButton, DialogChoice::kCancel},
      {"Enter takes the default Yes", Qt::Key_Return, nullptr, DialogChoice::kYes},
      {"Escape cancels", Qt::Key_Escape, nullptr, DialogChoice::kCancel},
  };
  for (const auto& c : cases) {
    ExternalDatabaseDialog dialog(Lines());
    QTimer::singleShot(0, &dialog, [&] {
      if (c.key != 0) {
        QTest::keyClick(&dialog, static_cast<Qt::Key>(c.key));
      } else {
        QTest::mouseClick((dialog.*c.button)(), Qt::LeftButton);
      }
    });
    EXPECT_EQ(ExternalDatabaseDialog::ChoiceFor(dialog.exec()), c.choice) << c.what;
  }
}

TEST(QtUi, AvailableWithARunningApplication) { EXPECT_TRUE(QtUi::Available()); }

}  // namespace
}  // namespace colupdate
