// The app server through its own messages, with curl and python3-websockets as the
// real clients and a handler component of the tests registered in a root of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "appserver/AppServerApi.h"
#include "appserver/AppServerManager.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

using testsupport::FreeLoopbackPort;
using testsupport::RunProcess;

namespace {

constexpr const char16_t* kTestHandlers = u"{5B0E35A1-7C4D-4E59-9A61-2F8C3D1E0B77}";

struct Reply {
  std::string code;
  std::string body;
};

// curl's answer: body, then the status code on a line of its own.
Reply Curl(const std::vector<std::string>& extra, const std::string& url) {
  std::vector<std::string> argv = {"curl", "-s", "--max-time", "30", "-w", "\n%{http_code}"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(url);
  auto r = RunProcess(argv);
  auto nl = r.out.rfind('\n');
  if (nl == std::string::npos) return {r.out, ""};
  return {r.out.substr(nl + 1), r.out.substr(0, nl)};
}

class AppServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = RunProcess({REGSVR_PATH, "--root", root_.path(), APPSERVER_PATH, HANDLERS_PATH});
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(CoCreateInstance(CLSID_AppServerManager, nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter,
                               reinterpret_cast<void**>(&server_)),
              S_OK);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Send(nullptr, kMsgStopAll, 0, 0, 0, 0), 0);
      server_->Release();
    }
  }

  static ServerConfig Config(int port, const char16_t* handlers = kTestHandlers, bool webSocket = false) {
    ServerConfig cfg{};
    text::CopyToField(cfg.httpPorts, 64, text::Utf8ToUtf16(std::to_string(port)));
    text::CopyToField(cfg.handlerClsids, 260, std::u16string_view(handlers));
    cfg.webSocket = webSocket ? 1 : 0;
    return cfg;
  }
  HRESULT Start(const ServerConfig& cfg, int64_t* id) {
    *id = -1;
    return server_->Send(nullptr, kMsgStartServer, 0, 0, reinterpret_cast<MsgParam>(&cfg),
                         reinterpret_cast<MsgParam>(id));
  }
  HRESULT Stop(int32_t id) { return server_->Send(nullptr, kMsgStopServer, reinterpret_cast<MsgParam>(&id), 0, 0, 0); }

  reg::ScopedTempRoot root_;
  IkaFilter* server_ = nullptr;
};

TEST_F(AppServerTest, ServesOnlyItsHandlersWithTheRequestRecord) {
  const int port = FreeLoopbackPort();
  int64_t id = 0;
  ASSERT_EQ(Start(Config(port), &id), 0);
  EXPECT_EQ(id, 1000);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  auto r = Curl({}, base + "/echo?Channel=1&MD=1");
  EXPECT_EQ(r.code, "200");
  EXPECT_EQ(r.body, "method=GET port=" + std::to_string(port) + " host=127.0.0.1:" + std::to_string(port) +
                        " uri=/echo length=14 content=Channel=1&MD=1");
  r = Curl({}, base + "/echo");
  EXPECT_EQ(r.body.substr(r.body.find("length=")), "length=0 content=");
  r = Curl({"-H", "Host:"}, base + "/echo");
  EXPECT_NE(r.body.find("port=0 host= "), std::string::npos) << r.body;
  r = Curl({"-H", "Host: camhost"}, base + "/echo");
  EXPECT_NE(r.body.find("port=80 host=camhost "), std::string::npos) << r.body;
  r = Curl({"--data-binary", "a=%s&b=%n"}, base + "/echo");
  EXPECT_EQ(r.body.substr(r.body.find("method")).substr(0, 11), "method=POST");
  EXPECT_NE(r.body.find("length=9 content=a=%s&b=%n"), std::string::npos) << r.body;
  // Not handled: PUT falls to the engine, which has nothing to serve.
  EXPECT_NE(Curl({"-X", "PUT"}, base + "/echo").code, "200");

  // The registrations' answers: a second URI differing in case is refused; no WebSocket here.
  EXPECT_EQ(Curl({}, base + "/results").body, "0 183 5035 5035");

  // Exact paths only, and nothing of the disk.
  for (const char* path : {"/echox", "/echo/x", "/TreloSys.db", "/", "/results/../echo2"})
    EXPECT_EQ(Curl({}, base + path).code, "404") << path;
  // A path with an escaped control character never reaches a handler, whatever it names.
  for (const char* path : {"/echo%00.txt", "/echo%00", "/echo%0d%0aX:1", "/echo%7f"})
    EXPECT_EQ(Curl({"--path-as-is"}, base + path).code, "400") << path;
  EXPECT_EQ(Curl({"--path-as-is"}, base + "/echo%zz").code, "404");
}

TEST(AppServerPaths, AreDecodedAndRefusedWithAControlCharacter) {
  struct Case {
    const char* raw;
    bool ok;
    const char* decoded;
  } cases[] = {
      {"/event.cgi", true, "/event.cgi"},
      {"/a%20b%2Fc", true, "/a b/c"},
      {"/a%zz%4", true, "/a%zz%4"},  // a malformed escape stays as it stands
      {"/event.cgi%00.txt", false, ""},
      {"/x%0A", false, ""},
      {"/x%1f", false, ""},
      {"/x%7F", false, ""},
      {"/x%C3%A9", true, "/x\xC3\xA9"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    EXPECT_EQ(DecodeRequestPath(c.raw, &out), c.ok) << c.raw;
    if (c.ok) {
      EXPECT_EQ(out, c.decoded) << c.raw;
    }
  }
}

TEST_F(AppServerTest, IdsSlotsAndStartFailures) {
  // A port that answers on loopback: 545, and no slot or id used.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  int64_t id = 0;
  EXPECT_EQ(Start(Config(ntohs(a.sin_port)), &id), kErrPortInUse);
  EXPECT_EQ(id, 0);
  ::close(busy);

  // Errors while building the options use no id.
  ServerConfig noPorts = Config(FreeLoopbackPort());
  noPorts.httpPorts[0] = 0;
  EXPECT_EQ(Start(noPorts, &id), 87);
  EXPECT_EQ(Start(Config(FreeLoopbackPort(), u"{not-a-class}"), &id), CO_E_CLASSSTRING);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(server_->Send(nullptr, kMsgStartServer, 0, 0, 0, reinterpret_cast<MsgParam>(&id)), 87);
  EXPECT_EQ(server_->Send(nullptr, kMsgStopServer, 0, 0, 0, 0), 87);
  EXPECT_EQ(server_->Send(nullptr, 0x8009, 0, 0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(server_->Send(nullptr, 0x100008007ull, 0, 0, 0, 0), E_NOTIMPL);

  // A class nobody registered fails after the options: its id is used up.
  EXPECT_NE(Start(Config(FreeLoopbackPort(), u"{11111111-2222-3333-4444-555555555555}"), &id), 0);
  EXPECT_EQ(id, 0);

  std::vector<int64_t> ids;
  for (int i = 0; i < kMaxServers; ++i) {
    ASSERT_EQ(Start(Config(FreeLoopbackPort(), u""), &id), 0) << i;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 1001);
  EXPECT_EQ(ids.back(), 1010);
  EXPECT_EQ(Start(Config(FreeLoopbackPort(), u""), &id), kErrTooMany);
  EXPECT_EQ(id, 0);

  // Stop the first, then the second; an unknown id changes nothing.
  EXPECT_EQ(Stop(int32_t(ids[0])), 0);
  EXPECT_EQ(Stop(int32_t(ids[1])), 0);
  EXPECT_EQ(Stop(4242), 0);
  const int port = FreeLoopbackPort();
  ASSERT_EQ(Start(Config(port), &id), 0);
  EXPECT_EQ(id, 1011);
  EXPECT_EQ(Curl({}, "http://127.0.0.1:" + std::to_string(port) + "/echo").code, "200");

  // Stop-all frees every slot: ten start again.
  EXPECT_EQ(server_->Send(nullptr, kMsgStopAll, 0, 0, 0, 0), 0);
  EXPECT_NE(Curl({"--connect-timeout", "5"}, "http://127.0.0.1:" + std::to_string(port) + "/echo").code, "200");
  for (int i = 0; i < kMaxServers; ++i) ASSERT_EQ(Start(Config(FreeLoopbackPort(), u""), &id), 0) << i;
  EXPECT_EQ(id, 1021);
}

TEST(AppServerOptions, PortListAndCertificate) {
  std::string list;
  EXPECT_EQ(BuildPortList(u"", u"443,8443", false, &list), 0);
  EXPECT_EQ(list, "443s,8443s");
  EXPECT_EQ(BuildPortList(u"", u"443", true, &list), 0);
  EXPECT_EQ(list, "[::]:443s");
  EXPECT_EQ(BuildPortList(u"0", u"", false, &list), kErrTooMany);

  testsupport::TempDir dir;
  EXPECT_EQ(CheckCertificateFile(text::Utf8ToUtf16(dir / "missing.pem").c_str()), kErrNoFile);
  // Taken with its NULs by its own size: a length counted by hand read past its end.
  static constexpr char kUtf16Pem[] = "\xFF\xFE" "B\0E\0G\0I\0N\0 \0C\0E\0R\0T\0I\0F\0I\0C\0A\0T\0E\0 \0P\0R\0I\0V\0A\0T\0E\0 \0K\0E\0Y\0";
  struct Case {
    std::string bytes;
    HRESULT want;
  } cases[] = {
      {"", kErrEmptyFile},
      {"-----BEGIN CERTIFICATE-----\n-----BEGIN PRIVATE KEY-----\n", 0},
      {"\xEF\xBB\xBF-----begin certificate-----\n-----begin rsa private key-----\n", 0},
      {std::string(kUtf16Pem, sizeof kUtf16Pem - 1), 0},
      {"\xFE\xFF whatever", kErrEmptyFile},
      {"-----BEGIN CERTIFICATE-----\n", kErrBadFormat},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(dir / "c.pem", c.bytes);
    EXPECT_EQ(CheckCertificateFile(text::Utf8ToUtf16(dir / "c.pem").c_str()), c.want) << c.bytes;
  }
}

TEST_F(AppServerTest, WebSocketGreetingEchoesAndConnectionLimit) {
  const int port = FreeLoopbackPort();
  int64_t id = 0;
  ASSERT_EQ(Start(Config(port, kTestHandlers, true), &id), 0);
  EXPECT_EQ(Curl({}, "http://127.0.0.1:" + std::to_string(port) + "/results").body, "0 183 0 183");
  auto r = RunProcess({testsupport::kPython, WS_CLIENT, "echo", std::to_string(port)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "echo ok\n");
  r = RunProcess({testsupport::kPython, WS_CLIENT, "limit", std::to_string(port)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "limit ok\n");
}

// The most this process has held in memory since the mark was reset (kB).
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST_F(AppServerTest, WebSocketFramesAreCappedAndTheirMemoryIsShared) {
  const int port = FreeLoopbackPort();
  int64_t id = 0;
  ASSERT_EQ(Start(Config(port, kTestHandlers, true), &id), 0);
  // Five peers each announce a frame of 100 MB and send it: each is closed with 1009
  // after its header, and the server never holds their megabytes.
  const long before = ResidentKb();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  auto r = RunProcess({testsupport::kPython, WS_CLIENT, "huge", std::to_string(port)});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  int closed = 0, sent = 0;
  char codes[32] = {};
  ASSERT_EQ(std::sscanf(r.out.c_str(), "huge closed=%d codes=%31s sent=%d", &closed, codes, &sent), 3) << r.out;
  EXPECT_EQ(closed, 5) << r.out;
  EXPECT_STREQ(codes, "1009") << r.out;
  EXPECT_LT(sent, 50) << "megabytes a refused peer could still send";
  const long grown = PeakResidentKb() - before;
  RecordProperty("peak_growth_kb", std::to_string(grown));
  EXPECT_LT(grown, 32 * 1024) << "kB held while five 100 MB frames came";

  // Forty peers at once each send a frame just under the cap: more than the frames'
  // shared memory holds, so some wait their turn, and every one comes back whole.
  r = RunProcess({testsupport::kPython, WS_CLIENT, "many", std::to_string(port)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "many ok\n");
}

}  // namespace
