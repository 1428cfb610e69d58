// The collaborators of base/ on their own, without the component object: a real settings
// database in a temporary data folder, the real shell, the operation log written at once,
// the registry of the test's own; the event hub is not there (its posts answer so).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Shell.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using layout_test::LayoutEnv;
using layout_test::PumpUntil;

// The settings, the shell and what they lean on, as CBase makes them but without it.
class Collaborators : public ::testing::Test {
 protected:
  Collaborators() { layout_test::App(); }
  void SetUp() override {
    ends_.clear();
    layout::Shell::SetProcessExit([this](int code) { ends_.push_back("exit " + std::to_string(code)); });
    settings_.OpenDatabase(devices_);
  }
  void TearDown() override { CloseSharedDatabase(); }

  std::string StoredPort() { return env_.Sql("select Value from SysEnv where Name = 'WebServerPort';"); }

  LayoutEnv env_;
  testsupport::TempDir userHome_;
  testsupport::ScopedEnv home_{"HOME", userHome_.path()};
  std::vector<std::string> boxes_;
  gui::ScopedMessageBoxAnswerer answerer_{[this](const gui::MessageBoxRequest& q) {
    boxes_.push_back(q.caption.toStdString() + ": " + q.text.toStdString());
    return IDOK;
  }};
  // What the shell hands a restart notice and reads the system name and the log from.
  layout::Services component_{&shell_, &settings_, nullptr, nullptr, nullptr, &log_, nullptr};
  CRegSettings registry_{nullptr};
  layout::HubEvents events_;
  CameraHttpApiFacade facade_;
  CDeviceDataMgr devices_{&facade_};
  OperationLogWriter log_{layout::Services{&shell_, &settings_, nullptr}};
  layout::SettingsStorage settings_{shell_, log_, registry_, events_};
  layout::Shell shell_{component_, nullptr, &settings_.MultiMonitorTable(),
                       [this](int32_t clearLogin) { ends_.push_back("stop " + std::to_string(clearLogin)); }};
  // The component's stops and the process's ends, in order.
  std::vector<std::string> ends_;
};

// ---------------------------------------------------------------- SettingsStorage

// Each move of the camera event listener answers what happened and what to tell; the storage
// opens no box, and a port it cannot have changes neither the listener nor the setting.
TEST_F(Collaborators, TheWebServerPortAnswersAnOutcomeAndOpensNoBox) {
  const int first = env_.WebPort();
  ASSERT_EQ(StoredPort(), std::to_string(first) + "\n");
  settings_.StartWebServer();
  ASSERT_EQ(settings_.WaitWebServerStart(), S_OK) << "the listener did not start on its port";
  testsupport::ListeningPort held;
  ASSERT_NE(held.port(), 0);
  const int free = testsupport::FreeLoopbackPort();

  struct Case {
    const char* what;
    int port;
    bool moved;
    HRESULT result;  // -1: any failure
    uint32_t message;
    int stored;
  } cases[] = {
      {"the port it runs on", first, false, 1, 0, first},
      {"a port another program holds", held.port(), false, -1, txt::kWebServerFailed, first},
      {"a free port", free, true, S_OK, 0, free},
  };
  for (const Case& c : cases) {
    const layout::Outcome o = settings_.SetWebServerPort(c.port);
    if (c.result == -1) {
      EXPECT_NE(o.result, S_OK) << c.what;
      EXPECT_NE(o.result, 1) << c.what;
    } else {
      EXPECT_EQ(o.result, c.result) << c.what;
    }
    EXPECT_EQ(o.message, c.message) << c.what;
    EXPECT_EQ(StoredPort(), std::to_string(c.stored) + "\n") << c.what;
    EXPECT_EQ(settings_.WebServerPort(), c.stored) << c.what;
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();

  // What the System page shows of the refused move: the product's caption and the text.
  const layout::Outcome refused = settings_.SetWebServerPort(held.port());
  EXPECT_EQ(refused.caption, layout::Outcome::Caption::kProduct);
  layout::TellOutcome(nullptr, refused);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Trelo: Open the Web Server Failed.");
}

// A recording folder that cannot be reached is told, not moved away from behind the operator's
// back: the storage answers the text with the default folder and changes nothing; one it can
// reach, a full one included, tells nothing.
TEST_F(Collaborators, AnUnreachableRecordingFolderIsToldBeforeAnythingMoves) {
  const fs::path notAFolder = fs::path(env_.Home()) / "plain-file";
  std::ofstream(notAFolder) << "x";
  const std::string defaultFolder = userHome_.path() + "/CorvaneTrelo/Record";
  struct Case {
    const char* what;
    std::string folder;
    bool tells;
  } cases[] = {
      {"the folder of the settings", env_.Storage(), false},
      {"a folder inside a file", (notAFolder / "Record").string(), true},
      {"a folder made on the way", env_.Home() + "/new/Record", false},
  };
  for (const Case& c : cases) {
    settings_.SysEnv().storageFolder = text::Utf8ToUtf16(c.folder);
    const layout::Outcome o = settings_.CheckStorageFolder();
    EXPECT_EQ(o.Tells(), c.tells) << c.what;
    EXPECT_EQ(text::Utf16ToUtf8(settings_.SysEnv().storageFolder), c.folder) << c.what << ": moved";
    if (!c.tells) continue;
    EXPECT_EQ(o.message, txt::kRecordFolderReset) << c.what;
    EXPECT_EQ(text::Utf16ToUtf8(o.argument), defaultFolder) << c.what;
    EXPECT_EQ(layout::OutcomeText(o).toStdString(), "The record folder isn't detected, reset to " + defaultFolder);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_FALSE(fs::exists(defaultFolder)) << "the default folder is made only once it is taken";
  EXPECT_TRUE(ends_.empty()) << "nothing restarted";
}

// ---------------------------------------------------------------- Shell

// The end: the component's stop runs first (with the caller's clearLogin), then the process
// ends; a restart whose launcher cannot start changes nothing and ends nothing.
TEST_F(Collaborators, TheShellStopsTheComponentBeforeTheProcessEnds) {
  shell_.ExitProgram(1);
  EXPECT_EQ(ends_, (std::vector<std::string>{"stop 1", "exit 0"}));

  testsupport::TempDir emptyProgramFolder;
  testsupport::ScopedEnv program("TRELO_PROGRAM_DIR", emptyProgramFolder.path());
  ends_.clear();
  EXPECT_EQ(shell_.RestartThroughLauncher(nullptr, 0, 0), -1);
  EXPECT_TRUE(ends_.empty()) << "ended for a restart that did not start";
}

// Work from another thread runs on the GUI thread, in order, until the queue is closed.
TEST_F(Collaborators, TheShellQueuesWorkToTheGuiThreadUntilItsQueueCloses) {
  std::vector<int> ran;
  std::atomic<bool> onGui{true};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      shell_.RunOnGuiThread([&, i] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) onGui = false;
        ran.push_back(i);
      });
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return ran.size() == 3; }, 10000));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onGui.load());

  shell_.CloseGuiQueue();
  shell_.RunOnGuiThread([&] { ran.push_back(9); });
  layout_test::Pump(100);  // nothing is to come: a moment for what would
  EXPECT_EQ(ran.size(), 3u) << "work ran after the queue closed";
}

// The host window: a box goes over the window given, else over the host's dialog; the title
// is the system name of the settings unless one is given.
TEST_F(Collaborators, TheShellPlacesBoxesAndTitlesOnTheHostWindow) {
  EXPECT_EQ(shell_.MessageOwner(nullptr), nullptr) << "no host yet";
  shell_.AttachHost(env_.HostChild());
  ASSERT_NE(shell_.HostDialog(), nullptr);
  EXPECT_EQ(shell_.HostDialog(), env_.HostDialog());
  QWidget given;
  EXPECT_EQ(shell_.MessageOwner(&given), &given);
  EXPECT_EQ(shell_.MessageOwner(nullptr), env_.HostDialog());

  settings_.SysEnv().systemName = u"Gate 4";
  shell_.SetMainTitle(nullptr);
  EXPECT_EQ(env_.HostDialog()->windowTitle().toStdString(), "Gate 4");
  shell_.SetMainTitle(u"Playback");
  EXPECT_EQ(env_.HostDialog()->windowTitle().toStdString(), "Playback");
}

// ---------------------------------------------------------------- ProgramUpdates

// The prompts as a test answers them: what the updates asked the operator, in order.
class RecordedPrompts : public layout::IUpdatePrompts {
 public:
  int AskToDownload(const std::u16string& version) override {
    seen.push_back("offer " + text::Utf16ToUtf8(version));
    return answer;
  }
  void TellNoNewer() override { seen.push_back("no newer"); }
  void Tell(const layout::Outcome& o) override { seen.push_back("told " + std::to_string(o.message)); }
  void ShowDownload(const std::u16string& version, std::function<void()>) override {
    seen.push_back("download " + text::Utf16ToUtf8(version));
  }
  void DownloadProgress(uint64_t, uint64_t) override {}
  void HideDownload() override { seen.push_back("download hidden"); }

  int answer = update::kCmdCancel;
  std::vector<std::string> seen;
};

// The updates open no dialog: a check the operator asks for that cannot reach a server, and a
// download that failed, reach the prompts as outcomes; nothing is installed and nothing ends.
TEST_F(Collaborators, ProgramUpdatesTellTheirFailuresThroughThePrompts) {
  RecordedPrompts prompts;
  layout::ProgramUpdates updates(shell_, settings_, prompts);
  updates.SetWait(50);
  updates.Start();  // no UpdateServer in the settings: no check reaches anyone
  updates.SignalCheck();
  ASSERT_TRUE(PumpUntil([&] { return !prompts.seen.empty(); }, 30000)) << "the failed check was not told";
  EXPECT_EQ(prompts.seen, std::vector<std::string>{"told " + std::to_string(txt::kNetworkError)});

  for (const update::Failure f : {update::Failure::kBadSignature, update::Failure::kWrongSize,
                                  update::Failure::kDownload}) {
    prompts.seen.clear();
    update::Download failed;
    failed.failure = f;
    EXPECT_FALSE(updates.InstallUpdate(failed, update::Offer{"2.1.0", "TreloSetup.bin", 1, ""})) << Describe(f);
    EXPECT_EQ(prompts.seen, std::vector<std::string>{"told " + std::to_string(update::MessageId(f))}) << Describe(f);
  }
  updates.Stop();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_TRUE(ends_.empty()) << "the program ended";
}

}  // namespace
