// The desktop's opener started off the caller's thread: a stand-in xdg-open on PATH writes down
// what it was given and takes its time, or fails.
#include "platform/gui/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FileExists;
using testsupport::TempDir;

using Opener = testsupport::StandInOpener;

struct Outcome {
  bool failed = false;
};

TEST(OpenUrl, TheOpenerGetsTheAddressWholeWhileTheCallerGoesOn) {
  TempDir folders;
  // Blanks, quotes, a command separator and a command substitution: a shell would split or run them.
  const std::string odd = folders / "Export \"clips\" 'today'; $(touch injected) & more";
  // The folder has to exist: an address of a missing folder is refused before the opener starts,
  // as the failure cases below show.
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  struct Case {
    QUrl url;
    std::string argument;
  } cases[] = {
      {QUrl::fromLocalFile(QString::fromStdString(odd)), odd},
      {QUrl(QStringLiteral("http://192.168.1.20/")), "http://192.168.1.20/"},
      {QUrl(QStringLiteral("https://cam-7.example/")), "https://cam-7.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Opener opener(3);
    Outcome outcome;
    QObject context;
    testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
    gui::OpenUrl(c.url, &context, [&] { outcome.failed = true; });
    EXPECT_LT(took.ElapsedMs(), 1500) << "the call waited for the opener";
    EXPECT_EQ(opener.Argument(), c.argument);
    // A path split at its blanks would arrive as several arguments.
    EXPECT_EQ(opener.ArgumentCount(), "1");
    // A child that has ended stays in the process table until its parent waits for it, so the code
    // that starts the opener must also collect it.
    EXPECT_TRUE(opener.Reaped()) << "the opener was left a zombie";
    // A failure is reported through the GUI thread's event queue. Without this turn of the queue a
    // wrong report could still be waiting when the flag is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.failed);
  }
  // The substitution in the folder's name would leave this file if a shell ran it. Both the
  // temporary folder and the working directory are looked at, as the command names no folder.
  EXPECT_FALSE(FileExists(folders / "injected"));
  EXPECT_FALSE(FileExists("injected"));
}

TEST(OpenUrl, FailuresAreReportedOnTheGuiThreadAndRefusedAddressesStartNothing) {
  TempDir folders;
  testsupport::WriteFile(folders / "clip.mp4", "not a folder");
  // Rows with the opener installed but not run are addresses turned down beforehand. The address
  // of the first two rows is a good one, so there the failure comes from the opener itself.
  struct Case {
    const char* what;
    QUrl url;
    bool installed;
    int code;
    bool opener_runs;
  } cases[] = {
      {"no opener on PATH", QUrl(QStringLiteral("http://10.0.0.1/")), false, 0, false},
      {"the opener fails", QUrl(QStringLiteral("http://10.0.0.1/")), true, 3, true},
      {"a folder that is not there", QUrl::fromLocalFile(QString::fromStdString(folders / "gone")), true, 0, false},
      {"a file, not a folder", QUrl::fromLocalFile(QString::fromStdString(folders / "clip.mp4")), true, 0, false},
      {"another scheme", QUrl(QStringLiteral("ftp://10.0.0.1/")), true, 0, false},
      {"a script address", QUrl(QStringLiteral("javascript:alert(1)")), true, 0, false},
      {"a relative path", QUrl(QStringLiteral("file:clips")), true, 0, false},
      {"an option", QUrl(QStringLiteral("--help")), true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opener opener(0, c.code, c.installed);
    bool failed = false, on_gui = false;
    QObject context;
    gui::OpenUrl(c.url, &context, [&] {
      failed = true;
      // Noted inside the callback, since the thread it runs on is what counts.
      on_gui = QThread::currentThread() == qApp->thread();
    });
    // Waiting runs the event loop, which the report needs in order to arrive; a plain sleep would
    // block it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed; }, 20000));
    EXPECT_TRUE(on_gui);
    EXPECT_EQ(opener.Ran(), c.opener_runs);
    // Where nothing was started there is no child to collect.
    if (c.opener_runs) {
      EXPECT_TRUE(opener.Reaped());
    }
  }
}

TEST(OpenUrl, AFailureForAWindowThatIsGoneIsDropped) {
  Opener opener;
  const QUrl refused(QStringLiteral("ftp://10.0.0.1/"));
  bool gone_called = false, live_called = false;
  auto gone = std::make_unique<QObject>();
  // A refused address brings a report without any opener running. The context is deleted before
  // the event loop turns again, so the report has no receiver left when its time comes.
  gui::OpenUrl(refused, gone.get(), [&] { gone_called = true; });
  gone.reset();
  QObject live;
  gui::OpenUrl(refused, &live, [&] { live_called = true; });
  // Reports from one thread keep their order: once the second is in, the first was handled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return live_called; }, 20000));
  EXPECT_FALSE(gone_called);
}

}  // namespace
