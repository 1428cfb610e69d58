// The layout component object with the real container, event hub, app server and
// camera event listener, created by class id from a registry of the test's own,
// over a settings database built by sqlite3.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "common/spine/ComponentInfo.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "common/evtclient/EvtClient.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/errormode.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using layout_test::LayoutEnv;
using layout_test::Pump;
using layout_test::PumpUntil;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;

namespace {

// A BSTR for one call.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::string& utf8) {
    const std::u16string t = text::Utf8ToUtf16(utf8);
    s = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
  }
  ~Bstr() { SysFreeString(s); }
};

std::string Narrow(const char16_t* field, size_t cap) {
  return text::Utf16ToUtf8(std::u16string_view(field, text::U16Length(field, cap)));
}

// A hub listener of the test: every event of its mask, payload kept.
class Listener final : public XEvt::CkaEvtMgr {
 public:
  explicit Listener(uint64_t mask) {
    if (ConnectHub() == S_OK) Register(mask, u"layout-test", this);
  }
  ~Listener() override { Disconnect(); }

  struct Seen {
    uint64_t type;
    std::vector<uint8_t> payload;
  };
  // The first event of the type, waiting at most `ms`.
  bool WaitFor(uint64_t type, Seen* out, int ms = 5000) {
    std::unique_lock<std::mutex> l(lock_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
      for (const Seen& s : seen_)
        if (s.type == type) {
          *out = s;
          return true;
        }
      return false;
    });
  }

 protected:
  void Keep(uint64_t type, const void* payload) {
    std::lock_guard<std::mutex> l(lock_);
    const auto* p = static_cast<const uint8_t*>(payload);
    seen_.push_back({type, std::vector<uint8_t>(p, p + kEventPayloadSize)});
    cv_.notify_all();
  }
  void OnDeviceInfoEvent(uint64_t, const void* payload) override { Keep(kXEvtDeviceInfo, payload); }
  void OnWebServerPortChanged(uint64_t, const void* payload) override { Keep(kXEvtWebServerPortChanged, payload); }
  void OnUserEvent(uint64_t, uint64_t type, const void* payload) override { Keep(type, payload); }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

class LayoutComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exits_ = 0;
    layout::Shell::SetProcessExit([](int code) { exits_ = code + 1000; });
  }
  // The component object as its class factory makes it, initialised on the host window.
  ComPtr<CBase> MakeInitialised(HRESULT* result = nullptr) {
    auto base = com::MakeObject<CBase>();
    Bstr folder(env_.Home());
    int64_t out = 0;
    const HRESULT hr = base->Initialize(env_.HostValue(), &folder.s, nullptr, &out);
    if (result) *result = hr;
    EXPECT_EQ(out, 0);
    return base;
  }
  // Initialised, and past a login that paints nothing: what waits behind the login has started.
  ComPtr<CBase> MakeLoggedIn() {
    auto base = MakeInitialised();
    layout::SetLoginRunner([](const layout::Services&, QWidget*) { return IDOK; });
    EXPECT_EQ(base->ShowMainWindow(1), S_OK);
    layout::SetLoginRunner({});
    return base;
  }
  // The component's answer to the description query (no block when it did not answer).
  static ComponentInfoQuery QueryInfo(CBase* base) {
    ComponentInfoQuery query{};
    int64_t scratch = 0;
    if (base->Send3(base, kMsgQueryInfo, reinterpret_cast<MsgParam>(&query), 0, reinterpret_cast<MsgParam>(&scratch)) !=
        S_OK)
      query.info = nullptr;
    return query;
  }
  std::string Curl(int port) {
    return RunProcess({"curl", "-s", "-o", "/dev/null", "--max-time", "10", "-w", "%{http_code}",
                       "http://127.0.0.1:" + std::to_string(port) + "/event.cgi?Channel=1&MD=1"})
        .out;
  }

  LayoutEnv env_;
  gui::ScopedMessageBoxAnswerer boxes_{[this](const gui::MessageBoxRequest& q) {
    boxTexts_.push_back(q.text.toStdString());
    return IDOK;
  }};
  std::vector<std::string> boxTexts_;
  static inline std::atomic<int> exits_{0};
};

TEST_F(LayoutComponentTest, TheContainerLoadsItFromAProjectFileAndItUnpacksItsPackage) {
  ComPtr<IkaFilterMgr> container;
  ASSERT_EQ(CoCreateInstance(CLSID_Container, nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilterMgr, container.put_void()),
            S_OK);
  ComPtr<IkaFilter> asFilter;
  ASSERT_EQ(container->QueryInterface(IID_IkaFilter, asFilter.put_void()), S_OK);
  Bstr working(env_.Home());
  int64_t out = 0;
  ASSERT_EQ(asFilter->Initialize(env_.HostValue(), &working.s, container.get(), &out), S_OK);

  const std::string project = env_.Home() + "/Proj-Test.json";
  testsupport::WriteFile(project, R"({"company_name":"Corvane","proj_name":"Trelo",
    "default_container":"{85FCEEE8-EFBF-437A-9837-603E040CDEA5}",
    "default_layout_filter":"{D17F3F7C-F6E5-468C-BA22-02F508CC699D}",
    "filters":["{D17F3F7C-F6E5-468C-BA22-02F508CC699D}"],"filter_connection":[]})");
  Bstr source(project), location("[n]/usr/bin/trelo");
  int64_t reserved = 0;
  EXPECT_EQ(container->LoadProject(&source.s, &location.s, 1, &reserved), S_OK)
      << "the layout component was not found under its class id";

  const fs::path package = fs::path(env_.Home()) / "{D17F3F7C-F6E5-468C-BA22-02F508CC699D}" / "0.6.2.1";
  EXPECT_TRUE(FileExists(package / "FltInfo.json"));
  EXPECT_TRUE(FileExists(package / "Layout.json"));
  EXPECT_NE(ReadFile(package / "FltInfo.json").find("tRELO Layout prototype"), std::string::npos);
  // Where the recordings go is in the per-user registry; the provisional user is not
  // stored as logged in (a watchdog restart would log it in).
  layout::SerialWriter::FlushAll();
  auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetDword(layout::kValueLoginUser).value_or(99), 0u);
  EXPECT_EQ(key->GetString(layout::kValueRecordingPath).value_or(""), env_.Storage());
  EXPECT_EQ(key->GetDword(layout::kValueAutoLoginUser).value_or(99), 0u) << "an automatic login is used once";
}

TEST_F(LayoutComponentTest, QueryInfoAnswersItsDescriptionAndUnknownIdsAreNotImplemented) {
  HRESULT init = -1;
  auto base = MakeInitialised(&init);
  ASSERT_EQ(init, S_OK);
  const ComponentInfoQuery query = QueryInfo(base.get());
  ASSERT_NE(query.info, nullptr);
  EXPECT_EQ(query.length, sizeof(ComponentInfo));
  const ComponentInfo& info = *query.info;
  EXPECT_EQ(info.clsid, CLSID_LayoutComponent);
  EXPECT_EQ(Narrow(info.name, 64), "{D17F3F7C-F6E5-468C-BA22-02F508CC699D}");
  EXPECT_EQ(Narrow(info.version_text, 32), "0.6.2.1");
  EXPECT_EQ(info.version[0], 0);
  EXPECT_EQ(info.version[1], 6);
  EXPECT_EQ(info.version[2], 2);
  EXPECT_EQ(info.version[3], 1);
  EXPECT_EQ(Narrow(info.description, 130), "tRELO Layout prototype");
  EXPECT_EQ(info.support_listener, 0);
  EXPECT_EQ(info.support_async_transaction, 0);
  EXPECT_EQ(info.support_config_dialogbox, 0);
  ASSERT_EQ(info.provided_count, 1);
  EXPECT_EQ(Narrow(info.provided[0].id.id, 128), "trelo.layout...1");
  EXPECT_EQ(Narrow(info.provided[0].description, 256), "This is a basic layout prototype");
  EXPECT_EQ(info.consumed_count, 0);

  struct Case {
    bool send3;
    uint64_t id;
  } unknown[] = {{false, 0x1005}, {false, 0x1004}, {false, 0x2004}, {false, kMsgQueryInfo}, {true, 0x8002},
                 {true, 0x100008001ull}, {false, 0x3000}, {false, 0xB800}, {true, kMsgLayoutShow}};
  for (const Case& c : unknown) {
    const HRESULT r = c.send3 ? base->Send3(nullptr, c.id, 0, 0, 0) : base->Send(nullptr, c.id, 0, 0, 0, 0);
    EXPECT_EQ(r, E_NOTIMPL) << std::hex << c.id << (c.send3 ? " (Send3)" : " (Send)");
  }
  EXPECT_EQ(base->Reserved6(0, 0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(base->Reserved7(0, 0, 0, 0), E_NOTIMPL);
  // Before the first show there is no main window to resize.
  uint16_t edges[4] = {0, 0, 800, 600};
  EXPECT_EQ(base->Send(nullptr, kMsgHostResize, reinterpret_cast<MsgParam>(edges), 0, 0, 0), S_OK);
  ComPtr<IUnknown> dispatch;
  EXPECT_EQ(base->QueryInterface(IID_IBase, dispatch.put_void()), S_OK);
}

// What this thread has read through read(2) and its kin, by the kernel's own count.
uint64_t ThreadReadBytes() {
  const std::string io = ReadFile("/proc/thread-self/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A busy disk holds a read for seconds: the component's description is read off the GUI thread,
// and what it says still answers the query. A description padded beyond anything else the start
// reads shows where it was read.
TEST_F(LayoutComponentTest, TheDescriptionIsReadOffTheGuiThreadAndAnswersTheQuery) {
  { HRESULT first = -1; MakeInitialised(&first); ASSERT_EQ(first, S_OK) << "the package was not unpacked"; }
  const fs::path file = fs::path(env_.Home()) / "{D17F3F7C-F6E5-468C-BA22-02F508CC699D}" / "0.6.2.1" / "FltInfo.json";
  std::string text = ReadFile(file);
  const size_t at = text.find("tRELO Layout prototype");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 22, "Read beside the window");
  constexpr size_t kPadding = 16u << 20;
  text.append(kPadding, ' ');
  testsupport::WriteFile(file, text);

  const uint64_t before = ThreadReadBytes();
  HRESULT init = -1;
  auto base = MakeInitialised(&init);
  const uint64_t read = ThreadReadBytes() - before;
  ASSERT_EQ(init, S_OK);
  EXPECT_LT(read, kPadding) << "the GUI thread read the description itself";
  const ComponentInfoQuery query = QueryInfo(base.get());
  ASSERT_NE(query.info, nullptr);
  EXPECT_EQ(Narrow(query.info->description, 130), "Read beside the window");

  // A description that is not JSON still fails the start as before.
  base.reset();
  testsupport::WriteFile(file, "{ not json");
  MakeInitialised(&init);
  EXPECT_EQ(init, static_cast<HRESULT>(ERROR_APP_INIT_FAILURE));
}

TEST_F(LayoutComponentTest, ADeviceInfoEventReachesAHubListenerWithThePayloadAtItsOffsets) {
  auto base = MakeInitialised();
  ASSERT_TRUE(base->Events().IsRegistered());
  Listener listener(EventClassMask(kXEvtDeviceInfo) | EventClassMask(kXEvtUserFirst));
  ASSERT_NE(listener.ListenerId(), 0);

  const int64_t serial = base->Events().PostDeviceInfo(0x1234ABCD, u"10.1.2.3", 8080, u"Front door", u"GM-1080",
                                              u"Corvane", 0);
  EXPECT_GT(serial, 0);
  Listener::Seen seen;
  ASSERT_TRUE(listener.WaitFor(kXEvtDeviceInfo, &seen));
  const uint8_t* p = seen.payload.data();
  int32_t key, port;
  std::memcpy(&key, p + 0, 4);
  std::memcpy(&port, p + 260, 4);
  EXPECT_EQ(static_cast<uint32_t>(key), 0x1234ABCDu);
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(p + 4), 128), "10.1.2.3");
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(p + 264), 128), "Front door");
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(p + 520), 128), "GM-1080");
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(p + 776), 64), "Corvane");

  // Selecting the audible channel is told as user event 0xB806 {3, channel at 8}.
  EXPECT_EQ(base->Live().SelectAudioChannel(7), 1);
  ASSERT_TRUE(listener.WaitFor(kXEvtAudioChannelSelected, &seen));
  int32_t kind, channel;
  std::memcpy(&kind, seen.payload.data(), 4);
  std::memcpy(&channel, seen.payload.data() + 8, 4);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(channel, 7);
  EXPECT_EQ(base->Live().AudibleChannel(), 7);
  EXPECT_EQ(base->Live().ReleaseAudioChannel(), 7);
  ASSERT_TRUE(listener.WaitFor(kXEvtAudioChannelReleased, &seen));
  std::memcpy(&channel, seen.payload.data() + 8, 4);
  EXPECT_EQ(channel, 0);
  // The build registers the audio player: it answers the component's command.
  EXPECT_EQ(base->Live().SendAudioPlayerCommand(3), 0);
}

TEST_F(LayoutComponentTest, WithoutAHubPostsAnswer4054) {
  auto base = com::MakeObject<CBase>();  // not initialised: never connected
  EXPECT_EQ(base->Events().PostDeviceInfo(1, u"a", 1, u"", u"", u"", 0), CBase::kErrNoComponent);
  EXPECT_EQ(base->Events().PostWebServerPortChanged(1, nullptr, 0), CBase::kErrNoComponent);
}

TEST_F(LayoutComponentTest, SetWebServerPortMovesTheCameraEventListener) {
  auto base = MakeLoggedIn();
  ASSERT_EQ(base->Settings().WaitWebServerStart(), S_OK) << "the camera event listener did not start";
  const int first = env_.WebPort();
  EXPECT_NE(Curl(first), "000") << "the listener does not answer on its port";
  Listener listener(EventClassMask(kXEvtWebServerPortChanged));

  EXPECT_EQ(base->Settings().SetWebServerPort(first).result, 1) << "the same port while it runs changes nothing";
  const int second = testsupport::FreeLoopbackPort();
  EXPECT_EQ(base->Settings().SetWebServerPort(second).result, S_OK);
  EXPECT_EQ(Curl(first), "000") << "the old port still answers";
  EXPECT_NE(Curl(second), "000") << "the new port does not answer";
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name='WebServerPort';"), std::to_string(second) + "\n");
  Listener::Seen seen;
  ASSERT_TRUE(listener.WaitFor(kXEvtWebServerPortChanged, &seen));
  int32_t port;
  std::memcpy(&port, seen.payload.data(), 4);
  EXPECT_EQ(port, second);
  EXPECT_TRUE(boxTexts_.empty());

  // A port that is taken: the failure is to be told (the storage opens no box itself), the
  // listener and the setting stay on the old port, and the same port is tried again later.
  int taken = 0;
  {
    testsupport::ListeningPort held;
    taken = held.port();
    ASSERT_NE(taken, 0);
    const layout::Outcome refused = base->Settings().SetWebServerPort(taken);
    EXPECT_NE(refused.result, S_OK);
    EXPECT_EQ(refused.message, txt::kWebServerFailed);
    EXPECT_TRUE(boxTexts_.empty());
    EXPECT_NE(Curl(second), "000") << "the old port no longer answers after a failed move";
    EXPECT_EQ(env_.Sql("select Value from SysEnv where Name='WebServerPort';"), std::to_string(second) + "\n");
  }
  EXPECT_EQ(base->Settings().SetWebServerPort(taken).result, S_OK) << "a failed start is retried on the same port";
}

// The System page may move the listener before the start's own result is back: the move waits
// for that start, so the listener ends up on the new port alone and the start's result is not
// taken twice.
TEST_F(LayoutComponentTest, APortMoveWhileTheStartIsUnderWayComesAfterIt) {
  auto base = MakeLoggedIn();
  ASSERT_EQ(base->Settings().WebServerStartResult(), layout::SettingsStorage::kWebServerStarting)
      << "the start waited for the listener";
  const int first = env_.WebPort();
  const int second = testsupport::FreeLoopbackPort();
  EXPECT_EQ(base->Settings().SetWebServerPort(second).result, S_OK);
  EXPECT_EQ(base->Settings().WebServerStartResult(), S_OK);
  EXPECT_EQ(Curl(first), "000") << "the start's listener still answers";
  EXPECT_NE(Curl(second), "000") << "the moved listener does not answer";
  Pump(200);  // the start's own message to the GUI thread, if still queued, changes nothing
  EXPECT_EQ(base->Settings().WebServerStartResult(), S_OK);
  EXPECT_NE(Curl(second), "000");
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name='WebServerPort';"), std::to_string(second) + "\n");
}

// The port another program holds at the start: no box stops the start, the failure stays in
// a notice and the operation log, the wait notice goes with the first show as ever, and a free
// port chosen later starts the listener.
TEST_F(LayoutComponentTest, AWebServerPortTakenAtTheStartHoldsNothingUp) {
  testsupport::ListeningPort held;
  ASSERT_NE(held.port(), 0);
  env_.Sql("update SysEnv set Value = " + std::to_string(held.port()) + " where Name = 'WebServerPort';");
  HRESULT init = -1;
  auto base = MakeInitialised(&init);
  EXPECT_EQ(init, S_OK);
  // The listener's many threads wait until the login window has painted.
  EXPECT_EQ(base->Settings().WebServerStartResult(), E_FAIL) << "the listener started before the login";
  HRESULT atLogin = S_OK;
  layout::SetLoginRunner([&](const layout::Services&, QWidget*) {
    atLogin = base->Settings().WebServerStartResult();
    return IDOK;
  });
  ASSERT_EQ(base->ShowMainWindow(1), S_OK);
  layout::SetLoginRunner({});
  EXPECT_EQ(atLogin, E_FAIL) << "the listener started before the login";
  // The start did not wait for the listener; its failure comes back through the GUI thread's queue.
  EXPECT_EQ(base->Settings().WebServerStartResult(), layout::SettingsStorage::kWebServerStarting);
  EXPECT_TRUE(PumpUntil([&] { return base->Shell().IsFloatingMessageShown(layout::kWebServerNoticeKey) == 1; }, 30000))
      << "the failure is not told";
  EXPECT_NE(base->Settings().WebServerStartResult(), S_OK);
  EXPECT_TRUE(boxTexts_.empty()) << "a box held the start: " << (boxTexts_.empty() ? "" : boxTexts_[0]);
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent = '@30003';"), "1\n");
  EXPECT_TRUE(PumpUntil([&] { return base->Shell().IsFloatingMessageShown(CStartupNotice::kKey) == 0; }, 10000))
      << "the wait notice stays";
  EXPECT_EQ(base->Shell().IsFloatingMessageShown(layout::kWebServerNoticeKey), 1) << "the failure went with the wait notice";
  EXPECT_TRUE(boxTexts_.empty());
  EXPECT_EQ(exits_, 0);

  const int free = testsupport::FreeLoopbackPort();
  EXPECT_EQ(base->Settings().SetWebServerPort(free).result, S_OK);
  EXPECT_NE(Curl(free), "000") << "the listener does not answer on the new port";
}

TEST_F(LayoutComponentTest, TheProvisionalLoginWritesNoLoginRow) {
  auto base = MakeInitialised();
  EXPECT_EQ(base->Shell().CurrentUser().iInd, 1);
  EXPECT_EQ(Narrow(base->Shell().CurrentUser().sName, 128), "admin");
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent='@5149';"), "0\n");
  // Until the main window shows, the operator is told to wait; then the notice goes.
  EXPECT_EQ(base->Shell().IsFloatingMessageShown(CStartupNotice::kKey), 1) << "no \"Please wait a moment...\"";
  EXPECT_GE(base->Shell().StartupNotice().ShownId(), 0);
  layout::SetLoginRunner([](const layout::Services&, QWidget*) { return IDOK; });
  ASSERT_EQ(base->ShowMainWindow(1), S_OK);
  layout::SetLoginRunner({});
  // It slides away, then it is gone.
  EXPECT_TRUE(PumpUntil([&] { return base->Shell().IsFloatingMessageShown(CStartupNotice::kKey) == 0; }, 10000))
      << "the notice stays over the main window";
}

TEST_F(LayoutComponentTest, UnloadEndsTheProgramOnceAndLeavesItsStateBehind) {
  // The operator logs in (the login dialog's part), so the end has someone to log out.
  layout::SetLoginRunner([](const layout::Services&, QWidget*) { return IDOK; });
  auto base = MakeInitialised();
  ASSERT_EQ(base->ShowMainWindow(1), S_OK);
  layout::SetLoginRunner({});
  base->Settings().Pages().SetPageIndex(4, 3);
  EXPECT_EQ(base->Send(nullptr, kMsgUnload, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(exits_.load(), 1000) << "the process end was not reached with code 0";
  exits_ = 0;
  EXPECT_EQ(base->Send(nullptr, kMsgUnload, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(exits_.load(), 0) << "a second unload must do nothing";

  EXPECT_NE(env_.Sql("select Value from SysEnv where Name='ViewLayoutPageIndex';")
                .find("{\"LayoutId\":4, \"PageIndex\":3}"),
            std::string::npos);
  EXPECT_EQ(env_.Sql("select iTypeID, sEvent, sIp, sUser, sApp from Log where sEvent='@5168';"),
            "1000|@5168|@5150|admin|Trelo Lite\n");
  auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
  EXPECT_EQ(key->GetDword(layout::kValueLoginUser).value_or(99), 0u);
}

TEST_F(LayoutComponentTest, TheEndWaitsForTheQueuedWritesOfASlowDisk) {
  layout::SetLoginRunner([](const layout::Services&, QWidget*) { return IDOK; });
  auto base = MakeInitialised();
  ASSERT_EQ(base->ShowMainWindow(1), S_OK);
  layout::SetLoginRunner({});
  // What the process leaves behind, read the moment it would end (not through the program).
  static std::string atEnd;
  atEnd.clear();
  const std::string db = env_.Db();
  layout::Shell::SetProcessExit([db](int) {
    atEnd = layout_test::Sqlite3(db, "select count(*) from Log where sEvent like '%#8123';") + "|" +
            std::to_string(reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey)
                               ->GetDword(layout::kValueLoginUser)
                               .value_or(99));
  });
  // A disk that takes its time: the row and the registry value queue behind a slow write.
  base->Writes().Post([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
  EXPECT_EQ(base->OperationLog().LogWebServerPort(8123), S_OK);
  EXPECT_EQ(base->Send(nullptr, kMsgUnload, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(atEnd, "1\n|0") << "the log row, then the login value cleared by the end";
  EXPECT_EQ(base->Writes().Pending(), 0u);
}

TEST_F(LayoutComponentTest, UserDefinedEventsBecomeNoticesFromATimer) {
  auto base = MakeInitialised();
  CxeUserDefEvtMgr& events = base->Shell().UserDefinedEvents();
  // The start-up notice of the stand-in login may stand already: count what the events add.
  const size_t before = base->Shell().FloatingMessages().QueuedCount();
  auto body = [](int32_t kind, const char16_t* command, int32_t stringId) {
    UserEventBody b{};
    b.kind = kind;
    text::CopyToField(b.u.command, std::u16string_view(command));
    b.at144.stringId = stringId;
    return b;
  };
  const UserEventBody show = body(11, u"SHOW_RC_MSG", 10046);
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, nullptr), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(events.OnUserEvent(kXEvtUserFirst, &show), E_FAIL);
  const UserEventBody wrongKind = body(10, u"show_rc_msg", 10046);
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &wrongKind), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));
  const UserEventBody unknown = body(11, u"reboot", 10046);
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &unknown), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));

  // Twice within the timer's 500 ms: the same timer restarts and one notice shows.
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &show), S_OK);
  Pump(200);
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &show), S_OK);
  Pump(300);
  EXPECT_EQ(base->Shell().FloatingMessages().QueuedCount(), before + 0u) << "shown before its timer";
  EXPECT_TRUE(PumpUntil([&] { return base->Shell().FloatingMessages().QueuedCount() == before + 1; }, 2000));
  Pump(700);
  EXPECT_EQ(base->Shell().FloatingMessages().QueuedCount(), before + 1u);

  // While the stop-playback notice is shown, its command starts nothing.
  ASSERT_GT(base->Shell().ShowFloatingMessage(u"Trelo", 10046, 1, -1, layout::kStopPlaybackNoticeKey, true), 0);
  const UserEventBody stop = body(11, u"show_rc_msg_stopplayback", 10046);
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &stop), S_OK);
  Pump(400);
  EXPECT_EQ(base->Shell().FloatingMessages().QueuedCount(), before + 2u);
  events.CloseStopPlaybackNotice();
  EXPECT_TRUE(PumpUntil([&] { return !base->Shell().IsFloatingMessageShown(layout::kStopPlaybackNoticeKey); }, 2000));
  // Without a visible playback window the notice is not shown at all.
  EXPECT_EQ(events.OnUserEvent(kXEvtUserLast, &stop), S_OK);
  Pump(400);
  EXPECT_FALSE(base->Shell().IsFloatingMessageShown(layout::kStopPlaybackNoticeKey));
}

// ---------------------------------------------------------------- the watchdog

class WatchdogTest : public LayoutComponentTest {
 protected:
  void SetUp() override {
    LayoutComponentTest::SetUp();
    fs::copy_file(std::string(std::getenv("TRELO_TESTS_DIR")) + "/layout_fake_mtrelo", program_ / "mtrelo");
    programDirEnv_.emplace("TRELO_PROGRAM_DIR", program_.path());
    previousMode_ = SetErrorMode(SEM_NOGPFAULTERRORBOX);
  }
  void TearDown() override {
    // A watchdog a failed check left behind would hold the test's output open.
    auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
    const uint32_t left = key ? key->GetDword(layout::kValueRestarter).value_or(0) : 0;
    if (left != 0 && HelperProcessLauncher::IsWatchdogProcess(static_cast<pid_t>(left)))
      ipc::Stop(static_cast<pid_t>(left), 1000);
    SetErrorMode(previousMode_);
    programDirEnv_.reset();
  }
  testsupport::TempDir program_;
  std::optional<testsupport::ScopedEnv> programDirEnv_;
  UINT previousMode_ = 0;
};

TEST_F(WatchdogTest, StartsWithItsJsonArgumentAtNiceFiveAndIsGoneAfterStop) {
  auto base = MakeInitialised();
  const pid_t pid = base->Watchdog().ProcessId();
  ASSERT_GT(pid, 0) << "the watchdog was not started";
  ASSERT_TRUE(PumpUntil([&] { return FileExists(program_ / "mtrelo.arg"); }, 5000));

  const auto ps = RunProcess({"ps", "-o", "nice=,args=", "-p", std::to_string(pid)});
  EXPECT_EQ(ps.exit_code, 0);
  EXPECT_NE(ps.out.find(" 5 "), std::string::npos) << ps.out;
  EXPECT_NE(ps.out.find("\"RKeyUser_Root\""), std::string::npos) << ps.out;

  // The argument is one JSON object that Python reads with the Part's keys.
  const auto py = RunProcess(
      {testsupport::kPython, "-c",
       "import json,sys; v=json.loads(open(sys.argv[1]).read()); "
       "print(v['Hwnd'], v['WndName'], v['ExePath'], v['RKeyUser_Root'], "
       "v['RKeyUser_CurUserId'], v['RKeyUser_AutoLoginUserId'], v['RKeyUser_RecordingPath'], v['Pid'])",
       program_ / "mtrelo.arg"});
  ASSERT_EQ(py.exit_code, 0) << ReadFile(program_ / "mtrelo.arg");
  EXPECT_EQ(py.out, std::to_string(env_.HostValue()) + " Trelo Lite " + program_.path() +
                        "/trelo SOFTWARE\\Corvane\\Trelo\\Trelo-Lite LoginUserDbIndex AutoLoginUserDbIndex "
                        "RecordingPath " + std::to_string(getpid()) + "\n");
  base->Writes().Flush();  // the id goes through the serial writer
  auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
  EXPECT_EQ(key->GetDword(layout::kValueRestarter).value_or(0), static_cast<uint32_t>(pid));

  base->Watchdog().Stop();
  EXPECT_FALSE(ipc::IsAlive(pid));
  EXPECT_NE(RunProcess({"ps", "-p", std::to_string(pid)}).exit_code, 0);
  EXPECT_EQ(key->GetDword(layout::kValueRestarter).value_or(99), 0u);
}

TEST_F(WatchdogTest, AWatchdogOfAnEarlierStartIsAdoptedAndAStaleIdIsLeftAlone) {
  // A live watchdog recorded by the start before: adopted, no second one.
  const std::string program = program_ / "mtrelo";
  DWORD err = 0;
  const pid_t earlier = ipc::Spawn(program, {"{}"}, 0, &err);
  ASSERT_GT(earlier, 0);
  auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
  key->SetDword(layout::kValueRestarter, static_cast<uint32_t>(earlier));
  {
    HelperProcessLauncher launcher;
    ASSERT_EQ(launcher.Start({1, u"T", program_.path()}), S_OK);
    EXPECT_EQ(launcher.ProcessId(), earlier);
    launcher.Stop();
    EXPECT_FALSE(ipc::IsAlive(earlier));
  }
  // A recorded id that names another program: a new watchdog, the stranger untouched.
  const pid_t stranger = ipc::Spawn("/bin/sleep", {"30"}, 0, &err);
  ASSERT_GT(stranger, 0);
  key->SetDword(layout::kValueRestarter, static_cast<uint32_t>(stranger));
  HelperProcessLauncher launcher;
  ASSERT_EQ(launcher.Start({1, u"T", program_.path()}), S_OK);
  EXPECT_NE(launcher.ProcessId(), stranger);
  launcher.Stop();
  EXPECT_TRUE(ipc::IsAlive(stranger));
  ipc::Stop(stranger, 1000);
  // No program: E_FAIL, and the value is left as it was.
  testsupport::TempDir empty;
  key->SetDword(layout::kValueRestarter, 0);
  HelperProcessLauncher missing;
  EXPECT_EQ(missing.Start({1, u"T", empty.path()}), E_FAIL);
  EXPECT_EQ(key->GetDword(layout::kValueRestarter).value_or(99), 0u);
}

// The id is handed to the serial writer: a writer still busy holds the value back, not the start.
TEST_F(WatchdogTest, TheProcessIdGoesThroughTheSerialWriter) {
  auto restarter = [] {
    auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
    return key ? key->GetDword(layout::kValueRestarter).value_or(99) : 99u;
  };
  reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey)->SetDword(layout::kValueRestarter, 0);
  layout::SerialWriter writes;
  std::promise<void> let;
  std::shared_future<void> held = let.get_future().share();
  writes.Post([held] { held.wait(); });
  HelperProcessLauncher launcher(&writes);
  ASSERT_EQ(launcher.Start({1, u"T", program_.path()}), S_OK);
  ASSERT_GT(launcher.ProcessId(), 0);
  EXPECT_EQ(restarter(), 0u) << "the id was written on the starting thread";
  let.set_value();
  writes.Flush();
  EXPECT_EQ(restarter(), static_cast<uint32_t>(launcher.ProcessId()));
  const pid_t pid = launcher.ProcessId();
  launcher.Stop();  // the value first, then the process
  EXPECT_EQ(restarter(), 0u);
  EXPECT_FALSE(ipc::IsAlive(pid));
}

// ---------------------------------------------------------------- monitors and sound states

TEST_F(LayoutComponentTest, EachWindowGetsTheRectangleOfItsMonitorOrThePrimaryWorkArea) {
  // The seed puts the e-map (301) on monitor 1; the offscreen platform has one screen.
  env_.Sql("insert into MultiMonitor (iApp, sAppName, iIndMonitor, iKind) values (302, 'Pop-up', 3, 1);"
           "insert into MultiMonitor (iApp, sAppName, iIndMonitor, iKind) values (303, 'Zero', 0, NULL);");
  auto base = com::MakeObject<CBase>();
  CMonitorMgr& m = base->Shell().Monitors();
  ASSERT_EQ(m.GetMonitorCount(), QGuiApplication::screens().size());
  ASSERT_EQ(m.GetMonitorCount(), 1);
  EXPECT_EQ(m.GetMonitorAt(1), nullptr);
  const QRect screen = QGuiApplication::screens().front()->geometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  auto asQRect = [](const RECT* r) { return QRect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1)); };

  ASSERT_EQ(m.GetMultiMonitorRowCount(), 3);
  EXPECT_EQ(m.GetMultiMonitorRowAt(3), nullptr);
  const MultiMonitorRow* emap = m.FindRowByApplication(301);
  ASSERT_NE(emap, nullptr);
  EXPECT_EQ(Narrow(emap->name, 128), "E-Map");
  EXPECT_TRUE(emap->primary);
  EXPECT_EQ(m.FindMultiMonitorRow(emap->iInd), emap);
  const MultiMonitorRow* zero = m.FindRowByApplication(303);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->kind, -1) << "a NULL column reads as -1";
  EXPECT_FALSE(zero->primary);

  struct Case {
    int32_t application;
    QRect expected;
  } cases[] = {{301, screen}, {302, work}, {303, work}, {999, work}};
  for (const Case& c : cases) EXPECT_EQ(asQRect(m.GetWindowRectFor(c.application)), c.expected) << c.application;
}

TEST_F(LayoutComponentTest, SoundStatesComeFromTheSettingAndGoBackToIt) {
  auto base = com::MakeObject<CBase>();
  ChannelStateMap& states = base->Settings().ChannelStates();
  // The seed's 35 '3's, read with the live-channel limit.
  EXPECT_EQ(states.Count(), 33);
  EXPECT_EQ(states.GetState(1), 3);
  EXPECT_EQ(states.GetState(34), 3);
  EXPECT_EQ(states.GetState(35), 0);

  struct Case {
    int32_t channel, state;
    int32_t result, after;
  } cases[] = {{5, 1, 1, 1}, {6, 2, 1, 2}, {7, 3, 1, 0}, {8, 0, 1, 0}, {63, 2, 1, 2}, {0, 1, 0, 0}, {64, 1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(states.SetState(c.channel, c.state), c.result) << c.channel;
    EXPECT_EQ(states.GetState(c.channel), c.after) << c.channel;
  }
  EXPECT_EQ(states.Save(), 1);
  const std::string saved = env_.Sql("select Value from SysEnv where Name='PlaySndState';");
  EXPECT_EQ(saved, "3333312003333333333333333333333333300000000000000000000000000002\n");

  // A longer count is cut to 64; characters that are no state read as "no button".
  states.Load(100, u"0123x9");
  EXPECT_EQ(states.Count(), 64);
  const int32_t expected[] = {0, 1, 2, 3, 0, 0};
  for (int32_t ch = 1; ch < 6; ++ch) EXPECT_EQ(states.GetState(ch), expected[ch]) << ch;
}

// ---------------------------------------------------------------- restarts and the index conversion

// A program folder of the test's own: the real converter, and the watchdog's stand-in as
// the launcher (it writes its argument and id and waits, so nothing is restarted).
class RestartTest : public LayoutComponentTest {
 protected:
  void SetUp() override {
    LayoutComponentTest::SetUp();
    const std::string bin = std::getenv("TRELO_BIN_DIR");
    fs::create_symlink(bin + "/TreloDbConverter", program_ / "TreloDbConverter");
    fs::copy_file(std::string(std::getenv("TRELO_TESTS_DIR")) + "/layout_fake_mtrelo", program_ / "TreloLauncher");
    programDirEnv_.emplace("TRELO_PROGRAM_DIR", program_.path());
  }
  void TearDown() override {
    if (const pid_t launcher = LauncherPid(); launcher > 0) ipc::Stop(launcher, 1000);
    programDirEnv_.reset();
    layout::SetLoginRunner({});
    layout::SetNoticeRunner({});
  }
  pid_t LauncherPid() const {
    const std::string text = FileExists(program_ / "TreloLauncher.pid") ? ReadFile(program_ / "TreloLauncher.pid") : "";
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  }
  // The launcher's argument as Python reads it: "exe elapse waitPid".
  std::string LauncherArgument() const {
    const auto py = RunProcess({testsupport::kPython, "-c",
                                "import json,sys; v=json.loads(open(sys.argv[1]).read()); "
                                "print(v['exe'], v['elapse'], v['waitPid'])",
                                program_ / "TreloLauncher.arg"});
    return py.exit_code == 0 ? py.out : "unreadable: " + ReadFile(program_ / "TreloLauncher.arg");
  }
  uint32_t Value(const char* name) const {
    layout::SerialWriter::FlushAll();
    auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
    return key ? key->GetDword(name).value_or(99) : 99;
  }
  testsupport::TempDir program_;
  std::optional<testsupport::ScopedEnv> programDirEnv_;
};

TEST_F(RestartTest, AFinishedConversionIsMergedBeforeTheSettingsDatabaseOpens) {
  const std::string rec = env_.Storage();
  layout_test::Sqlite3(rec + "/masterConverted.db",
                       "CREATE TABLE binsgroupinfo (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time INTEGER, "
                       "end_time INTEGER); INSERT INTO binsgroupinfo (start_time, end_time) VALUES (5, 6);");
  auto base = MakeInitialised();
  EXPECT_EQ(base->Conversion().LastAction(), DbConvert::CDbConvertMgr::Action::Merged);
  EXPECT_FALSE(FileExists(rec + "/masterConverted.db"));
  EXPECT_EQ(layout_test::Sqlite3(rec + "/master2.db", "select start_time, end_time from binsgroupinfo;"), "5|6\n");
  EXPECT_EQ(exits_.load(), 0) << "a merge needs no restart";
}

TEST_F(RestartTest, AConvertedIndexRestartsTheProgramThroughTheLauncher) {
  // An old index of one bin and one clip: the real converter converts it and answers.
  const std::string rec = env_.Storage();
  layout_test::Sqlite3(rec + "/master.db",
                       "CREATE TABLE bins (id integer primary key autoincrement, channel_id integer, time_slot "
                       "integer, max_duration integer, write_lock integer DEFAULT 0, read_lock integer DEFAULT 0);"
                       "CREATE TABLE clips (bid integer not null, id integer primary key autoincrement, length "
                       "integer, creation_time integer, end_time integer);"
                       "CREATE TABLE clipsextrainfo (bid integer not null, cid integer not null, info integer);"
                       "INSERT INTO bins VALUES (1, 1, 1600000000000000, 3600000000, 0, 0);"
                       "INSERT INTO clips VALUES (1, 1, 1000, 1600000000000000, 1600000060000000);");
  testsupport::WriteFile(rec + "/0000000000000001.clp", "clip 1");
  auto base = MakeInitialised();
  EXPECT_EQ(base->Conversion().LastAction(), DbConvert::CDbConvertMgr::Action::Launched);
  // The answer comes on the listener's thread; the restart runs on this one.
  ASSERT_TRUE(PumpUntil([] { return exits_.load() != 0; }, 60000)) << "no restart after the conversion";
  EXPECT_EQ(exits_.load(), 1000);
  EXPECT_TRUE(FileExists(rec + "/masterConverted.db"));
  ASSERT_TRUE(PumpUntil([&] { return FileExists(program_ / "TreloLauncher.arg"); }, 5000));
  EXPECT_EQ(LauncherArgument(), program_.path() + "/trelo 3000 " + std::to_string(getpid()) + "\n");
  // Only the provisional login was there: it was never stored, and is not carried over.
  EXPECT_EQ(Value(layout::kValueLoginUser), 0u);
  EXPECT_EQ(Value(layout::kValueAutoLoginUser), 0u);
  EXPECT_FALSE(storage::autologin::Consume(1));
}

TEST_F(RestartTest, ARestartKeepsTheOperatorWhoLoggedInOnceAndClearsOnRequest) {
  struct Case {
    const char* what;
    bool loggedIn;         // the login dialog ran
    int32_t clearLogin;
    const char16_t* program;
    int32_t delayMs;
    std::string exe;
    int elapse;
    uint32_t autoLogin, lastLogin;
    bool token;
  } cases[] = {
      {"logged in, login kept", true, 0, nullptr, 0, program_ / "trelo", 3000, 2, 2, true},
      {"logged in, login cleared", true, 1, u"/opt/other/trelo", 1500, "/opt/other/trelo", 1500, 0, 0, false},
      {"provisional login kept", false, 0, nullptr, -5, program_ / "trelo", 3000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(program_ / "TreloLauncher.arg");
    layout::SetLoginRunner(c.loggedIn ? layout::LoginRunner([](const layout::Services& b, QWidget*) {
      UserRecord u{};
      u.iInd = 2;
      text::CopyToField(u.sName, std::u16string_view(u"operator"));
      b.shell->SetCurrentUser(u);
      return IDOK;
    })
                                      : layout::LoginRunner());
    int notices = 0;
    layout::SetNoticeRunner([&](const layout::Services&, QWidget*, int32_t picture) { notices += picture == 425; });
    exits_ = 0;
    auto base = MakeInitialised();
    if (c.loggedIn) {
      ASSERT_EQ(base->ShowMainWindow(1), S_OK);
    }

    const pid_t launcher = base->Shell().RestartThroughLauncher(c.program, c.delayMs, c.clearLogin);
    ASSERT_GT(launcher, 0);
    EXPECT_EQ(exits_.load(), 1000);
    EXPECT_EQ(notices, 1);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(program_ / "TreloLauncher.arg"); }, 5000));
    EXPECT_EQ(LauncherArgument(), c.exe + " " + std::to_string(c.elapse) + " " + std::to_string(getpid()) + "\n");
    EXPECT_EQ(Value(layout::kValueAutoLoginUser), c.autoLogin);
    EXPECT_EQ(Value(layout::kValueLoginUser), c.lastLogin);
    EXPECT_EQ(storage::autologin::Consume(2), c.token);
    ipc::Stop(launcher, 1000);
  }
  // Without a launcher nothing happens: no end, the program goes on.
  layout::SetNoticeRunner({});
  fs::remove(program_ / "TreloLauncher");
  fs::remove(program_ / "TreloLauncher.pid");
  exits_ = 0;
  auto base = MakeInitialised();
  EXPECT_EQ(base->Shell().RestartThroughLauncher(nullptr, 0, 0), -1);
  EXPECT_EQ(exits_.load(), 0);
}

}  // namespace
