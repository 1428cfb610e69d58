#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "NSISToolsPlugin/WaitBrowsers.h"
#include "NSISToolsPlugin/tests/plugin.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

QApplication& App() {
  static int argc = 1;
  static char name[] = "installer_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    gui::ApplyClientDefaults(*a);
    return a;
  }();
  return *app;
}

// A program that maps a file of the given name and keeps it, as a browser keeps a plug-in.
class ModuleHolder {
 public:
  ModuleHolder(const testsupport::TempDir& dir, const std::string& file_name)
      : child_({testsupport::kPython, "-c",
                "import mmap,sys,time\n"
                "f=open(sys.argv[1],'r+b'); m=mmap.mmap(f.fileno(),0)\n"
                "print('ready',flush=True)\n"
                "time.sleep(600)\n",
                Make(dir, file_name)}) {
    ready_ = !child_.WaitForLine([](const std::string& l) { return l == "ready"; }, 60s).empty();
  }
  bool ready() const { return ready_; }
  int pid() const { return child_.pid(); }
  void Stop() { child_.Stop(); }

 private:
  static std::string Make(const testsupport::TempDir& dir, const std::string& name) {
    testsupport::WriteFile(dir / name, std::string(4096, 'm'));
    return dir / name;
  }
  testsupport::ChildProcess child_;
  bool ready_ = false;
};

TEST(WaitForBrowsers, ListKeepsAddsAndDropsEntriesByProcessId) {
  installer::WaitList list("x.so", "/nonexistent");
  list.Apply({{10, "firefox"}, {20, "chrome"}});
  list.Apply({{5, "opera"}, {20, "chrome"}, {30, "python3"}});
  std::vector<std::string> texts;
  for (const auto& e : list.entries()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"chrome (20)", "opera (5)", "python3 (30)"}));
  list.Refresh();  // /proc cannot be read: the list stays
  EXPECT_EQ(list.entries().size(), 3u);
  list.Apply({});
  EXPECT_TRUE(list.empty());
}

TEST(WaitForBrowsers, BrowserNames) {
  for (const char* name : {"firefox", "Firefox-ESR", "chrome", "chromium", "CHROME.EXE", "opera", "iexplore.exe"})
    EXPECT_TRUE(installer::IsBrowserName(name)) << name;
  for (const char* name : {"chrome-sandbox", "python3", "firefoxy", ""}) EXPECT_FALSE(installer::IsBrowserName(name)) << name;
}

TEST(WaitForBrowsers, FindsTheProcessesHoldingTheModule) {
  testsupport::TempDir dir;
  ModuleHolder holder(dir, "npZovTest.dll");
  ASSERT_TRUE(holder.ready());
  auto found = installer::FindHolders("NPZOVTEST.DLL");
  ASSERT_TRUE(found);
  auto mine = std::find_if(found->begin(), found->end(), [&](const auto& p) { return p.pid == holder.pid(); });
  ASSERT_NE(mine, found->end());
  EXPECT_EQ(mine->name, "python3");
  for (const auto& p : *found)
    EXPECT_TRUE(p.pid == holder.pid() || installer::IsBrowserName(p.name)) << p.name << " " << p.pid;
  holder.Stop();
  found = installer::FindHolders("npZovTest.dll");
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::none_of(found->begin(), found->end(), [&](const auto& p) { return p.pid == holder.pid(); }));
}

// The export runs the dialog; the answerer stands in for the user in front of it.
class WaitExport : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(plugin_.loaded());
  }
  std::vector<std::string> Run(const std::string& module) {
    return plugin_.Call("WaitForAllBrowsers", {module, "Corvane Trelo Setup"});
  }
  installer_test::Plugin plugin_;
  testsupport::TempDir dir_;
};

TEST_F(WaitExport, NothingToWaitForEndsAtOnceWithoutTheDialog) {
  bool shown = false;
  gui::ScopedDialogAnswerer answer([&](QDialog*) {
    shown = true;
    return QDialog::Rejected;
  });
  EXPECT_EQ(Run("nobody-holds-this.dll"), std::vector<std::string>{"1"});
  EXPECT_FALSE(shown);
}

TEST_F(WaitExport, EndsWithOkOnceTheLastHolderIsGone) {
  ModuleHolder holder(dir_, "npZovWait.dll");
  ASSERT_TRUE(holder.ready());
  QStringList seen;
  QString title;
  gui::ScopedDialogAnswerer answer([&](QDialog* d) {
    title = d->windowTitle();
    auto* list = d->findChild<QListWidget*>("ctl1001");
    EXPECT_NE(list, nullptr);
    for (int i = 0; list && i < list->count(); ++i) seen << list->item(i)->text();
    // The user closes the program; the next refresh finds nothing and the dialog ends itself.
    QTimer::singleShot(100, [&] { holder.Stop(); });
    return d->exec();
  });
  EXPECT_EQ(Run("npZovWait.dll"), std::vector<std::string>{"1"});
  EXPECT_EQ(title, "Corvane Trelo Setup");
  EXPECT_TRUE(seen.contains(QString("python3 (%1)").arg(holder.pid()))) << seen.join(", ").toStdString();
}

TEST_F(WaitExport, AbortButtonGivesZero) {
  ModuleHolder holder(dir_, "npZovAbort.dll");
  ASSERT_TRUE(holder.ready());
  gui::ScopedDialogAnswerer answer([&](QDialog* d) {
    auto* abort = d->findChild<QPushButton*>("ctl2");
    EXPECT_NE(abort, nullptr);
    EXPECT_EQ(abort->text(), gui::LoadString(102, "Tools"));
    QTimer::singleShot(50, [abort] { QTest::mouseClick(abort, Qt::LeftButton); });
    return d->exec();
  });
  EXPECT_EQ(Run("npZovAbort.dll"), std::vector<std::string>{"0"});
}

// The dialog in each language, saved beside the test for a look (not compared).
TEST_F(WaitExport, PicturesInEveryLanguage) {
  ModuleHolder holder(dir_, "npZovLook.dll");
  ASSERT_TRUE(holder.ready());
  const char* out_dir = getenv("INSTALLER_FIXTURES");
  for (auto [language, code] : {std::pair{gui::Language::English, "en"},
                                std::pair{gui::Language::SimplifiedChinese, "zh_CN"},
                                std::pair{gui::Language::TraditionalChinese, "zh_TW"}}) {
    gui::SetLanguage(language);
    installer::WaitList list("npZovLook.dll");
    list.Refresh();
    installer::WaitDialog dialog("Corvane Trelo Setup", list);
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.findChild<QLabel*>()->text().isEmpty());
    EXPECT_TRUE(dialog.grab().save(QString("%1/wait_dialog_%2.png").arg(out_dir, code)));
    if (QGuiApplication::platformName() == "xcb") {
      // On a real X server (Xvfb): the screen as a user would see it, once the window is mapped.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
      QTest::qWait(300);
      EXPECT_TRUE(dialog.screen()->grabWindow(0).save(QString("%1/wait_dialog_%2_screen.png").arg(out_dir, code)));
    }
  }
  gui::SetLanguage(gui::Language::English);
}

}  // namespace
