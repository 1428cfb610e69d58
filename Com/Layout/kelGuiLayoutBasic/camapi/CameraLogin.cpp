/*
 * Turns a device record into the login that camera operations take: the one-argument form settles
 * the family, then the two-argument form copies the texts and reads the port.
 */
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"

#include <iterator>
#include <ostream>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"

namespace {
// A text field of the record, up to its NUL or its end.
template <size_t N>
std::u16string Field(const char16_t (&field)[N]) {
  return std::u16string(field, text::U16Length(field, N));
}
}  // namespace

CameraLogin CameraLoginOf(const DeviceRow& row, int32_t family) {
  CameraLogin login;
  login.host = Field(row.sIp);
  login.user = Field(row.sLoginAcct);
  login.password = Field(row.sLoginPwd);
  // The record keeps the port as text, the login as a number.
  login.port = storage::ParseLeadingInt(Field(row.sPort));
  login.family = family;
  return login;
}

void PrintTo(const CameraLogin& camera, std::ostream* out) {
  *out << "{" << text::Utf16ToUtf8(camera.host) << ":" << camera.port << ", user \"" << text::Utf16ToUtf8(camera.user)
       << "\", password (hidden), family " << camera.family << "}";
}

CameraLogin CameraLoginOf(const DeviceRow& row) {
  // A stored value at or below kFamilyUnknown counts as naming no family.
  return CameraLoginOf(row, row.iIndHttpApiType > kFamilyUnknown ? row.iIndHttpApiType : kFamilyJson);
}
