// What the client puts on the wire, against a scripted server on a loopback socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "platform/rtsp/include/rtsp/Rtsp.hh"
#include "platform/rtsp/tests/peer_support.hh"

using namespace rtsp;
using rtsptest::ScriptedServer;

namespace {

struct Results {
  std::vector<std::pair<int, std::string>> calls;
};
Results* results = nullptr;
void record(RTSPClient*, int code, char* text) { results->calls.emplace_back(code, text); }

void runUntil(BasicTaskScheduler& s, const std::function<bool()>& done) {
  int64_t end = monotonicUs() + 10000000;
  while (!done() && monotonicUs() < end) s.SingleStep();
}

const char* kSdp =
    "v=0\r\ns=x\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:rtsp://10.1.1.1/other/track2\r\n";

std::string describeOk() {
  return "RTSP/1.0 200 OK\r\nCSeq: %CSEQ%\r\nContent-Base: rtsp://127.0.0.1/base/\r\nContent-Length: " +
         std::to_string(std::strlen(kSdp)) + "\r\n\r\n" + kSdp;
}

}  // namespace

TEST(RtspClientWire, DigestRetryOnceControlUrlsTransportsRangeAndScale) {
  ScriptedServer server({
      "RTSP/1.0 401 Unauthorized\r\nCSeq: %CSEQ%\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0\"\r\n\r\n",
      describeOk(),
      "RTSP/1.0 200 OK\r\nCSeq: %CSEQ%\r\nSession: ABC123;timeout=30\r\n"
      "Transport: RTP/AVP;unicast;client_port=1-2;server_port=6000-6001\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: %CSEQ%\r\nSession: ABC123\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: %CSEQ%\r\nSession: ABC123\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: %CSEQ%\r\nSession: ABC123\r\n\r\n",
  });
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  env.setOutputStream(nullptr);
  Results r;
  results = &r;
  std::string url = "rtsp://op:pa%3Ass@127.0.0.1:" + std::to_string(server.port) + "/live";
  RTSPClient* c = RTSPClient::createNew(env, url.c_str(), 0, "/opt/trelo/trelo");
  c->sendDescribeCommand(&record);
  runUntil(sched, [&] { return r.calls.size() == 1; });
  ASSERT_EQ(r.calls.size(), 1u);
  ASSERT_EQ(r.calls[0].first, 0);
  std::unique_ptr<MediaSession> s(MediaSession::createNew(env, r.calls[0].second.c_str()));
  ASSERT_TRUE(s);
  MediaSubsessionIterator it(*s);
  MediaSubsession* v = it.next();
  MediaSubsession* a = it.next();
  ASSERT_TRUE(v->initiate());
  ASSERT_TRUE(a->initiate());
  c->sendSetupCommand(*v, &record, false, false);
  c->sendSetupCommand(*a, &record, false, true);
  c->sendPlayCommand(*s, &record, "20261213T100000Z", "20261213T100500Z", 2.0f);
  c->sendTeardownCommand(*s, &record);
  runUntil(sched, [&] { return r.calls.size() == 5; });
  ASSERT_EQ(r.calls.size(), 5u);
  for (auto& call : r.calls) EXPECT_EQ(call.first, 0) << call.second;
  EXPECT_STREQ(c->sessionId(), "ABC123");
  EXPECT_EQ(c->sessionTimeoutParameter(), 30u);
  EXPECT_TRUE(a->streamUsingTCP());
  EXPECT_EQ(v->serverRtpPort(), 6000);
  Medium::close(c);
  s.reset();

  const auto q = server.requests();
  ASSERT_EQ(q.size(), 6u);
  // DESCRIBE twice: the second answers the challenge; no credentials in any request line.
  EXPECT_EQ(q[0].rfind("DESCRIBE rtsp://127.0.0.1:" + std::to_string(server.port) + "/live RTSP/1.0\r\n", 0), 0u) << q[0];
  EXPECT_EQ(q[0].find("Authorization"), std::string::npos);
  EXPECT_NE(q[1].find("Authorization: Digest username=\"op\", realm=\"cam\", nonce=\"n0\""), std::string::npos) << q[1];
  for (auto& req : q) {
    EXPECT_EQ(req.find("pa%3Ass"), std::string::npos);
    EXPECT_EQ(req.find("pa:ss"), std::string::npos);
    EXPECT_NE(req.find("User-Agent: /opt/trelo/trelo"), std::string::npos);
  }
  // CSeq grows by one per request.
  for (size_t i = 0; i < q.size(); ++i) EXPECT_NE(q[i].find("CSeq: " + std::to_string(i + 1) + "\r\n"), std::string::npos);
  // Control URLs against Content-Base; an absolute control stays as it is.
  EXPECT_EQ(q[2].rfind("SETUP rtsp://127.0.0.1/base/track1 RTSP/1.0", 0), 0u) << q[2];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(q[2], m, std::regex("client_port=(\\d+)-(\\d+)")));
  EXPECT_EQ(std::stoi(m[1]) % 2, 0);
  EXPECT_EQ(std::stoi(m[2]), std::stoi(m[1]) + 1);
  EXPECT_EQ(q[2].find("Session:"), std::string::npos);
  EXPECT_EQ(q[3].rfind("SETUP rtsp://10.1.1.1/other/track2 RTSP/1.0", 0), 0u) << q[3];
  EXPECT_NE(q[3].find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1"), std::string::npos);
  EXPECT_NE(q[3].find("Session: ABC123\r\n"), std::string::npos);
  EXPECT_EQ(q[4].rfind("PLAY rtsp://127.0.0.1/base/ RTSP/1.0", 0), 0u) << q[4];
  EXPECT_NE(q[4].find("Range: clock=20261213T100000Z-20261213T100500Z\r\n"), std::string::npos);
  EXPECT_NE(q[4].find("Scale: 2.0"), std::string::npos);
  EXPECT_EQ(q[5].rfind("TEARDOWN rtsp://127.0.0.1/base/ RTSP/1.0", 0), 0u);
  results = nullptr;
}

TEST(RtspClientWire, SecondRefusalReachesTheHandler) {
  ScriptedServer server({
      "RTSP/1.0 401 Unauthorized\r\nCSeq: %CSEQ%\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
      "RTSP/1.0 401 Unauthorized\r\nCSeq: %CSEQ%\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
  });
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  Results r;
  results = &r;
  std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/live";
  RTSPClient* c = RTSPClient::createNew(env, url.c_str());
  Authenticator auth("admin", "wrong");
  c->sendDescribeCommand(&record, &auth);
  runUntil(sched, [&] { return !r.calls.empty(); });
  int64_t end = monotonicUs() + 300000;
  while (monotonicUs() < end) sched.SingleStep();
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].first, 401);
  EXPECT_EQ(r.calls[0].second, "Unauthorized");
  Medium::close(c);
  const auto q = server.requests();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NE(q[1].find("Authorization: Basic YWRtaW46d3Jvbmc="), std::string::npos);
  results = nullptr;
}

// A camera that moves its stream elsewhere (301/302 with an rtsp:// Location): the DESCRIBE follows it
// on a new connection, a bounded number of times, and the credentials go only where they were given.
TEST(RtspClientWire, RedirectIsFollowedAndCredentialsStayWithTheirHost) {
  const std::string challenge =
      "RTSP/1.0 401 Unauthorized\r\nCSeq: %CSEQ%\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n\r\n";
  struct Case {
    const char* name;
    std::string targetAddress;  // where the stream moved
    std::string locationCredentials;
    int expected;                  // the DESCRIBE's result
    const char* authorizationUser;  // the user that answers the target's challenge, or none
  };
  const Case cases[] = {
      {"same host, other port", "127.0.0.1", "", 0, "op"},
      {"another host", "127.0.0.2", "", 401, nullptr},
      {"another host naming its own user", "127.0.0.2", "guest:gpw@", 0, "guest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer target({challenge, describeOk()}, c.targetAddress);
    ASSERT_GT(target.port, 0) << "cannot listen on " << c.targetAddress;
    ScriptedServer camera({"RTSP/1.0 302 Moved Temporarily\r\nCSeq: %CSEQ%\r\nLocation: rtsp://" +
                           c.locationCredentials + c.targetAddress + ":" + std::to_string(target.port) +
                           "/moved\r\n\r\n"});
    BasicTaskScheduler sched;
    BasicUsageEnvironment env(sched);
    env.setOutputStream(nullptr);
    Results r;
    results = &r;
    const std::string url = "rtsp://op:secret@127.0.0.1:" + std::to_string(camera.port) + "/live";
    RTSPClient* client = RTSPClient::createNew(env, url.c_str());
    Authenticator given("op", "secret");
    client->sendDescribeCommand(&record, &given);
    runUntil(sched, [&] { return !r.calls.empty(); });
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].first, c.expected) << r.calls[0].second;
    EXPECT_EQ(client->redirectsFollowed(), 1u);
    Medium::close(client);
    results = nullptr;

    const auto q = target.requests();
    ASSERT_GE(q.size(), 1u);
    EXPECT_EQ(q[0].rfind("DESCRIBE rtsp://" + c.targetAddress + ":" + std::to_string(target.port) + "/moved RTSP/1.0",
                         0),
              0u)
        << q[0];
    EXPECT_EQ(q[0].find("Authorization"), std::string::npos) << "nothing before the new host asks";
    if (c.authorizationUser) {
      ASSERT_EQ(q.size(), 2u);
      EXPECT_NE(q[1].find(std::string("Authorization: Digest username=\"") + c.authorizationUser + "\""),
                std::string::npos)
          << q[1];
    } else {
      EXPECT_EQ(q.size(), 1u) << "the camera's password answered another host's challenge";
    }
  }
}

TEST(RtspClientWire, RedirectsEndAfterTheBoundAndNeedAnRtspLocation) {
  // A camera that keeps sending the client back to itself.
  std::vector<std::string> loop(RTSPClient::kMaxRedirects + 2,
                                "RTSP/1.0 302 Found\r\nCSeq: %CSEQ%\r\nLocation: rtsp://127.0.0.1:%PORT%/again\r\n\r\n");
  ScriptedServer camera(loop);
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  env.setOutputStream(nullptr);
  Results r;
  results = &r;
  RTSPClient* client = RTSPClient::createNew(env, ("rtsp://127.0.0.1:" + std::to_string(camera.port) + "/").c_str());
  client->sendDescribeCommand(&record);
  runUntil(sched, [&] { return !r.calls.empty(); });
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].first, 302);
  EXPECT_EQ(client->redirectsFollowed(), RTSPClient::kMaxRedirects);
  EXPECT_EQ(camera.requests().size(), RTSPClient::kMaxRedirects + 1);
  Medium::close(client);

  // A Location that is not an rtsp:// URL is not followed either.
  ScriptedServer web({"RTSP/1.0 302 Found\r\nCSeq: %CSEQ%\r\nLocation: http://127.0.0.1:%PORT%/x\r\n\r\n"});
  r.calls.clear();
  client = RTSPClient::createNew(env, ("rtsp://127.0.0.1:" + std::to_string(web.port) + "/").c_str());
  client->sendDescribeCommand(&record);
  runUntil(sched, [&] { return !r.calls.empty(); });
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].first, 302);
  EXPECT_EQ(client->redirectsFollowed(), 0u);
  Medium::close(client);
  results = nullptr;
}
