// What the camera dialog's Save decides, without a widget: which check of the form fails
// first, what the camera's record becomes, and which requests go to the camera (what the
// operator changed and the camera does not have already). The dialog shows the answers.
//
//   CameraForm form = ...;                                  // what the controls show
//   if (FormProblem p = CheckCameraForm(form, duplicate, {.full = true, ...})) { show p; return; }
//   FillCameraRecord(form, family, udn, codecs, rateControls, &row);
//   CameraSavePlan plan = PlanCameraSave(family, form, atFill, settings, gm);
//   for (const CameraRequest& q : plan.requests) facade.SendRequest(login, q.path, q.body, q.async);
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"

// The first stream's settings as the combos show them, in the words a save sends.
struct CameraStreamPicks {
  std::u16string codec, resolution, rateControl, fps, speed;
  bool operator==(const CameraStreamPicks&) const = default;
};

// What the dialog's controls hold when Save is pressed.
struct CameraForm {
  std::u16string name, ip, port, user, password, model;
  int32_t group = 0;  // the group's id
  int32_t gop = 0;    // the GOP list's index
  CameraStreamPicks picks;
  int flicker = -1, mirror = -1, threeDnr = -1;  // the combos' indexes; -1 none
};

// What the settings combos showed once the camera's settings were read.
struct CameraFormAtFill {
  CameraStreamPicks picks;
  int threeDnr = -1;  // -1: the camera offers no 3DNR choice
};

// The first check a form fails; empty when it passes.
struct FormProblem {
  enum Kind {
    kNone,
    kEmpty,              // field: the label of the empty field
    kDuplicate,          // another camera has the name
    kIncorrect,          // field: the label of the field that holds no valid value
    kRange,              // field: the label; low..high the range
    kForbidden,          // text holds a character of set (the dialog's box names it)
    kGetSettingsFirst,   // the camera's settings were not read or not all picked
    kUnrecognised,       // the settings shown are of a camera of no known family
  };
  Kind kind = kNone;
  uint32_t field = 0;
  int32_t low = 0, high = 0;
  std::u16string text;
  std::u16string_view set;
  explicit operator bool() const { return kind != kNone; }
  bool operator==(const FormProblem&) const = default;
};

struct FormCheck {
  bool full = false;          // a save's checks, beyond the login's
  int32_t family = kFamilyUnknown;
  bool streamPicked = false;  // every stream combo has a pick
  bool settingsShown = false; // the codec combo holds the camera's codecs
};

// The dialog's checks in its order. duplicate: another camera of the list has the name.
FormProblem CheckCameraForm(const CameraForm& form, const std::function<bool(const std::u16string&)>& duplicate,
                            const FormCheck& check);

// The record's fields from the form (the stored codec and rate-control ids by their names).
void FillCameraRecord(const CameraForm& form, int32_t family, std::u16string_view udn,
                      const CDbSqlite_CodeList* codecs, const CDbSqlite_CodeList* rateControls, DeviceRow* row);

struct CameraRequest {
  std::u16string path, body;
  int32_t async = 0;
  bool operator==(const CameraRequest&) const = default;
};

struct CameraSavePlan {
  std::vector<CameraRequest> requests;
  bool major = false;   // codec or resolution (CGI family: rate control too): the camera restarts its stream
  bool failed = false;  // the stream's request could not be written; nothing is sent
};

// The requests a save sends, in order: picture, stream, 3DNR. The settings object (and the
// JSON family's record, gm) take the values sent, as the camera will have them.
CameraSavePlan PlanCameraSave(int32_t family, const CameraForm& form, const CameraFormAtFill& atFill,
                              CCameraSettingBase& settings, CCameraSetting_GM* gm);

// What the dialog says when asking the camera failed: what went wrong and what the operator
// can do, as a text id and the text filled into it (the address and port asked, or nothing).
struct CameraFailureNotice {
  uint32_t textId = 0;
  std::u16string argument;
  bool operator==(const CameraFailureNotice&) const = default;
};
// result: what a login check or a settings read gave (not 0); camera: whom it asked.
CameraFailureNotice DescribeCameraFailure(HRESULT result, const CameraLogin& camera);
