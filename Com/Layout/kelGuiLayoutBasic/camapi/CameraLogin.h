// How a camera is reached: its address, the port its pages answer on, the login and the
// family of its interface. Every camera operation takes one. The password goes to the camera
// client only; it is never written to a log or shown.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"

struct CameraLogin {
  std::u16string host, user, password;
  int32_t port = 0;
  int32_t family = kFamilyJson;
};

// The camera's connection from its device record, asked in its own family (the JSON family
// when the record names none): a CGI-family camera must not be sent JSON requests, nor the
// other way round.
CameraLogin CameraLoginOf(const DeviceRow& row);
// The same, asked in `family` whatever the record names (questions only one family answers).
CameraLogin CameraLoginOf(const DeviceRow& row, int32_t family);

// How a record reads in a test's failure message: address, port, user and family; the
// password only as "(hidden)", so a failed comparison never writes it out (a record
// without a printer would be written as its bytes, a short password among them).
void PrintTo(const CameraLogin& camera, std::ostream* out);
