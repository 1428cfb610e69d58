/*
 * Queues page requests to a camera and turns its JSON reply into success or failure. AskCamera
 * takes a job from its caller; such a job can call SendCameraJson on the worker, which leaves the
 * reply to CameraReplyVerdict.
 */
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"

#include <QString>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraRequests.h"
#include "common/jsonmgr/JsonMgr.h"
#include "platform/gui/text.h"

bool AskCamera(CameraRequests& line, const DeviceRow* record, CameraJob job, std::function<void(HRESULT)> done) {
  if (!record) return false;
  // The login is built here, on the calling thread, and kept in the closure, so the closure itself
  // does not read the record on the worker.
  line.Run([job = std::move(job), login = CameraLoginOf(*record)](CameraHttpApiFacade& f) { return job(f, login); },
           std::move(done));
  return true;
}

HRESULT CameraReplyVerdict(std::string_view reply, std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  // For /json/SetOSDSettings the key is SetOSDSettingsResult; a path without a slash is used
  // whole.
  const std::u16string key =
      std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1)) + u"Result";
  CJsonMgr doc;
  if (!camapi::LoadReply(&doc, reply) || !doc.HasMember(key.c_str())) return E_FAIL;
  return QString::fromStdU16String(doc.GetString(key.c_str(), u"")).compare("OK", Qt::CaseInsensitive) == 0 ? 0
                                                                                                            : E_FAIL;
}

HRESULT SendCameraJson(CameraHttpApiFacade& facade, const CameraLogin& c, std::u16string_view path,
                       const std::string* body) {
  const std::u16string p(path);
  const std::u16string wide = body ? text::Utf8ToUtf16(*body) : std::u16string();
  std::string reply;
  const HRESULT hr = facade.SendRequest(c, p.c_str(), body ? wide.c_str() : nullptr, 0, &reply);
  // A failed send goes back unchanged; the reply is judged only after a 0.
  if (hr != 0) return hr;
  return CameraReplyVerdict(reply, path);
}
