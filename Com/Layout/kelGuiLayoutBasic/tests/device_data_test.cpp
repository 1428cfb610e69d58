// The device list over a settings database written by sqlite3.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/tests/listener_recorder.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/text.h"

namespace {

using Recorder = layout_test::ListenerRecorder;

class DeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Sql(
        "insert into Device (iInd, iIndDeviceGroup, sUniqID, sName, sIp, sPort, sLoginAcct, iIndHttpApiType, iChlId)"
        " values (1, 1, 'uuid:cam-one', 'Gate', '10.0.0.5', '80', 'admin', 2, 3),"
        "        (2, 1, '', 'Yard', '10.0.0.6', '8080', 'op', 4, 4);"
        "update LiveChl set iIndDevice = 1 where iInd in (2, 5, 7);");
    ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(env_.Db()).c_str()), 1);
  }
  void TearDown() override { CloseSharedDatabase(); }
  layout_test::LayoutEnv env_;
};

TEST(HashUniqueId, XorOfLittleEndianWords) {
  EXPECT_EQ(HashUniqueId(nullptr), 0);
  EXPECT_EQ(HashUniqueId(u""), 0);
  const int32_t abcd = 'a' | 'b' << 8 | 'c' << 16 | 'd' << 24;
  EXPECT_EQ(HashUniqueId(u"abcd"), abcd);
  EXPECT_EQ(HashUniqueId(u"abcde"), abcd ^ 'e');
  EXPECT_EQ(HashUniqueId(u"abcdabcd"), 0);
}

TEST_F(DeviceDataTest, LoadsTheViewAndTheLiveCells) {
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  ASSERT_EQ(devices.GetDeviceCount(), 2);
  const DeviceRecord* gate = devices.FindDevice(1);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(std::u16string(gate->row.sName), u"Gate");
  EXPECT_EQ(gate->row.iChlId, 3);
  EXPECT_EQ(gate->row.uniqKey, HashUniqueId(u"uuid:cam-one"));
  EXPECT_EQ(gate->baseAddress, u"http://10.0.0.5/");
  EXPECT_NE(dynamic_cast<CCameraSetting_GM*>(gate->settings.get()), nullptr);
  // Three cells: the first low, the others OR-ed into the high half.
  EXPECT_EQ(gate->cells, 2 | (5 << 16) | (7 << 16));
  const DeviceRecord* yard = devices.FindDeviceByChannel(4);
  ASSERT_NE(yard, nullptr);
  EXPECT_TRUE(yard->baseAddress.empty()) << "family 4 has no base address";
  EXPECT_EQ(yard->settings, nullptr);
  EXPECT_EQ(devices.FindDeviceByUniqKeyOrIp(12345, u"10.0.0.6"), yard);
  EXPECT_EQ(devices.FindDeviceByUniqKeyOrIp(12345, u"10.0.0.7"), nullptr);
  EXPECT_EQ(devices.GetDeviceAt(2), nullptr);
  EXPECT_EQ(devices.IndexOfDevice(2), 1);
  EXPECT_EQ(devices.CopyDevices().size(), 2u);
}

TEST_F(DeviceDataTest, CommandsNotifyAndRelay) {
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  Recorder tree, tiles;
  EXPECT_EQ(devices.AddObserver(&tree), 0);
  EXPECT_EQ(devices.AddObserver(&tree), CDeviceDataMgr::kErrAlreadyRegistered);
  EXPECT_EQ(devices.AddObserver(&tiles), 0);

  // A relayed notification skips its sender.
  EXPECT_EQ(devices.HandleDeviceEvent(&tree, kDevLogWritten, 5000, 0, 0), S_OK);
  ASSERT_EQ(tiles.calls.size(), 1u);
  EXPECT_EQ(tiles.calls[0].type, 15);
  EXPECT_TRUE(tree.calls.empty());

  // An update reaches the sender too, with the group before the update.
  env_.Sql("update Device set iIndDeviceGroup = 2, sName = 'Gate 2' where iInd = 1;");
  EXPECT_EQ(devices.HandleDeviceEvent(&tree, kDevUpdated, 1, 0, 0), S_OK);
  ASSERT_EQ(tree.calls.size(), 1u);
  EXPECT_EQ(tree.calls[0].type, 2);
  EXPECT_EQ(tree.calls[0].v1, 1u);
  EXPECT_EQ(tree.calls[0].v2, 1u);
  EXPECT_EQ(std::u16string(devices.FindDevice(1)->row.sName), u"Gate 2");
  EXPECT_EQ(devices.FindDevice(1)->row.iIndDeviceGroup, 2);

  // Removal: notification 3 with the pair and the former position, then the record goes.
  int32_t pair[2] = {2, 1};
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uint64_t>(pair), 0, 0), S_OK);
  EXPECT_EQ(tiles.calls.back().type, 3);
  EXPECT_EQ(tiles.calls.back().v2, 1u);
  EXPECT_EQ(devices.FindDevice(2), nullptr);
  int32_t unknown[2] = {99, 1};
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uint64_t>(unknown), 0, 0),
            CDeviceDataMgr::kErrNotFound);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevReconnected, 99, 0, 0), CDeviceDataMgr::kErrNotFound);
}

}  // namespace
