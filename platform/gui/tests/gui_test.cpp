#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/gui/msgbox.h"
#include "platform/gui/string_table.h"

namespace {

const gui::StringEntry kTable[] = {
    {130, "Cannot Open Project file.", "无法打开项目文件。", "無法開啟專案檔案。"},
    {9001, "English only", nullptr, nullptr},
};
gui::StringTableRegistrar reg(kTable);

TEST(StringTable, LanguagesFallbackAndUnknownIds) {
  struct Case {
    uint32_t lcid;
    uint32_t id;
    const char* want;
  } cases[] = {
      {1033, 130, "Cannot Open Project file."},
      {2052, 130, "无法打开项目文件。"},
      {1028, 130, "無法開啟專案檔案。"},
      {2052, 9001, "English only"},  // missing translation falls back to English
      {1033, 4242, ""},              // unknown id
  };
  for (const Case& c : cases) {
    gui::SetUiLanguage(c.lcid);
    EXPECT_EQ(gui::LoadString(c.id).toStdString(), c.want) << c.lcid << "/" << c.id;
  }
}

TEST(StringTable, ZeroOrUnknownLanguageMeansTheUsersLocale) {
  struct Case {
    const char* lang;
    uint32_t want;
  } cases[] = {{"zh_CN.UTF-8", 2052}, {"zh_TW.UTF-8", 1028}, {"de_DE.UTF-8", 1033}, {"C", 1033}};
  for (const Case& c : cases) {
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", c.lang, 1);
    gui::SetUiLanguage(0);
    EXPECT_EQ(gui::UiLanguage(), c.want) << c.lang;
    gui::SetUiLanguage(4242);
    EXPECT_EQ(gui::UiLanguage(), c.want) << c.lang;
  }
}

TEST(MessageBoxService, AnswererAndEnvironmentAnswerWithoutShowing) {
  int argc = 1;
  char name[] = "gui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QString seen;
  gui::SetMessageBoxAnswerer([&](const QString& text, const QString&, unsigned flags) {
    seen = text;
    return (flags & 0xF) == gui::MB_YESNO ? gui::IDNO : gui::IDOK;
  });
  EXPECT_EQ(gui::MessageBox(nullptr, "Delete?", "Corvane Trelo", gui::MB_YESNO), gui::IDNO);
  EXPECT_EQ(seen, "Delete?");
  gui::SetMessageBoxAnswerer(nullptr);

  setenv("TRELO_MSGBOX_ANSWER", "6", 1);
  EXPECT_EQ(gui::MessageBox(nullptr, "Go on?", "Corvane Trelo", gui::MB_YESNO), gui::IDYES);
  unsetenv("TRELO_MSGBOX_ANSWER");

  // The real dialog: a person pressing Cancel.
  QTimer::singleShot(100, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(gui::MessageBox(nullptr, "Really?", "Corvane Trelo", gui::MB_OKCANCEL), gui::IDCANCEL);
}

}  // namespace
