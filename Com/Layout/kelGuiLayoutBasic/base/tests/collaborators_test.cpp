// The collaborators of base/ on their own, without the component object: a real settings
// database in a temporary data folder, the real shell, the operation log written at once,
// the registry of the test's own; the event hub is not there (its posts answer so).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/base/RecordingSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Shell.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/tests/listener_recorder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/shared_connection_holder.h"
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

// ---------------------------------------------------------------- DeviceServices

// A camera as a search lists it.
FoundDeviceRecord Found(std::u16string_view udn, std::u16string_view host, int32_t port) {
  FoundDeviceRecord r;
  std::copy(udn.begin(), udn.end(), r.udn);
  std::copy(host.begin(), host.end(), r.host);
  r.key = HashUniqueId(r.udn);
  r.port = port;
  return r;
}

// A search whose list the test gives.
class ListedSearch final : public IDeviceSearch {
 public:
  explicit ListedSearch(std::vector<FoundDeviceRecord> found) : found_(std::move(found)) {}
  int32_t Init(__kaiListnerDevSearch*, HWND, int32_t, int32_t) override { return 0; }
  void Stop() override {}
  const FoundDeviceRecord* Walk(bool first) override {
    next_ = first ? 0 : next_ + 1;
    return next_ < found_.size() ? &found_[next_] : nullptr;
  }
  void StartPass() override {}

 private:
  std::vector<FoundDeviceRecord> found_;
  size_t next_ = 0;
};

// The devices a listener heard a command for, in order.
std::vector<uint64_t> DevicesTold(layout_test::ListenerRecorder& heard, int32_t command) {
  std::vector<uint64_t> ids;
  for (const auto& c : heard.calls)
    if (c.type == command) ids.push_back(c.v1);
  heard.calls.clear();
  return ids;
}

class CameraServices : public Collaborators {
 protected:
  void SetUp() override {
    Collaborators::SetUp();
    // No family a client speaks: a camera read again is not asked over the network.
    env_.Sql(
        "insert into Device (iInd, iIndDeviceGroup, sUniqID, sName, sIp, sPort, iIndHttpApiType, iChlId) values "
        "(1, 1, 'uuid:gate', 'Gate', '127.0.0.5', '80', 0, 3), (2, 1, '', 'Yard', '127.0.0.6', '80', 0, 4), "
        "(3, 1, 'uuid:pier', 'Pier', '127.0.0.7', '80', 0, 5);");
    ASSERT_EQ(cameras_.Devices().LoadAll(), S_OK);
    cameras_.AddDeviceDataListener(&heard_);
  }
  std::string Rows() { return env_.Sql("select iInd, sIp, sPort from Device order by iInd;"); }

  layout::DeviceServices cameras_{settings_.SysEnv(), events_, [](std::function<void()> work) { work(); }};
  layout_test::ListenerRecorder heard_;
};

// A search answer moves the stored camera of its name to the address found, and only once the
// main window exists; what names no IPv4 address and port is not acted on. A camera stored
// without a name (added by its address) hears only answers from its own address and port: the
// answers of other cameras neither read it again nor reconnect it.
TEST_F(CameraServices, ASearchAnswerMovesOnlyTheCameraItNames) {
  const std::string stored = "1|127.0.0.5|80\n2|127.0.0.6|80\n3|127.0.0.7|80\n";
  ASSERT_EQ(Rows(), stored);
  const FoundDeviceRecord gateMoved = Found(u"uuid:gate", u"127.0.0.9", 8081);
  cameras_.OnDeviceFound(&gateMoved);
  EXPECT_TRUE(heard_.calls.empty()) << "acted on before the main window";
  EXPECT_EQ(Rows(), stored);

  cameras_.AnswerSearches(true);
  struct Unusable {
    const char16_t* host;
    int32_t port;
  } unusable[] = {{u"127.0.0.9x", 80}, {u"300.0.0.9", 80}, {u"cam.local", 80}, {u"", 80},
                  {u"127.0.0.9", 0},   {u"127.0.0.9", 65536}, {u"127.0.0.9", -1}};
  for (const Unusable& u : unusable) {
    const FoundDeviceRecord f = Found(u"uuid:gate", u.host, u.port);
    cameras_.OnDeviceFound(&f);
    cameras_.OnDeviceUpdated(&f);
    EXPECT_TRUE(heard_.calls.empty()) << text::Utf16ToUtf8(u.host) << ":" << u.port;
    EXPECT_EQ(Rows(), stored) << text::Utf16ToUtf8(u.host) << ":" << u.port;
  }

  cameras_.OnDeviceFound(&gateMoved);
  EXPECT_EQ(Rows(), "1|127.0.0.9|8081\n2|127.0.0.6|80\n3|127.0.0.7|80\n");
  EXPECT_EQ(DevicesTold(heard_, kDevReread), std::vector<uint64_t>{1});
  EXPECT_EQ(text::Utf16ToUtf8(cameras_.Devices().FindDevice(1)->row.sIp), "127.0.0.9") << "the list read it again";

  // Answers of no stored camera, pass after pass: a stranger, one without a name, one at Yard's
  // address on another port. Nobody is read again or reconnected.
  const FoundDeviceRecord others[] = {Found(u"uuid:stranger", u"127.0.0.60", 80), Found(u"", u"127.0.0.61", 80),
                                      Found(u"", u"127.0.0.6", 81)};
  for (int pass = 0; pass < 3; ++pass) {
    for (const FoundDeviceRecord& f : others) {
      cameras_.OnDeviceFound(&f);
      cameras_.OnDeviceUpdated(&f);
    }
  }
  EXPECT_TRUE(heard_.calls.empty()) << heard_.calls.size() << " commands, the first " << heard_.calls[0].type;
  EXPECT_EQ(Rows(), "1|127.0.0.9|8081\n2|127.0.0.6|80\n3|127.0.0.7|80\n");

  // Yard itself answering from its address and port, its stream not known yet: asked again.
  const FoundDeviceRecord yardHere = Found(u"", u"127.0.0.6", 80);
  cameras_.OnDeviceFound(&yardHere);
  EXPECT_EQ(DevicesTold(heard_, kDevReconnected), std::vector<uint64_t>{2});

  // Found where it is stored, its stream not known yet: asked again, not moved.
  const FoundDeviceRecord pierHere = Found(u"uuid:pier", u"127.0.0.7", 80);
  cameras_.OnDeviceFound(&pierHere);
  EXPECT_EQ(DevicesTold(heard_, kDevReconnected), std::vector<uint64_t>{3});
  EXPECT_EQ(Rows(), "1|127.0.0.9|8081\n2|127.0.0.6|80\n3|127.0.0.7|80\n");

  // The search's update moves the camera of its name; one it names that is not stored, nothing.
  heard_.calls.clear();
  const FoundDeviceRecord pierMoved = Found(u"uuid:pier", u"127.0.0.8", 81);
  const FoundDeviceRecord stranger = Found(u"uuid:stranger", u"127.0.0.6", 80);
  cameras_.OnDeviceUpdated(&stranger);
  EXPECT_TRUE(heard_.calls.empty());
  cameras_.OnDeviceUpdated(&pierMoved);
  EXPECT_EQ(Rows(), "1|127.0.0.9|8081\n2|127.0.0.6|80\n3|127.0.0.8|81\n");
  EXPECT_EQ(DevicesTold(heard_, kDevReread), std::vector<uint64_t>{3});

  // The re-check walks the search's list: only a named camera found elsewhere moves.
  cameras_.SetDeviceSearch(std::make_unique<ListedSearch>(std::vector<FoundDeviceRecord>{
      Found(u"uuid:gate", u"127.0.0.9", 8081), stranger, Found(u"uuid:pier", u"127.0.0.10", 82),
      Found(u"uuid:gate", u"127.0.0.9x", 80)}));
  cameras_.RecheckSearchedDevices();
  EXPECT_EQ(Rows(), "1|127.0.0.9|8081\n2|127.0.0.6|80\n3|127.0.0.10|82\n");
  EXPECT_EQ(DevicesTold(heard_, kDevReread), std::vector<uint64_t>{3});
  cameras_.RemoveDeviceDataListener(&heard_);
}

// A camera is known by its name's key or its address; the list is full one short of the live
// channels.
TEST_F(CameraServices, TheDeviceListAnswersByKeyOrAddressAndCountsToTheLimit) {
  struct Case {
    int32_t key;
    const char16_t* address;
    int32_t exists;
  } cases[] = {{HashUniqueId(u"uuid:pier"), nullptr, 1},
               {0, u"127.0.0.6", 1},
               {HashUniqueId(u"uuid:stranger"), u"127.0.0.60", 0},
               {HashUniqueId(u"uuid:stranger"), nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(cameras_.DeviceExists(c.key, c.address), c.exists) << c.key;

  struct Limit {
    int32_t channels, reached;
  } limits[] = {{33, 0}, {5, 0}, {4, 1}, {3, 1}};
  for (const Limit& l : limits) {
    settings_.SysEnv().maxLiveChannels = l.channels;
    EXPECT_EQ(cameras_.IsDeviceLimitReached(), l.reached) << l.channels << " live channels";
  }
  cameras_.RemoveDeviceDataListener(&heard_);
}

// The cameras as a page lists them: every camera of the list in its order, with its channel
// and name, in a live cell once the tiles put it in one, each call as the list is then. These
// families have no settings read, so no stream address.
TEST_F(CameraServices, TheRosterListsEveryCameraWithItsChannelAndLiveCell) {
  const layout::ICameraRoster& roster = cameras_;
  auto rows = [&] {
    std::vector<std::string> v;
    for (const layout::RosterCamera& c : roster.Cameras())
      v.push_back(std::to_string(c.channel) + " " + c.name.toStdString() + (c.inLiveCell ? " live" : " -") +
                  (c.streamUrl.empty() ? "" : " " + text::Utf16ToUtf8(c.streamUrl)));
    return v;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"3 Gate -", "4 Yard -", "5 Pier -"}));
  ASSERT_TRUE(cameras_.Devices().SetDeviceCells(2, 1));
  ASSERT_TRUE(cameras_.Devices().SetDeviceCells(3, 0x00020001));
  EXPECT_EQ(rows(), (std::vector<std::string>{"3 Gate -", "4 Yard live", "5 Pier live"}));
  ASSERT_TRUE(cameras_.Devices().SetDeviceCells(2, 0));
  EXPECT_EQ(rows(), (std::vector<std::string>{"3 Gate -", "4 Yard -", "5 Pier live"}));
  cameras_.RemoveDeviceDataListener(&heard_);
}

// A camera read again brings its event detectors on the GUI thread: they are stored without
// waiting for a write that holds the shared connection, and only for a camera with a row.
TEST_F(CameraServices, DetectorsOfACameraReadAgainAreStoredWithoutWaitingForTheSharedConnection) {
  env_.Sql("insert into EventCaps (ChannelID, Caps) values (3, 0);");
  DeviceRecord gate = *cameras_.Devices().FindDevice(1);
  DeviceRecord yard = *cameras_.Devices().FindDevice(2);
  for (DeviceRecord* d : {&gate, &yard}) {
    auto settings = std::make_shared<CCameraSetting_GM>();
    settings->rec.eventCaps.md = 1;
    settings->rec.eventCaps.td = 1;
    d->settings = settings;
  }
  ASSERT_TRUE(cameras_.Devices().onSettingsRead);
  {
    SharedConnectionHolder held;
    // The writes keep their order: once the gate's is there, the yard's has run.
    cameras_.Devices().onSettingsRead(yard);
    cameras_.Devices().onSettingsRead(gate);
    EXPECT_TRUE(held.Release()) << "the GUI thread waited for the shared connection";
  }
  EXPECT_TRUE(PumpUntil([&] { return env_.Sql("select Caps from EventCaps where ChannelID = 3;") == "5\n"; }, 30000))
      << env_.Sql("select Caps from EventCaps where ChannelID = 3;");
  EXPECT_EQ(env_.Sql("select ChannelID, Caps from EventCaps order by ChannelID;"), "3|5\n") << "a row was added";
  cameras_.RemoveDeviceDataListener(&heard_);
}

// ---------------------------------------------------------------- RecordingSpace

// The folders go to the settings (a missing one refused, nothing stored); the archive's limits
// go to stream control's archive, refused until it is open.
TEST_F(Collaborators, TheRecordingSpaceStoresFoldersAndLimitsTheOpenArchive) {
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  layout::LiveStreams streams(devices, settings_.SysEnv(), events_);
  layout::RecordingSpace space(settings_, streams);
  auto stored = [&](const char* name) {
    return env_.Sql(std::string("select Value from SysEnv where Name = '") + name + "';");
  };
  const std::string exportsBefore = stored("VideoExportFolder");
  EXPECT_EQ(space.SetVideoExportFolder(nullptr), E_FAIL);
  EXPECT_EQ(space.SetSnapshotFolder(nullptr), E_FAIL);
  EXPECT_EQ(stored("VideoExportFolder"), exportsBefore);
  const std::string exports = env_.Home() + "/Exports", pictures = env_.Home() + "/Pictures";
  EXPECT_EQ(space.SetVideoExportFolder(text::Utf8ToUtf16(exports).c_str()), S_OK);
  EXPECT_EQ(space.SetSnapshotFolder(text::Utf8ToUtf16(pictures).c_str()), S_OK);
  EXPECT_EQ(stored("VideoExportFolder"), exports + "\n");
  EXPECT_EQ(stored("SnapshotFolder"), pictures + "\n");

  EXPECT_EQ(space.SetSweepingMode(1), E_POINTER);
  EXPECT_EQ(space.ChangeMaxRecForSweeping(1, 90), E_POINTER);
  EXPECT_EQ(space.ChangeMaxRecForStop(1), E_POINTER);
  ASSERT_EQ(streams.OpenArchive(text::Utf8ToUtf16(env_.Storage()), 1ull << 30), S_OK);
  EXPECT_EQ(space.SetSweepingMode(1), S_OK);
  EXPECT_EQ(space.ChangeMaxRecForSweeping(1, 90), S_OK);
  EXPECT_EQ(space.ChangeMaxRecForStop(1), S_OK);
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
  EXPECT_EQ(prompts.seen, std::vector<std::string>{"told " + std::to_string(txt::kNoUpdateServer)})
      << "no server set is said as such, not as a network fault";
  {
    // A server that is set but does not answer (nothing listens on port 1) is a network fault.
    RecordedPrompts unreached;
    settings_.SysEnv().updateServer = u"http://127.0.0.1:1";
    layout::ProgramUpdates other(shell_, settings_, unreached);
    other.SetWait(50);
    other.Start();
    other.SignalCheck();
    ASSERT_TRUE(PumpUntil([&] { return !unreached.seen.empty(); }, 60000)) << "the failed check was not told";
    EXPECT_EQ(unreached.seen, std::vector<std::string>{"told " + std::to_string(txt::kNetworkError)});
    other.Stop();
    settings_.SysEnv().updateServer.clear();
  }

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
