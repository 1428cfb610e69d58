// The component's interfaces and their error answers, created by class id from the build's registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/mediaif/IRillway.h"
#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"
#include "platform/gui/text.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tests/refusing_port.h"
#include "tests/support/processor_wait.h"

namespace {

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(CoCreateInstance(CLSID_RillwayLive555, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    ASSERT_EQ(source->QueryInterface(IID_IRTSPManager, reinterpret_cast<void**>(&manager)), S_OK);
    ASSERT_EQ(CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&mirel)), S_OK);
  }
  void TearDown() override {
    if (manager) manager->Release();
    if (source) source->Release();
    for (auto* e : elements) e->Release();
    if (mirel) mirel->Release();
    CoUninitialize();
  }
  CRecordingElement* Element() {
    elements.push_back(com::MakeObject<CRecordingElement>("e").Detach());
    return elements.back();
  }
  HRESULT Open(const std::string& url, int timeout = 15) {
    std::u16string w = text::Utf8ToUtf16(url);
    BSTR b = SysAllocString(w.c_str());
    HRESULT hr = manager->OpenChannel(3, b, UDPFirst, TRUE, timeout, FALSE);
    SysFreeString(b);
    return hr;
  }
  IMediaFilter* source = nullptr;
  IRTSPManager* manager = nullptr;
  IMirel* mirel = nullptr;
  std::vector<CRecordingElement*> elements;
};

TEST_F(ComponentTest, InterfacesAndUnsupportedOperations) {
  IUnknown* u1 = nullptr;
  IUnknown* u2 = nullptr;
  IRillwayLive555* r = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)), S_OK);
  ASSERT_EQ(manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)), S_OK);
  EXPECT_EQ(u1, u2);
  ASSERT_EQ(manager->QueryInterface(IID_IRillwayLive555, reinterpret_cast<void**>(&r)), S_OK);
  r->Release();
  u1->Release();
  u2->Release();
  media_data_t d{};
  EXPECT_EQ(source->OnMediaEvent(st_video, mdt_start, d), E_NOTIMPL);
  EXPECT_EQ(source->SetSource(0, st_video, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(source->UnsetSource(), E_NOTIMPL);
  EXPECT_EQ(source->Initialize(nullptr), E_POINTER);
}

TEST_F(ComponentTest, ConnectAndDisconnectAnswers) {
  auto* a = Element();
  auto* b = Element();
  uint32_t cookie = 99;
  EXPECT_EQ(source->ConnectTo(3, st_video, a, &cookie), E_MEDIA_NOT_INITIALIZED);
  ASSERT_EQ(source->Initialize(mirel), S_OK);
  ASSERT_EQ(source->ConnectTo(3, st_video, a, &cookie), S_OK);
  EXPECT_EQ(cookie, 0u);
  EXPECT_TRUE(a->sourceSet);
  EXPECT_EQ(source->ConnectTo(4, st_audio, b, &cookie), E_MEDIA_BAD_CHANNEL);
  uint32_t again = 99;
  EXPECT_EQ(source->ConnectTo(3, st_audio, a, &again), S_OK);
  EXPECT_EQ(again, 0u);
  // A repeated connect that the element refuses leaves the working subscription in place.
  a->setSourceAnswer = E_FAIL;
  EXPECT_EQ(source->ConnectTo(3, st_video, a, &again), E_FAIL);
  EXPECT_EQ(source->RequestData(0, 0), S_OK);
  b->setSourceAnswer = E_ACCESSDENIED;
  EXPECT_EQ(source->ConnectTo(3, st_audio, b, &again), E_ACCESSDENIED);
  EXPECT_EQ(source->RequestData(1, 0), E_MEDIA_BAD_COOKIE);
  EXPECT_EQ(source->Disconnect(5), E_MEDIA_BAD_COOKIE);
  EXPECT_EQ(source->Disconnect(0), S_OK);
  EXPECT_FALSE(a->sourceSet);
  auto ev = a->Events();
  ASSERT_EQ(ev.size(), 1u);  // never started: stop only
  EXPECT_EQ(ev[0].mdtype, mdt_stop);
  b->setSourceAnswer = S_OK;
  ASSERT_EQ(source->ConnectTo(3, st_audio, b, &again), S_OK);
  EXPECT_EQ(again, 0u);  // the freed cookie is handed out again
}

TEST_F(ComponentTest, ChannelAnswersBeforeAndAfterOpen) {
  stream_type_t types{};
  uint32_t freq = 0;
  eStreamState state{};
  ComPtr<IRTSPStreamState> streams;
  ASSERT_EQ(source->QueryInterface(IID_IRTSPStreamState, streams.put_void()), S_OK);
  EXPECT_EQ(manager->QueryAvailableStreamTypes(&types), E_MEDIA_NOT_INITIALIZED);
  EXPECT_EQ(streams->QueryStreamState(st_video, &state, nullptr), E_MEDIA_NOT_INITIALIZED);
  EXPECT_EQ(streams->QueryStreamState(st_video, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(manager->QueryTimestampFrequency(st_video, &freq), E_MEDIA_NOT_INITIALIZED);
  EXPECT_EQ(manager->QueryTimestampFrequency(st_video, nullptr), E_POINTER);
  EXPECT_EQ(manager->WaitForChannelReady(10), E_MEDIA_NOT_INITIALIZED);
  ASSERT_EQ(source->Initialize(mirel), S_OK);
  AlternatePortTurn turn;  // nobody may answer on the alternate URL either
  RefusingPort closed;
  ASSERT_EQ(Open("rtsp://127.0.0.1:" + std::to_string(closed.port()) + "/x"), S_OK);
  EXPECT_EQ(Open("rtsp://127.0.0.1:1/x"), E_FAIL);
  EXPECT_EQ(manager->QueryAvailableStreamTypes(&types), E_MEDIA_STREAMS_UNKNOWN);
  EXPECT_EQ(streams->QueryStreamState(st_audio, &state, nullptr), E_MEDIA_STREAMS_UNKNOWN);
  EXPECT_EQ(manager->WaitForChannelReady(50), S_FALSE);
  EXPECT_EQ(manager->QueryTimestampFrequency(st_video, &freq), E_FAIL);
  EXPECT_EQ(manager->SetConnectionTimeout(5), S_OK);
  auto* e = Element();
  uint32_t cookie = 0;
  EXPECT_EQ(source->ConnectTo(4, st_video, e, &cookie), E_MEDIA_BAD_CHANNEL);  // the channel is 3
}

TEST_F(ComponentTest, AuthenticateBounds) {
  struct Case {
    std::string user, pass;
    uint32_t max;
    HRESULT hr;
  } cases[] = {
      {"admin", "pw", 128, S_OK},
      {"admin", "pw", 129, E_INVALIDARG},
      {"admin", "pw", 0, E_INVALIDARG},
      {"0123456789", "pw", 10, E_INVALIDARG},  // no room for the terminator
      {"012345678", "pw", 10, S_OK},
      {"u", std::string(128, 'p'), 128, E_INVALIDARG},
  };
  for (auto& c : cases) EXPECT_EQ(manager->Authenticate(c.user.c_str(), c.pass.c_str(), c.max), c.hr) << c.user;
  EXPECT_EQ(manager->Authenticate(nullptr, "x", 10), E_INVALIDARG);
}

TEST_F(ComponentTest, EventSinkIsHeldWithReference) {
  auto* sink = com::MakeObject<CRecordingEventSink>().Detach();
  ASSERT_EQ(manager->SetChannelEventSink(sink), S_OK);
  EXPECT_EQ(sink->AddRef(), 3u);  // ours, the source's, this one
  sink->Release();
  ASSERT_EQ(manager->SetChannelEventSink(nullptr), S_OK);
  EXPECT_EQ(sink->Release(), 0u);
}

// The channel's loop waits for its sockets holding the channel's lock: a call from another thread,
// and the stop, have it let go at once instead of when its wait ends (up to a quarter second).
TEST_F(ComponentTest, CallsAndTheStopDoNotWaitOutTheLoopsSocketWait) {
  testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
  for (int i = 0; i < 10; ++i) {
    // Apart enough that the loop is back in its wait each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(source->Initialize(mirel), S_OK);
  }
  manager->Release();
  manager = nullptr;
  source->Release();  // the last reference: the loop stops and is joined
  source = nullptr;
  // Waiting out the loop's step each time would take close to three seconds.
  EXPECT_LT(took.ElapsedMs(), 1500);
}

}  // namespace
