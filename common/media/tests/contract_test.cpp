#include <gtest/gtest.h>

#include "common/media/media_components.h"

TEST(MediaContract, SuccessCodesAreNotFailures) {
  struct Case { HRESULT hr; bool failed; } cases[] = {
      {S_MEDIA_QUEUE_FULL, false}, {S_VIDEO_NO_WINDOWS, false}, {E_MEDIA_STREAM_TYPE, true},
      {E_MEDIA_NOT_INITIALIZED, true}, {E_ARCHIVE_BAD_RANGE, true}, {E_SCHEDULE_TOO_SHORT, true},
  };
  for (const auto& c : cases) EXPECT_EQ(FAILED(c.hr), c.failed) << std::hex << c.hr;
  EXPECT_EQ(static_cast<uint32_t>(S_MEDIA_QUEUE_FULL), 0x000C0003u);
  EXPECT_EQ(static_cast<uint32_t>(E_MEDIA_SETUP_REFUSED), 0x800C2008u);
}

TEST(MediaContract, RepeatSettingsCombineAsDayBits) {
  EXPECT_EQ(eWeekend, eSat | eSun);
  EXPECT_EQ(eWeekday, eMon | eTue | eWed | eThu | eFri);
  EXPECT_EQ(eDaily, eWeekday | eWeekend);
  EXPECT_EQ(eNoRepeat & eDaily, 0);
}

TEST(MediaContract, IdentifiersAreDistinct) {
  const GUID ids[] = {IID_IFlowgate, IID_ILiveControl, IID_IPlaybackControl, IID_IChannelManager,
                      IID_ILiveRecorderControl, IID_ICrossChannelControl, IID_IChannelEventSink,
                      IID_IMediaDecoder, IID_IVideoDecoderSettings, IID_IRecorder, IID_IArchiveReader,
                      IID_IStreamToolkit, IID_ICamManager, CLSID_VideoDecoder, CLSID_AudioDecoder,
                      CLSID_Recorder, CLSID_ArchiveReader, CLSID_StreamToolkit, CLSID_CamManager,
                      CLSID_CrossChannelManager};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  EXPECT_EQ(GuidToString(IID_IStreamToolkit), "{551A719A-A917-41AD-A3D7-C2D500A1F0A7}");
  EXPECT_EQ(GuidToString(CLSID_CrossChannelManager), "{37074E20-B1B7-4D4E-B31F-6C4BBDADFC17}");
}
