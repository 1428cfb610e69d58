// The camera interfaces with the real settings database built from the seed.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "platform/gui/text.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"

namespace {
using StorageGlueTest = storage_test::StorageTest;

// The seeded pass phrase and the built-in salt are the ones the cameras use: a
// simulator left at its own defaults accepts our login.
TEST_F(StorageGlueTest, SeededPassPhraseLogsIntoADefaultCamera) {
  // Replaces whatever pass phrase the process holds, so the login further down works with the one
  // that LoadBodyPassPhrase reads from the seeded database.
  camapi::SetBodyPassPhrase("");
  ASSERT_TRUE(camapi::LoadBodyPassPhrase());
  camtest::CamSim::Options o;
  o.defaultPassPhrase = true;
  camtest::CamSim sim(o);
  ASSERT_TRUE(sim.ok());
  CHttpApi_GM gm;
  EXPECT_EQ(gm.CheckLogin({sim.whost(), u"admin", u"admin", 9091}), 1);
  // The pass phrase belongs to the process and not to this test, so the one that the simulator
  // tests expect is put back at the end.
  camtest::UseTestPassPhrase();
}

TEST_F(StorageGlueTest, EventViewRowsCarryTheOpenedPassword) {
  CDbSqlite_Device devices;
  DeviceRow d;
  text::CopyToField(d.sName, std::u16string(u"front"));
  text::CopyToField(d.sIp, std::u16string(u"10.99.0.2"));
  text::CopyToField(d.sPort, std::u16string(u"80"));
  text::CopyToField(d.sLoginAcct, std::u16string(u"admin"));
  // The quote inside the password shows that such a character comes through storing and reading
  // unchanged; the row read back must hold the same text.
  text::CopyToField(d.sLoginPwd, std::u16string(u"S3cret\"pw"));
  d.iIndHttpApiType = 2;
  d.iChlId = 7;
  int32_t id = devices.Insert(d);
  ASSERT_GT(id, 0);
  CDBSqliteScheduleRecord schedule;
  // The schedule belongs to the device by the id that Insert returned, so it can only be written
  // after the device row.
  ASSERT_EQ(schedule.Insert(id, "{\"RecordingState\":20,\"Sched\":\"x\"}"), 1);
  camapi::CameraEventViewSource source(8888);
  std::vector<CameraEventRow> kept;
  // The callback runs during the read and copies each row that OnQueryRow accepts; the read itself
  // reports success as 0. One device with one schedule must give exactly one kept row.
  ASSERT_EQ(source.ReadCameraEventRows([&](const CameraEventViewRow& row) {
    CameraEventRow r;
    if (CHttpIpcamEventSettings::OnQueryRow(row, &r)) kept.push_back(r);
  }), 0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].channel, 7);
  EXPECT_EQ(kept[0].login.password, u"S3cret\"pw");
  EXPECT_EQ(kept[0].md, 1);
  EXPECT_EQ(kept[0].td, 1);
  EXPECT_EQ(kept[0].ad, 0);
}
}  // namespace
