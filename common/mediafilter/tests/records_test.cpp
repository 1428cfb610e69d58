#include <gtest/gtest.h>

#include "common/mediafilter/imediafilter.h"
#include "common/mediafilter/frame_memory.h"
#include "common/renderer/filter_impl.h"
#include "common/renderer/irenderer.h"
#include "common/servicethread/progress.h"
#include "common/servicethread/progress_report.h"

// A payload record and a renderer set-up share the union; a set-up from the
// source carries its block where a renderer set-up keeps its initial time.
TEST(MediaRecords, PayloadAndSetupFieldsDoNotOverlapWrongly) {
  media_data_t d{};
  d.write_payload.type = ft_idr;
  d.write_payload.nPTS = 123456789012345ull;
  d.write_payload.pData = &d;
  d.write_payload.nDataLength = 77;
  d.write_payload.pUserData = PackPictureSize(640, 480);
  EXPECT_EQ(d.write_payload.type, ft_idr);
  EXPECT_EQ(d.write_payload.nPTS, 123456789012345ull);
  EXPECT_EQ(d.write_payload.nDataLength, 77u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d.write_payload.pUserData), (640u << 16) | 480u);

  media_data_t s{};
  int block = 0;
  s.setup.action = sa_set_config;
  s.setup._u.config.pData = &block;
  s.setup._u.config.nDataLength = 4;
  // Read as a renderer set-up the block is not where a renderer expects it.
  EXPECT_NE(AsRenderSetup(s).pData, &block);

  render_setup r{};
  r.action = 1;
  r.nInitStreamTime = 10'000'000;
  r.pData = &block;
  r.nDataLength = 12;
  media_data_t m = MakeMediaData(r);
  EXPECT_EQ(AsRenderSetup(m).pData, &block);
  EXPECT_EQ(AsRenderSetup(m).nInitStreamTime, 10'000'000);
  EXPECT_EQ(AsRenderSetup(m).nDataLength, 12u);
}

TEST(MediaRecords, InterfaceIdsAreDistinct) {
  const IID ids[] = {IID_IMediaFilter, IID_IRenderer, IID_IPictor, IID_ISyncFilter, IID_ISonara};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]);
  EXPECT_EQ(GuidToString(CLSID_Pictor), "{F201377E-9606-4E74-83EA-1FBF9A1D0836}");
  EXPECT_EQ(GuidToString(CLSID_Sonara), "{EE0DC072-6BBF-4DE0-AB67-2A9CC3A043D3}");
  EXPECT_EQ(GuidToString(IID_ISyncFilter), "{BC726A5D-4273-22C1-86B1-52936B1801E9}");
}
