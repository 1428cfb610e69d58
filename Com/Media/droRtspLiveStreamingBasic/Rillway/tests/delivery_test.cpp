// Subscribers: admission of a stream's first frame, the set-up sequence, queue limits with the
// key-frame resume, retries, stop and the no-audio flag, on synthetic frames.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Delivery.h"
#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"
#include "common/media/media_results.h"

namespace {

// How long a test waits for what must arrive, in ms: generous, as only a fault keeps it away and
// a machine with other work beside it may keep the delivery threads waiting for a processor.
constexpr int kArrives = 30000;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&mirel)), S_OK);
    videoSetup = std::make_shared<CStreamSetup>(mirel, CStreamSetup::kExtraData, st_video, kEncodingH264);
    videoSetup->extraData = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3};
    videoSetup->extraData.insert(videoSetup->extraData.end(), 16, 0);
    audioSetup = std::make_shared<CStreamSetup>(mirel, CStreamSetup::kG711, st_audio, kEncodingUlaw);
    uint32_t block[6] = {1, 8000, 1, 8, 2048, 2048};
    std::memcpy(audioSetup->audioBlock, block, sizeof block);
  }
  void TearDown() override {
    list.reset();
    videoSetup.reset();
    audioSetup.reset();
    for (auto* e : elements) e->Release();
    mirel->Release();
  }
  CRecordingElement* Element(const char* name) {
    auto* e = com::MakeObject<CRecordingElement>(name).Detach();
    elements.push_back(e);
    return e;
  }
  COutputFrame Frame(stream_type_t st, frame_type_t ft, int64_t pts) {
    COutputFrame f(mirel);
    uint8_t bytes[8] = {0x65, uint8_t(pts), 2, 3, 4, 5, 6, 7};
    EXPECT_TRUE(f.Fill(nullptr, 0, bytes, sizeof bytes, 16));
    f.streamType = st;
    f.frameType = ft;
    f.pts = pts;
    f.setup = st == st_video ? videoSetup : audioSetup;
    return f;
  }
  uint32_t Subscribe(CRecordingElement* e, int32_t type, bool start = true) {
    uint32_t cookie = 0;
    EXPECT_EQ(list->Add(e, 0, type, &cookie), S_OK);
    if (start) {
      EXPECT_TRUE(list->Find(cookie)->delivery->StartThread());
    }
    return cookie;
  }
  static size_t Payloads(const std::vector<RecordedEvent>& ev) {
    size_t n = 0;
    for (auto& e : ev) n += e.mdtype == mdt_write_payload;
    return n;
  }

  IMirel* mirel = nullptr;
  std::shared_ptr<CStreamSetup> videoSetup, audioSetup;
  std::unique_ptr<CSubscriberList> list = std::make_unique<CSubscriberList>();
  std::vector<CRecordingElement*> elements;
};

TEST_F(DeliveryTest, VideoStartsAtKeyFrameWithFullSetupSequence) {
  auto* video = Element("video");
  Subscribe(video, st_video);
  list->Dispatch(Frame(st_video, ft_noidr, 1000));
  list->Dispatch(Frame(st_video, ft_noidr, 1040));
  list->Dispatch(Frame(st_video, ft_idr, 1080));
  list->Dispatch(Frame(st_video, ft_noidr, 1120));
  list->Dispatch(Frame(st_audio, ft_audio, 1120));  // not this subscriber's stream
  ASSERT_TRUE(video->WaitFor([](auto& ev) { return Payloads(ev) >= 2; }, kArrives));
  auto ev = video->Events();
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].mdtype, mdt_start);
  EXPECT_EQ(ev[1].action, sa_init_session);
  EXPECT_EQ(ev[1].initStreamTime, 1080u);
  EXPECT_EQ(ev[1].noAudio, 0);
  EXPECT_EQ(ev[2].action, sa_set_encoding);
  EXPECT_EQ(ev[2].encoding, kEncodingH264);
  EXPECT_EQ(ev[3].action, sa_set_config);
  EXPECT_EQ(ev[3].bytes, videoSetup->extraData);
  EXPECT_EQ(ev[4].frameType, ft_idr);
  EXPECT_EQ(ev[4].pts, 1080u);
  EXPECT_EQ(ev[4].size, 8u + 16u);
  EXPECT_EQ(ev[5].pts, 1120u);
}

// Channel 0's set-up events are traced with what was delivered (the source's lines reach the
// standard output whatever the log level); a line must never lose its text.
TEST_F(DeliveryTest, SetupOfChannelZeroIsTracedWithItsText) {
  auto* element = Element("setup");
  testing::internal::CaptureStdout();
  EXPECT_EQ(videoSetup->SetupMediaStream(element, 0), S_OK);
  EXPECT_EQ(audioSetup->SetupMediaStream(element, 0), S_OK);
  EXPECT_EQ(videoSetup->SetupMediaStream(element, 1), S_OK);  // other channels are not traced
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* line : {"[Ch#00][Video] Delivered Stream Setup Event (Set Encoding)\n",
                           "[Ch#00][Video] Delivered Stream Setup Event (Set Config)\n",
                           "[Ch#00][Audio] Delivered Stream Setup Event (Set Encoding)\n",
                           "[Ch#00][Audio] Delivered Stream Setup Event (Set Config)\n"})
    EXPECT_NE(out.find(std::string("CStreamSetup::SetupMediaStream: ") + line), std::string::npos) << line << out;
  EXPECT_EQ(out.find("[Ch#01]"), std::string::npos) << out;
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 4u) << out;
}

TEST_F(DeliveryTest, RecorderTakesAudioOnlyAfterVideoStarted) {
  auto* rec = Element("recorder");
  Subscribe(rec, st_video | st_audio);
  list->Dispatch(Frame(st_audio, ft_audio, 990));
  list->Dispatch(Frame(st_video, ft_decoder_data, 1000));
  list->Dispatch(Frame(st_audio, ft_audio, 1010));
  ASSERT_TRUE(rec->WaitFor([](auto& ev) { return Payloads(ev) >= 2; }, kArrives));
  auto ev = rec->Events();
  // start, session, encoding, config, video payload, audio encoding, audio config, audio payload
  ASSERT_EQ(ev.size(), 8u);
  EXPECT_EQ(ev[0].mdtype, mdt_start);
  EXPECT_EQ(ev[0].stype, st_video | st_audio);
  EXPECT_EQ(ev[4].frameType, ft_decoder_data);
  EXPECT_EQ(ev[5].action, sa_set_encoding);
  EXPECT_EQ(ev[5].encoding, kEncodingUlaw);
  EXPECT_EQ(ev[6].action, sa_set_config);
  ASSERT_EQ(ev[6].bytes.size(), 24u);
  EXPECT_EQ(ev[6].bytes[4], 0x40);  // 8000 little-endian: 40 1f
  EXPECT_EQ(ev[7].pts, 1010u);
}

// Queues that carry video are sized by time: a burst of many frames within a few seconds of the
// stream (a lossy network's reorder window letting go of 8-slice pictures) is kept whole, pictures
// shown before those sent ahead of them step back without harm, and only a frame more than the
// bound after the oldest one queued overflows the queue; video then resumes at a key frame. Sound
// alone keeps its count of 24 frames and resumes at once.
TEST_F(DeliveryTest, QueuesOverflowOnlyWhenTheElementFallsBehind) {
  for (int32_t type : {int32_t(st_video), int32_t(st_video | st_audio)}) {
    SCOPED_TRACE(type);
    auto* e = Element("slow");
    uint32_t cookie = Subscribe(e, type, /*start=*/false);
    CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
    size_t pushed = 0;
    for (int64_t ms = 0; ms < 3000; ms += 20) {
      if (ms % 40 == 0)
        for (int slice = 0; slice < 8; ++slice, ++pushed)
          q.Push(Frame(st_video, ms == 0 && slice == 0 ? ft_idr : ft_noidr, 10000 + ms));
      if (type & st_audio) {
        q.Push(Frame(st_audio, ft_audio, 10000 + ms));
        ++pushed;
      }
    }
    q.Push(Frame(st_video, ft_noidr, 12960));
    ++pushed;
    EXPECT_EQ(q.QueuedFrames(), pushed);
    EXPECT_EQ(q.DroppedFrames(), 0u);
    q.Push(Frame(st_video, ft_noidr, 10000 + CSubscriber::kVideoSpanMs + 1));
    EXPECT_EQ(q.QueuedFrames(), 0u);  // a non-key frame cannot resume a decoder
    q.Push(Frame(st_video, ft_noidr, 14040));
    EXPECT_EQ(q.QueuedFrames(), 0u);
    q.Push(Frame(st_video, ft_idr, 14080));
    EXPECT_EQ(q.QueuedFrames(), 1u);
    EXPECT_EQ(q.DroppedFrames(), pushed + 2);
    EXPECT_EQ(list->Remove(cookie), S_OK);
  }
  auto* e = Element("slow audio");
  uint32_t cookie = Subscribe(e, st_audio, /*start=*/false);
  CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
  for (int i = 0; i < 24; ++i) q.Push(Frame(st_audio, ft_audio, i));
  EXPECT_EQ(q.QueuedFrames(), 24u);
  q.Push(Frame(st_audio, ft_audio, 500));
  EXPECT_EQ(q.QueuedFrames(), 1u);  // audio resumes at once
  EXPECT_EQ(q.DroppedFrames(), 24u);
  EXPECT_EQ(list->Remove(cookie), S_OK);
}

// Frames of many megabytes (a broken or hostile camera) fill a queue's bytes long before its count or
// span: the queue never holds more than its bytes, drops what it holds with a trace, resumes at a
// key frame, and the memory of what it dropped goes back to the memory manager.
TEST_F(DeliveryTest, AQueueHoldsAtMostItsBytes) {
  std::vector<uint8_t> big(3u << 20, 0x41);
  auto Big = [&](frame_type_t ft, int64_t pts) {
    COutputFrame f = Frame(st_video, ft, pts);
    EXPECT_TRUE(f.Fill(nullptr, 0, big.data(), big.size(), 16));
    return f;
  };
  for (int32_t type : {int32_t(st_video), int32_t(st_video | st_audio)}) {
    SCOPED_TRACE(type);
    auto* e = Element("slow");
    uint32_t cookie = Subscribe(e, type, /*start=*/false);
    CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
    const size_t blocksBefore = static_cast<CMirel*>(mirel)->LiveBlocks();
    size_t most = 0, pushed = 0;
    for (int64_t ms = 0; ms < 1000; ms += 40, ++pushed) {
      q.Push(Big(ms == 0 ? ft_idr : ft_noidr, 10000 + ms));
      most = std::max(most, q.QueuedBytes());
    }
    EXPECT_LE(most, CSubscriber::kMaxQueuedBytes);
    EXPECT_GT(q.DroppedFrames(), 0u);
    EXPECT_LE(static_cast<CMirel*>(mirel)->LiveBlocks() - blocksBefore, q.QueuedFrames());
    q.Push(Big(ft_idr, 11000));
    EXPECT_LE(q.QueuedBytes(), CSubscriber::kMaxQueuedBytes);
    // Sane frames again: they queue as before.
    for (int64_t ms = 1040; ms < 2000; ms += 40) q.Push(Frame(st_video, ft_noidr, 10000 + ms));
    EXPECT_EQ(q.DroppedFrames() + q.QueuedFrames(), pushed + 1 + 24);
    EXPECT_EQ(list->Remove(cookie), S_OK);
    EXPECT_EQ(static_cast<CMirel*>(mirel)->LiveBlocks(), blocksBefore);
  }
}

// A live picture's decoder whose queue falls half a second behind skips to the next key picture it
// receives: what precedes it goes, but the parameter sets sent with it and its own slices. The
// recorder keeps every frame.
TEST_F(DeliveryTest, ALiveDecoderBehindSkipsToTheNextKeyPicture) {
  for (int32_t type : {int32_t(st_video), int32_t(st_video | st_audio)}) {
    SCOPED_TRACE(type);
    auto* e = Element("behind");
    uint32_t cookie = Subscribe(e, type, /*start=*/false);
    CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
    q.Push(Frame(st_video, ft_idr, 1000));
    for (int64_t ms = 1040; ms <= 1480; ms += 40) q.Push(Frame(st_video, ft_noidr, ms));
    q.Push(Frame(st_video, ft_idr, 1490));           // less than half a second behind: kept
    q.Push(Frame(st_video, ft_decoder_data, 1490));  // the next picture's parameter sets
    q.Push(Frame(st_video, ft_decoder_data, 1490));
    const size_t before = q.QueuedFrames();
    EXPECT_EQ(before, 16u);
    q.Push(Frame(st_video, ft_idr, 1520));  // a key picture in two slices
    q.Push(Frame(st_video, ft_idr, 1520));
    if (type == st_video) {
      EXPECT_EQ(q.QueuedFrames(), 4u) << "the parameter sets and the key picture's two slices";
      EXPECT_EQ(q.DroppedFrames(), 14u);
    } else {
      EXPECT_EQ(q.QueuedFrames(), before + 2);
      EXPECT_EQ(q.DroppedFrames(), 0u);
    }
    EXPECT_EQ(list->Remove(cookie), S_OK);
  }
}

// A recorder that falls more than the queue's span behind keeps the end of the group of pictures it
// was writing and loses the groups after it, whole, up to the next key picture; the first picture
// it gets after the gap says how many pictures went. Sound after the gap is kept.
TEST_F(DeliveryTest, ABehindRecorderLosesWholeGroupsAndSaysHowMany) {
  auto* rec = Element("recorder");
  rec->payloadAnswer = S_MEDIA_QUEUE_FULL;  // a stalled writer
  uint32_t cookie = Subscribe(rec, st_video | st_audio);
  CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
  auto group = [&](int64_t at, bool key) {  // one second of 25 pictures, a sound frame every 100 ms
    for (int64_t ms = at; ms < at + 1000; ms += 40) {
      if (ms == at && key) q.Push(Frame(st_video, ft_decoder_data, ms));
      q.Push(Frame(st_video, ms == at ? ft_idr : ft_noidr, ms));
      if (ms % 100 == 0) q.Push(Frame(st_audio, ft_audio, ms));
    }
  };
  q.Push(Frame(st_video, ft_decoder_data, 10000));  // offered to the writer, which refuses it
  ASSERT_TRUE(rec->WaitFor([](auto& ev) { return Payloads(ev) >= 1; }, kArrives));
  // The delivery thread waits while the frames are counted: none is in its hands.
  std::unique_lock<std::mutex> holding(q.deliverLock);
  group(10000, false);  // the rest of the group under way
  for (int64_t at = 11000; at < 14000; at += 1000) group(at, true);
  const size_t kept = 1 + 25 + 5;  // the group under way: parameter sets, its pictures and sound
  EXPECT_EQ(q.DroppedFrames(), 0u);
  q.Push(Frame(st_video, ft_noidr, 14040));  // more than the span after the oldest frame
  EXPECT_EQ(q.QueuedFrames(), kept);
  q.Push(Frame(st_video, ft_noidr, 14080));
  q.Push(Frame(st_audio, ft_audio, 14100));  // while the group's end drains, the span is doubled
  EXPECT_EQ(q.QueuedFrames(), kept + 1);
  q.Push(Frame(st_video, ft_decoder_data, 15000));
  q.Push(Frame(st_video, ft_idr, 15000));
  EXPECT_EQ(q.QueuedFrames(), kept + 3);
  EXPECT_EQ(q.DroppedFrames(), 3u * (1 + 25 + 5) + 2);

  rec->payloadAnswer = S_OK;  // the writer goes on
  holding.unlock();
  // The refused offers, then the group's end, the sound after the gap and the next key picture.
  ASSERT_TRUE(rec->WaitFor([&](auto& ev) { return Payloads(ev) >= 1 + kept + 1 + 2; }, kArrives));
  std::vector<int64_t> video;
  uint32_t told = 0;
  int64_t toldAt = -1;
  for (auto& e : rec->Events()) {
    if (e.mdtype != mdt_write_payload || e.stype != st_video) continue;
    if (video.empty() || video.back() != int64_t(e.pts)) video.push_back(int64_t(e.pts));
    if (e.flags & kPayloadAfterDrop) told = e.droppedBefore, toldAt = int64_t(e.pts);
  }
  ASSERT_EQ(video.size(), 26u);
  EXPECT_EQ(video[24], 10960) << "the group under way keeps its end";
  EXPECT_EQ(video[25], 15000) << "the recording goes on at the next key picture";
  EXPECT_EQ(told, 3u * 25 + 2) << "three whole groups and the two pictures before the key";
  EXPECT_EQ(toldAt, 15000);
  EXPECT_EQ(list->Remove(cookie), S_OK);
}

TEST_F(DeliveryTest, FullElementGetsTheSameFrameAgain) {
  auto* video = Element("video");
  std::atomic<int> calls{0};
  video->payloadAnswer = S_MEDIA_QUEUE_FULL;
  video->onPayload = [&] {
    if (++calls >= 2) video->payloadAnswer = S_OK;
  };
  Subscribe(video, st_video);
  list->Dispatch(Frame(st_video, ft_idr, 100));
  list->Dispatch(Frame(st_video, ft_noidr, 140));
  ASSERT_TRUE(video->WaitFor([](auto& ev) { return Payloads(ev) >= 4; }, kArrives));
  std::vector<uint64_t> pts;
  std::vector<uint64_t> at;
  for (auto& e : video->Events())
    if (e.mdtype == mdt_write_payload) pts.push_back(e.pts), at.push_back(e.atMs);
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(pts[0], 100u);
  EXPECT_EQ(pts[1], 100u);
  EXPECT_EQ(pts[2], 100u);
  EXPECT_EQ(pts[3], 140u);
  EXPECT_LE(at[1] - at[0], 1500u);  // offered again within the 200 ms wait (generous on a loaded machine)
  // The set-up is sent once, however often the first frame is offered.
  size_t setups = 0;
  for (auto& e : video->Events()) setups += e.mdtype == mdt_setup;
  EXPECT_EQ(setups, 3u);
}

TEST_F(DeliveryTest, NoPayloadAfterStopDeliveringReturns) {
  auto* video = Element("video");
  // The first offer is refused, so the frames queue and the delivery thread is busy with them
  // when the stop comes.
  video->payloadAnswer = S_MEDIA_QUEUE_FULL;
  video->onPayload = [video] {
    video->payloadAnswer = S_OK;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  uint32_t cookie = Subscribe(video, st_video);
  for (int i = 0; i < 60; ++i) list->Dispatch(Frame(st_video, i == 0 ? ft_idr : ft_noidr, 1000 + i));
  ASSERT_TRUE(video->WaitFor([](auto& ev) { return Payloads(ev) >= 3; }, kArrives));
  list->Find(cookie)->delivery->StopDelivering();
  auto after = video->Events();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto later = video->Events();
  EXPECT_EQ(later.size(), after.size());
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 2].mdtype, mdt_flush);
  EXPECT_EQ(after.back().mdtype, mdt_stop);
  EXPECT_EQ(after.back().shutdown, 1);
  // The stream starts again from a key frame afterwards.
  video->onPayload = nullptr;
  list->Dispatch(Frame(st_video, ft_noidr, 2000));
  list->Dispatch(Frame(st_video, ft_idr, 2040));
  ASSERT_TRUE(video->WaitFor([&](auto& ev) { return ev.size() >= later.size() + 5; }, kArrives));
  auto again = video->Events();
  EXPECT_EQ(again[later.size()].mdtype, mdt_start);
  EXPECT_EQ(again[later.size() + 4].pts, 2040u);
}

// A camera that ends its stream while the element is behind: every frame already queued still
// reaches it, in order, before flush and stop, even when the element first says its queue is full.
// A stop the client asks for drops them instead.
TEST_F(DeliveryTest, FramesQueuedWhenTheCameraEndsTheStreamAreStillDelivered) {
  for (bool cameraEnded : {true, false}) {
    SCOPED_TRACE(cameraEnded ? "camera ended the stream" : "client stopped");
    auto* video = Element("video");
    std::atomic<int> calls{0};
    video->onPayload = [&] {
      // Slow, and full once on the way: the queue is still long when the stream ends.
      video->payloadAnswer = ++calls == 10 ? S_MEDIA_QUEUE_FULL : S_OK;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    uint32_t cookie = Subscribe(video, st_video);
    const int frames = 60;
    for (int i = 0; i < frames; ++i) list->Dispatch(Frame(st_video, i == 0 ? ft_idr : ft_noidr, 1000 + 40 * i));
    ASSERT_TRUE(video->WaitFor([](auto& ev) { return Payloads(ev) >= 2; }, kArrives));
    list->Find(cookie)->delivery->StopDelivering(cameraEnded);
    auto ev = video->Events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[ev.size() - 2].mdtype, mdt_flush);
    EXPECT_EQ(ev.back().mdtype, mdt_stop);
    std::vector<uint64_t> pts;
    for (auto& e : ev)  // a refused frame is offered again: counted once
      if (e.mdtype == mdt_write_payload && (pts.empty() || pts.back() != e.pts)) pts.push_back(e.pts);
    if (cameraEnded) {
      ASSERT_EQ(pts.size(), size_t(frames));
      for (int i = 0; i < frames; ++i) EXPECT_EQ(pts[i], uint64_t(1000 + 40 * i)) << i;
    } else {
      EXPECT_LT(pts.size(), size_t(frames));
    }
    EXPECT_EQ(list->Remove(cookie), S_OK);
  }
}

// A live picture's decoder is handed each frame by the thread that dispatches it (the event loop)
// while nothing waits before the frame: the delivery thread is not woken for every picture. A
// frame the decoder refuses goes to the delivery thread, with every frame after it until the queue
// is empty again; nothing is lost and the order holds. The recorder and sound keep their thread.
TEST_F(DeliveryTest, ALiveDecoderIsHandedItsFramesByTheDispatchingThread) {
  struct Case {
    const char* what;
    int32_t type;
    stream_type_t stream;
    frame_type_t first, next;
    bool atOnce;
  };
  const Case cases[] = {
      {"live video", st_video, st_video, ft_idr, ft_noidr, true},
      {"recorder", st_video | st_audio, st_video, ft_decoder_data, ft_noidr, false},
      {"sound", st_audio, st_audio, ft_audio, ft_audio, false},
  };
  const auto here = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* e = Element(c.what);
    std::mutex lock;
    std::vector<bool> onDispatcher;  // per offer, in order
    std::atomic<int> refusals{0};
    e->onPayload = [&] {
      std::lock_guard g(lock);
      onDispatcher.push_back(std::this_thread::get_id() == here);
      // The answer is read before this runs: this sets the next offer's.
      e->payloadAnswer = --refusals > 0 ? S_MEDIA_QUEUE_FULL : S_OK;
    };
    auto offers = [&] { return Payloads(e->Events()); };
    auto offered = [&](size_t n) { return e->WaitFor([n](auto& ev) { return Payloads(ev) >= n; }, kArrives); };
    uint32_t cookie = Subscribe(e, c.type);
    CAutoDeliverBuffer& q = *list->Find(cookie)->delivery;
    for (int i = 0; i < kArrives / 5 && !q.ThreadRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(q.ThreadRunning());

    list->Dispatch(Frame(c.stream, c.first, 1000));
    list->Dispatch(Frame(c.stream, c.next, 1040));
    if (c.atOnce) {
      EXPECT_EQ(offers(), 2u) << "taken before the dispatch returned";
    }
    ASSERT_TRUE(offered(2));
    refusals = 2;  // the third and fourth offers are refused
    e->payloadAnswer = S_MEDIA_QUEUE_FULL;
    list->Dispatch(Frame(c.stream, c.next, 1080));
    ASSERT_TRUE(offered(4)) << "the refused frame is offered again, with no frame after it";
    list->Dispatch(Frame(c.stream, c.next, 1120));  // behind the refused frame
    list->Dispatch(Frame(c.stream, c.next, 1160));
    ASSERT_TRUE(offered(7));
    // Once the queue has drained (the thread let go of it), frames go at once again.
    int64_t pts = 1200;
    for (int tries = 0; tries < (c.atOnce ? 50 : 1); ++tries, pts += 40) {
      const size_t before = offers();
      list->Dispatch(Frame(c.stream, c.next, pts));
      ASSERT_TRUE(offered(before + 1));
      std::lock_guard g(lock);
      if (onDispatcher.back()) break;
    }

    std::vector<int64_t> order;
    for (auto& ev : e->Events())
      if (ev.mdtype == mdt_write_payload) order.push_back(int64_t(ev.pts));
    std::vector<int64_t> expected = {1000, 1040, 1080, 1080, 1080, 1120, 1160};
    for (int64_t p = 1200; p < pts + 1 && expected.size() < order.size(); p += 40) expected.push_back(p);
    EXPECT_EQ(order, expected);
    std::lock_guard g(lock);
    ASSERT_EQ(onDispatcher.size(), order.size());
    for (size_t i = 0; i < onDispatcher.size(); ++i) {
      if (!c.atOnce) {
        EXPECT_FALSE(onDispatcher[i]) << "offer " << i << " is the thread's";
      } else if (i < 3) {
        EXPECT_TRUE(onDispatcher[i]) << "offer " << i << " at once, the refused one too";
      } else if (i < 5) {
        EXPECT_FALSE(onDispatcher[i]) << "offer " << i << " is the thread's, again";
      }
    }
    if (c.atOnce) {
      EXPECT_TRUE(onDispatcher.back()) << "at once again once the queue drained";
    }
    EXPECT_EQ(list->Remove(cookie), S_OK);
  }
}

// The voluntary sleeps of a thread of this process so far (-1 when unreadable).
long SleepsOf(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// A delivery thread with nothing queued sleeps until a frame comes: no time-out is due, so it is
// not woken five times a second for nothing. The next frame is still delivered.
TEST_F(DeliveryTest, AnIdleDeliveryThreadSleepsUntilAFrameComes) {
  auto* audio = Element("audio");
  std::atomic<pid_t> thread{0};
  audio->onPayload = [&] { thread = pid_t(syscall(SYS_gettid)); };
  Subscribe(audio, st_audio);
  list->Dispatch(Frame(st_audio, ft_audio, 1000));
  ASSERT_TRUE(audio->WaitFor([](auto& ev) { return Payloads(ev) >= 1; }, kArrives));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it goes back to sleep
  const long before = SleepsOf(thread);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(SleepsOf(thread) - before, 1) << "woken while nothing was queued";
  list->Dispatch(Frame(st_audio, ft_audio, 2000));
  ASSERT_TRUE(audio->WaitFor([](auto& ev) { return Payloads(ev) >= 2; }, kArrives));
}

TEST_F(DeliveryTest, StopOfNeverStartedSubscriberSendsOnlyStop) {
  auto* video = Element("video");
  uint32_t cookie = Subscribe(video, st_video);
  list->Find(cookie)->delivery->StopDelivering();
  auto ev = video->Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].mdtype, mdt_stop);
}

TEST_F(DeliveryTest, AudioSubscriberOfSessionWithoutAudioGetsNoAudioFlag) {
  auto* audio = Element("audio");
  Subscribe(audio, st_audio);
  list->SetNoAudio(true);
  list->Dispatch(Frame(st_video, ft_idr, 5000));
  list->Dispatch(Frame(st_video, ft_noidr, 5040));
  auto ev = audio->Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].mdtype, mdt_start);
  EXPECT_EQ(ev[1].action, sa_init_session);
  EXPECT_EQ(ev[1].stype, st_audio);
  EXPECT_EQ(ev[1].noAudio, 1);
  EXPECT_EQ(ev[1].initStreamTime, 5000u);
}

TEST_F(DeliveryTest, CookiesAndWake) {
  auto* a = Element("a");
  auto* b = Element("b");
  uint32_t ca = Subscribe(a, st_video);
  uint32_t cb = Subscribe(b, st_audio);
  EXPECT_EQ(ca, 0u);
  EXPECT_EQ(cb, 1u);
  uint32_t again = 9;
  EXPECT_EQ(list->Add(a, 0, st_video | st_audio, &again), S_FALSE);
  EXPECT_EQ(again, ca);
  EXPECT_EQ(list->Find(ca)->type.load(), st_video | st_audio);
  EXPECT_EQ(list->Remove(ca), S_OK);
  EXPECT_EQ(list->Remove(ca), S_FALSE);
  EXPECT_EQ(list->Remove(7), E_INVALIDARG);
  EXPECT_EQ(list->Wake(ca), E_MEDIA_BAD_COOKIE);
  EXPECT_EQ(list->Wake(cb), S_OK);
  // Held by another thread: answered at once without waking.
  std::atomic<bool> held{false}, release{false};
  std::thread t([&] {
    std::lock_guard g(list->Lock());
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(list->Wake(cb), S_FALSE);
  release = true;
  t.join();
  uint32_t reused = 9;
  EXPECT_EQ(list->Add(a, 0, st_video, &reused), S_OK);
  EXPECT_EQ(reused, ca);  // the freed slot comes back first
}

// Which queued frames wake the delivery thread: sequences as cameras send them, each frame with
// whether it must wake the thread.
TEST(PictureWake, VideoWakesOncePerPictureWhereTheCameraMarksItsEnd) {
  struct Step {
    int32_t type;
    int64_t pts;
    bool ends;
    bool wakes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a camera that never marks an end: every frame",
       {{st_video, 0, false, true}, {st_video, 0, false, true}, {st_video, 33, false, true}}},
      {"parameter sets and three slices: at the marked last slice only",
       {{st_video, 0, true, true},
        {st_video, 33, false, false},
        {st_video, 33, false, false},
        {st_video, 33, false, false},
        {st_video, 33, false, false},
        {st_video, 33, true, true},
        {st_video, 66, true, true}}},
      {"the marked slice was lost: the next picture's first slice wakes it",
       {{st_video, 0, true, true}, {st_video, 33, false, false}, {st_video, 66, false, true},
        {st_video, 66, true, true}}},
      {"sound between the slices of a picture wakes it at once",
       {{st_video, 0, true, true}, {st_video, 33, false, false}, {st_audio, 20, false, true},
        {st_video, 33, true, true}}},
  };
  for (const Case& c : cases) {
    CPictureWake wake;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(wake.Wakes(s.type, s.pts, s.ends), s.wakes) << c.what << ", frame " << i;
    }
  }
}

// The recorder's thread is woken at most once a batch, whatever comes: pictures, their slices,
// sound between them; the first frame after a pause wakes it at once.
TEST(BatchWake, TheRecorderIsWokenAtMostOnceABatch) {
  using std::chrono::milliseconds;
  const CBatchWake::Clock::time_point t0{};
  const struct {
    int ms;
    bool wakes;
  } steps[] = {{0, true}, {20, false}, {33, false}, {66, false}, {99, false}, {100, true},
               {133, false}, {199, false}, {200, true}, {900, true}, {901, false}, {1000, true}};
  CBatchWake wake;
  for (const auto& s : steps) EXPECT_EQ(wake.Wakes(t0 + milliseconds(s.ms)), s.wakes) << "at " << s.ms << " ms";
}

// Frames queued after the recorder's last wake-up reach it all the same when the stream pauses.
TEST_F(DeliveryTest, FramesHeldBackFromTheRecorderReachItWhenTheStreamPauses) {
  CRecordingElement* e = Element("recorder");
  Subscribe(e, st_video | st_audio);
  for (int i = 0; i < 5; ++i) {
    COutputFrame f = Frame(st_video, i == 0 ? ft_idr : ft_noidr, 1000 + 33 * i);
    f.endsAccessUnit = true;
    list->Dispatch(f);
  }
  ASSERT_TRUE(e->WaitFor([&](const std::vector<RecordedEvent>& ev) { return Payloads(ev) == 5; }, kArrives))
      << "the frames after the first wake-up wait for the thread's time-out, not for more frames";
}

// Slices of a picture reach the element together with the slice that ends it.
TEST_F(DeliveryTest, SlicesOfAPictureAreDeliveredWithItsLastSlice) {
  CRecordingElement* e = Element("decoder");
  uint32_t cookie = Subscribe(e, st_video);
  auto frame = [&](frame_type_t ft, int64_t pts, bool ends) {
    COutputFrame f = Frame(st_video, ft, pts);
    f.endsAccessUnit = ends;
    return f;
  };
  list->Dispatch(frame(ft_idr, 1000, true));
  for (int i = 0; i < 3; ++i) list->Dispatch(frame(ft_noidr, 1033, false));
  list->Dispatch(frame(ft_noidr, 1033, true));
  ASSERT_TRUE(e->WaitFor([&](const std::vector<RecordedEvent>& ev) { return Payloads(ev) == 5; }, kArrives))
      << "every slice is delivered";
  EXPECT_EQ(list->Find(cookie)->delivery->QueuedFrames(), 0u);
}

TEST(FrameMemory, CopiedOutputFrameKeepsBlockAlive) {
  IMirel* mirel = nullptr;
  ASSERT_EQ(CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&mirel)), S_OK);
  auto first = std::make_unique<COutputFrame>(mirel);
  const uint8_t prefix[4] = {0, 0, 0, 1}, bytes[1000] = {0x65};
  ASSERT_TRUE(first->Fill(prefix, 4, bytes, 1000, 16));
  EXPECT_EQ(first->length, 1020u);
  void* block = first->data;
  COutputFrame copy(*first);
  first.reset();
  EXPECT_EQ(static_cast<uint8_t*>(copy.data)[3], 1);
  EXPECT_EQ(static_cast<uint8_t*>(copy.data)[4], 0x65);
  EXPECT_EQ(copy.data, block);
  EXPECT_EQ(static_cast<CMirel*>(mirel)->LiveBlocks(), 1u);
  copy.ReleaseData();
  EXPECT_EQ(static_cast<CMirel*>(mirel)->LiveBlocks(), 0u);
  mirel->Release();
}

}  // namespace
