// The operator learns that recording stopped reaching the disk, and that it came back:
// a real recorder fills a small disk of the test's own, the archive posts on the event
// hub, and the main window's hub listener turns that into the notice and the log rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "Com/Media/avmedia/tests/archive_fixture.h"
#include "Com/Media/avmedia/tests/small_disk.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

using namespace layout_test;

namespace {

constexpr int64_t kKey = CxeUserDefEvtMgr::kRecordingFaultKey;

// The component as the container starts it, on the environment's data folder.
ComPtr<CBase> MakeBase(const LayoutEnv& env) {
  auto base = com::MakeObject<CBase>();
  const std::u16string home = text::Utf8ToUtf16(env.Home());
  BSTR folder = SysAllocStringLen(home.data(), static_cast<UINT>(home.size()));
  int64_t out = 0;
  EXPECT_EQ(base->Initialize(env.HostValue(), &folder, nullptr, &out), S_OK);
  SysFreeString(folder);
  return base;
}

std::string LogRows(const LayoutEnv& env, uint32_t stringId) {
  return env.Sql("select count(*) from Log where sEvent='@" + std::to_string(stringId) + "';");
}

TEST(RecordingNotice, AFullDiskIsShownUntilRecordingResumes) {
  std::string why;
  if (!SmallDisk::EnterNamespace(&why)) GTEST_SKIP() << why;
  LayoutEnv env;
  TempDir media;
  SmallDisk disk;
  ASSERT_TRUE(disk.Mount(media.path / "disk", 24));
  const std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 40.0);
  ASSERT_FALSE(file.empty());

  ComPtr<CBase> base = MakeBase(env);
  auto main = std::make_unique<CdMain>(base->Services(), env.HostDialog());
  main->setGeometry(0, 0, 1280, 800);
  main->show();
  env.HostDialog()->resize(1280, 800);
  env.HostDialog()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));

  IMirel* mirel = NewMirel();
  IStreamToolkit* tk = nullptr;
  ASSERT_EQ(CreateStreamToolkit(nullptr, IID_IStreamToolkit, reinterpret_cast<void**>(&tk)), S_OK);
  const std::u16string folder = text::Utf8ToUtf16((media.path / "disk").string());
  ASSERT_EQ(tk->OpenDB(folder.c_str(), u"master2.db", 0, 6000000, 0), S_OK);
  auto rec = std::make_unique<RecordingFromFile>(tk, mirel);
  ASSERT_TRUE(rec->ok());
  rec->PlayInBackground(file, WallMs());

  EXPECT_TRUE(PumpUntil([&] { return rec->SentMs() >= 2000; }, 20000));
  EXPECT_FALSE(base->Shell().IsFloatingMessageShown(kKey)) << "a notice while recording works";
  disk.Fill();
  EXPECT_TRUE(PumpUntil([&] { return base->Shell().IsFloatingMessageShown(kKey) != 0; }, 20000))
      << "no notice of the full disk";
  EXPECT_EQ(LogRows(env, txt::kRecordingStopped), "1\n");
  // It stays while nothing is recorded: footage is being lost.
  Pump(3000);
  EXPECT_TRUE(base->Shell().IsFloatingMessageShown(kKey));
  disk.Free();
  EXPECT_TRUE(PumpUntil([&] { return !base->Shell().IsFloatingMessageShown(kKey); }, 25000))
      << "the notice outlived the fault";
  EXPECT_EQ(LogRows(env, txt::kRecordingResumed), "1\n");
  EXPECT_FALSE(base->Shell().UserDefinedEvents().RecordingFails());

  rec.reset();
  tk->CloseDB();
  tk->Release();
  mirel->Release();
  main.reset();
  base.reset();
}

// Channels fail and resume on their own; one notice covers them all and goes only when
// the last of them records again.
TEST(RecordingNotice, OneNoticeForEveryFailingChannel) {
  LayoutEnv env;
  ComPtr<CBase> base = MakeBase(env);
  CxeUserDefEvtMgr& events = base->Shell().UserDefinedEvents();
  struct Step {
    int32_t channel;
    bool failing;
    bool shownAfter;
  };
  const Step steps[] = {
      {1, false, false},  // a resume nobody failed before: nothing to say
      {1, true, true},   {2, true, true}, {1, true, true},  // a repeat changes nothing
      {1, false, true},  // channel 2 still loses footage
      {2, false, false}, {3, true, true}, {3, false, false},
  };
  for (const Step& s : steps) {
    events.OnRecordingFault(s.channel, s.failing);
    if (s.shownAfter)
      EXPECT_TRUE(base->Shell().IsFloatingMessageShown(kKey)) << "after channel " << s.channel;
    else
      EXPECT_TRUE(PumpUntil([&] { return !base->Shell().IsFloatingMessageShown(kKey); }, 3000)) << "after channel " << s.channel;
  }
  EXPECT_EQ(LogRows(env, txt::kRecordingStopped), "2\n");
  EXPECT_EQ(LogRows(env, txt::kRecordingResumed), "2\n");
}

}  // namespace
