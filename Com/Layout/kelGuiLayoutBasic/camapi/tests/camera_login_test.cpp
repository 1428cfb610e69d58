// The connection record in a test's failure message.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"

namespace {
// A short password sits inside the text object itself, where a byte dump of the record
// would show it; a long one sits behind a pointer.
TEST(CameraLoginTest, APrintedRecordNamesTheCameraButNeverItsPassword) {
  for (const std::u16string password : {u"pw7", u"a much longer password of the camera 1234567890"}) {
    const CameraLogin camera{u"10.0.0.7", u"admin", password, 8080, kFamilyCgi};
    const std::string printed = ::testing::PrintToString(camera);
    EXPECT_EQ(printed, "{10.0.0.7:8080, user \"admin\", password (hidden), family 1}");
  }
}
}  // namespace
