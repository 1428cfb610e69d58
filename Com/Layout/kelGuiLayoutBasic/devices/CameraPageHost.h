// What a page of the camera details window asks of the window it lives in: the shown camera's
// records, requests to the camera off the GUI thread, and the notices. The window implements it
// (CdCameraDetails); a page's model is tested against a host of the test's own with the same
// request line and the camera simulator, without any widget.
//
//   host.Ask([body](CameraHttpApiFacade& f, const CameraLogin& c) {
//              return SendCameraJson(f, c, u"/json/SetOSDSettings", body); },  // worker thread
//            [this](HRESULT hr) { host_.Notice(hr == 0 ? txt::kDataSaved : txt::kTransactionFailed); });  // GUI thread
//
// A failed request is the page's to report; nothing is shown as saved unless the camera said so.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/com/com.h"

class CameraHttpApiFacade;
class CameraRequests;

using CameraJob = std::function<HRESULT(CameraHttpApiFacade& facade, const CameraLogin& camera)>;

class CameraPageHost {
 public:
  virtual ~CameraPageHost() = default;

  // The shown camera's settings record (null once the window closed) and its device record.
  virtual CCameraSetting_GM* CameraRecord() = 0;
  virtual const DeviceRow* DeviceRecord() = 0;
  // Runs job on the window's request line with the camera's connection data; `done` then runs
  // on the GUI thread with its result, unless the window closed or took another camera first.
  // While requests run the window shows it is busy, with busyText (a string id; 0: the usual
  // "Please wait a moment..."). False, with nothing asked, while there is no camera.
  virtual bool Ask(CameraJob job, std::function<void(HRESULT)> done, uint32_t busyText = 0) = 0;
  // The window's notice strip (string id, or a text).
  virtual void Notice(uint32_t stringId) = 0;
  virtual void NoticeText(const std::u16string& text) = 0;
  // A modal notice with its button, and a message box: for results the operator must see.
  virtual void NoticeDialog(uint32_t stringId) = 0;
  virtual void MessageBox(uint32_t captionId, uint32_t textId) = 0;
  // The live video a page shows, stopped when the window closes; an empty function forgets it.
  virtual void RegisterLivePreview(std::function<void()> stop) = 0;
};

// Runs job on `line` for the camera of `record` (null: false, nothing asked).
bool AskCamera(CameraRequests& line, const DeviceRow* record, CameraJob job, std::function<void(HRESULT)> done);

// Sends a request of the JSON family and checks the camera's verdict: 0 only when the camera
// answered with its "<Name>Result" member (the path's last part, "Result" after it) being "OK".
// An answer that is no JSON, lacks the member or says anything else is E_FAIL: the camera did
// not take the change. body null: a GET. Worker thread.
HRESULT SendCameraJson(CameraHttpApiFacade& facade, const CameraLogin& camera, std::u16string_view path,
                       const std::string* body);
// The verdict of one reply text as above.
HRESULT CameraReplyVerdict(std::string_view reply, std::u16string_view path);
