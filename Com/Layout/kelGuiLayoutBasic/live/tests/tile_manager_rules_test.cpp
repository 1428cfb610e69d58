// The tile manager's rules as tables: the device notifications, the hub's events, the stream
// notices kept per channel and the device tree's mark after a video switch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"
#include "Com/Layout/kelGuiLayoutBasic/live/TileManagerModel.h"
#include "common/spine/MsgIds.h"

using namespace live;

namespace live {
inline std::ostream& operator<<(std::ostream& o, const TilesStep& s) {
  const char* kinds[] = {"nothing", "add", "retitle", "remove", "restart"};
  return o << (s.bindStored ? "bind stored, " : "") << (s.startAll ? "start all, " : "")
           << kinds[static_cast<int>(s.kind)] << " " << s.device << "/" << s.channelId;
}
inline std::ostream& operator<<(std::ostream& o, const CameraMark& m) {
  return o << (m.tell ? "tell " : "silent ") << m.group << "/" << m.device << " image " << m.image;
}
}  // namespace live

TEST(TileManagerRules, DeviceNotificationsAskTheTilesInOrder) {
  using K = TilesStep::Kind;
  const int32_t removed[2] = {17, 4};  // {camera, group}
  const auto pair = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(removed));
  struct Case {
    const char* what;
    int32_t type;
    uint64_t v1, v2, v3;
    bool storedRead;
    TilesStep want;
  };
  const Case cases[] = {
      {"the list loaded: the stored cells, then the video", kDevLoaded, 0, 0, 0, false, {true, true, K::kNothing, -1, 0}},
      {"loaded again after a re-check: nothing", kDevLoaded, 0, 0, 0, true, {}},
      // v1 is the camera's place in the list, v2 the camera, v3 its channel id.
      {"a camera added", kDevAdded, 3, 17, 5, true, {false, false, K::kAdd, 17, 5}},
      {"a camera added before the list was bound", kDevAdded, 3, 17, 5, false, {false, false, K::kAdd, 17, 5}},
      {"a camera updated", kDevUpdated, 17, 2, 0, true, {false, false, K::kRetitle, 17, 0}},
      {"a camera removed", kDevRemoved, pair, 0, 0, true, {false, false, K::kRemove, 17, 0}},
      {"a removal without its pair", kDevRemoved, 0, 0, 0, true, {}},
      {"a camera re-read", kDevReread, 17, 0, 0, true, {false, false, K::kRestart, 17, 0}},
      {"a camera reconnected", kDevReconnected, 17, 0, 0, true, {false, false, K::kRestart, 17, 0}},
      // The stored cells come first, without starting every stream: the restart opens the one.
      {"a camera answering before the list was bound", kDevReconnected, 17, 0, 0, false,
       {true, false, K::kRestart, 17, 0}},
      {"re-read before the list was bound", kDevReread, 17, 0, 0, false, {true, false, K::kRestart, 17, 0}},
      // The view's own messages and the tree's are not the manager's.
      {"focus a camera", kDevFocusCamera, 17, 0, 0, false, {}},
      {"show a camera alone", kDevShowCamera, 17, 0, 0, false, {}},
      {"the tree's picture", kDevCameraImage, 1, 17, kCameraOnline, false, {}},
      {"a page shown", kDevPageShown, 1, 0, 0, false, {}},
      {"a group deleted", kDevGroupDeleted, 4, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StepForDeviceNotice(c.type, c.v1, c.v2, c.v3, c.storedRead), c.want);
  }
}

namespace {
StreamNoticeBody Notice(int32_t channel, bool connected, const char16_t* video = u"", const char16_t* audio = u"") {
  StreamNoticeBody b{};
  b.kind = kUserEventStreamNotice;
  b.channel = channel;
  b.connected = connected ? 1 : 0;
  if (connected) {
    b.video = 1;
    b.audio = 2;
    b.recording = -1;
  }
  std::char_traits<char16_t>::copy(b.videoCodec, video, std::char_traits<char16_t>::length(video));
  std::char_traits<char16_t>::copy(b.audioCodec, audio, std::char_traits<char16_t>::length(audio));
  return b;
}

// The bytes of a payload as the hub hands them over.
std::vector<uint8_t> Bytes(const void* body, size_t size) {
  std::vector<uint8_t> bytes(kUserEventBodySize);
  std::memcpy(bytes.data(), body, size);
  return bytes;
}
}  // namespace

TEST(TileManagerRules, OnlyVideoSwitchesAndStreamNoticesReachTheTiles) {
  using K = HubEvent::Kind;
  const UserEventBody lost = MakeVideoLossBody(7, true);
  const UserEventBody back = MakeVideoLossBody(7, false);
  UserEventBody highChannel = MakeVideoLossBody(200, true);
  UserEventBody otherKind = MakeVideoLossBody(7, true);
  otherKind.kind = kUserEventAudioChannel;
  // Any non-zero byte is a loss.
  UserEventBody byteLoss = MakeVideoLossBody(9, false);
  byteLoss.u.videoLost = 0x80;
  const StreamNoticeBody notice = Notice(12, true, u"H264", u"AAC");
  StreamNoticeBody noticeOtherKind = notice;
  noticeOtherKind.kind = kUserEventVideoLoss;

  struct Case {
    const char* what;
    uint64_t type;
    std::vector<uint8_t> payload;  // empty: none
    K kind;
    int32_t channel;
    bool lost;
  };
  const Case cases[] = {
      {"video lost", kXEvtUserFirst, Bytes(&lost, sizeof lost), K::kVideo, 7, true},
      {"video back", kXEvtUserFirst, Bytes(&back, sizeof back), K::kVideo, 7, false},
      {"the channel is one byte", kXEvtUserFirst, Bytes(&highChannel, sizeof highChannel), K::kVideo, 200, true},
      {"any byte but 0 is lost", kXEvtUserFirst, Bytes(&byteLoss, sizeof byteLoss), K::kVideo, 9, true},
      {"another kind of user event", kXEvtUserFirst, Bytes(&otherKind, sizeof otherKind), K::kNone, -1, false},
      {"a video switch under another type", kXEvtUserFirst + 1, Bytes(&lost, sizeof lost), K::kNone, -1, false},
      {"a video switch posted as a notice", kXEvtStreamNotice, Bytes(&lost, sizeof lost), K::kNone, -1, false},
      {"no payload", kXEvtUserFirst, {}, K::kNone, -1, false},
      {"no notice payload", kXEvtStreamNotice, {}, K::kNone, -1, false},
      {"a stream notice", kXEvtStreamNotice, Bytes(&notice, sizeof notice), K::kNotice, 12, false},
      {"a notice of another kind", kXEvtStreamNotice, Bytes(&noticeOtherKind, sizeof notice), K::kNone, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HubEvent e = ReadHubEvent(c.type, c.payload.empty() ? nullptr : c.payload.data());
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.channel, c.channel);
    EXPECT_EQ(e.lost, c.lost);
  }
  const HubEvent e = ReadHubEvent(kXEvtStreamNotice, &notice);
  EXPECT_EQ(0, std::memcmp(&e.notice, &notice, sizeof notice)) << "the notice is handed on whole";
}

TEST(TileManagerRules, ANoticeLastsWhileItsCameraIsConnected) {
  StreamNotices notices;
  EXPECT_EQ(notices.Of(12), nullptr);

  const TileNotice* n = notices.Take(Notice(12, true, u"H264", u"AAC"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n, notices.Of(12));
  EXPECT_EQ(n->video, 1);
  EXPECT_EQ(n->audio, 2);
  EXPECT_EQ(n->recording, -1);
  EXPECT_EQ(n->videoCodec, u"H264");
  EXPECT_EQ(n->audioCodec, u"AAC");

  ASSERT_NE(notices.Take(Notice(5, true, u"MJPEG")), nullptr);
  // A camera's name for its codec that fills the field has no NUL: it ends with the field.
  StreamNoticeBody full = Notice(12, true, u"", u"G711");
  std::fill(std::begin(full.videoCodec), std::end(full.videoCodec), u'x');
  full.video = 2;
  n = notices.Take(full);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->videoCodec, std::u16string(32, u'x'));
  EXPECT_EQ(n->audioCodec, u"G711");
  EXPECT_EQ(n->video, 2);

  // The connection ended: the channel has no notice any more, the others keep theirs.
  EXPECT_EQ(notices.Take(Notice(12, false)), nullptr);
  EXPECT_EQ(notices.Of(12), nullptr);
  ASSERT_NE(notices.Of(5), nullptr);
  EXPECT_EQ(notices.Of(5)->videoCodec, u"MJPEG");
  EXPECT_EQ(notices.Take(Notice(30, false)), nullptr) << "an end without a start";
}

TEST(TileManagerRules, TheTreeMarksTheFirstCameraOnTheSwitchedChannel) {
  // The list's order: the gate on 5, the yard on 6, a copy of the gate's channel after them, and
  // a row whose channel id is the focus cell's number (no camera takes it, a stored row may hold it).
  const std::vector<ChannelCamera> cameras = {{1, 11, 5}, {2, 12, 6}, {3, 13, 5}, {4, 14, kFocusChannel}};
  struct Case {
    const char* what;
    int32_t channel;
    bool lost;
    CameraMark want;
  };
  const Case cases[] = {
      {"the gate lost", 5, true, {true, 1, 11, kCameraOtherState}},
      {"the gate back", 5, false, {true, 1, 11, kCameraOnline}},
      {"the yard lost", 6, true, {true, 2, 12, kCameraOtherState}},
      {"a channel no camera has", 7, true, {}},
      {"the focus cell's second stream", kFocusChannel, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MarkAfterVideo(c.channel, c.lost, cameras), c.want);
  }
  EXPECT_EQ(MarkAfterVideo(5, true, {}), CameraMark{}) << "no cameras";
}
