// Tells every camera with event recording where to push its events: the local IPv4
// address through which this computer reaches the camera and the event web server's
// port. A push object runs once on its own thread and deletes itself.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"

// One row of the view vCameraEvent_new as read from the database; an absent value
// is a NULL column.
struct CameraEventViewRow {
  std::optional<int64_t> iInd;
  std::optional<int64_t> iChlId;
  std::optional<std::u16string> sIp;
  std::optional<std::u16string> sPort;
  std::optional<std::u16string> sLoginAcct;
  std::optional<std::u16string> sLoginPwd;  // the clear password, opened for this process
  std::optional<int64_t> iIndHttpApiType;
  std::optional<std::u16string> ScheduleString;
};

// What a push needs of the layout component. Called on the push's thread.
struct ICameraEventContext {
  virtual ~ICameraEventContext() = default;
  // The "WebServerPort" setting (8888 by default).
  virtual int32_t WebServerPort() = 0;
  // Reads every row of vCameraEvent_new into the sink; 0 on success.
  virtual int32_t ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) = 0;
};

// A camera to tell, after the checks of the view's row. Its login's texts are kept whole: a
// password cut short would fail the login, and the camera would never push its events.
struct CameraEventRow {
  int32_t device = 0;
  int32_t channel = 0;
  CameraLogin login;
  int32_t md = 0, ad = 0, td = 0, di = 0;
};

class CHttpIpcamEventSettings {
 public:
  // Starts the push at once; the object frees itself when its thread ends. A null
  // context reads no rows.
  static void Start(ICameraEventContext* context);
  // Waits until every push has ended (bounded); true when none is left. The layout
  // component calls it before the context goes away.
  static bool WaitAll(int32_t timeoutMs);

  // The row checks: false drops the row.
  static bool OnQueryRow(const CameraEventViewRow& row, CameraEventRow* out);

 private:
  explicit CHttpIpcamEventSettings(ICameraEventContext* context) : context_(context) {}
  void Run();

  ICameraEventContext* context_;
  std::vector<CameraEventRow> rows_;
};

namespace camapi {
// The machine's IPv4 addresses (host byte order, 0 skipped), in interface order.
bool LocalIPv4Addresses(std::vector<uint32_t>* out);
// The local address that shares the longest leading run of octets with the camera
// (first in order on a tie; loopback never; none sharing the first octet: empty).
std::u16string ChooseLocalAddress(std::u16string_view camera, const std::vector<uint32_t>& local);
}  // namespace camapi
