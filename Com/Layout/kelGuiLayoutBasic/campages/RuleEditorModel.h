// The camera's event rule editor without its widgets: one rule of the camera's table (the slot
// the rules page opened it on) as a form, checked on Apply and sent whole; the rules page
// follows once the camera took it. It also asks the camera whether the chosen storage is
// usable and says so when it is not.
//
//   RuleEditorModel m(host);
//   m.SetSlot(3);  m.Load();
//   m.form.name = u"Night";  m.form.days[0] = true;  m.form.times[2] = u"17";  m.Apply();
//
// The form holds what the controls show; the view writes the operator's edits straight into
// it and calls the event handlers for what changes other controls.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

class RuleEditorModel : public CameraPageModel {
 public:
  enum Storage : int32_t { kSdCard = 1, kNetworkStorage = 2, kFtp = 4, kEMail = 8 };
  enum Detector : int32_t { kNoDetector = 0, kMotion = 1, kAudio = 2, kTampering = 4 };
  enum Notify : int32_t { kPush = 1, kMail = 2, kThisClient = 4 };
  enum Time : int { kStartHour = 0, kStartMinute = 1, kEndHour = 2, kEndMinute = 3 };
  // What CheckStorage finds.
  enum StorageState : int32_t {
    kUsable = 0, kOtherReply = 1, kErrorReply = 2, kNoSdCard = 3, kNoSdRecording = 4, kNoNetworkStorage = 5,
    kNoFtp = 6, kNoMail = 7, kNoAnswer = -1,
  };

  struct Form {
    bool enable = false;
    std::u16string name;
    bool everyDay = false;
    std::array<bool, 7> days{};  // Monday first
    bool allDay = false;
    std::array<std::u16string, 4> times;  // as typed
    bool timeTrigger = true;              // "Time"; else "Detectors"
    int32_t detector = kNoDetector;
    int32_t notification = 0;  // Notify bits
    int32_t action = -1;       // the value of the chosen action; -1 none
    int32_t storage = 0;       // the chosen destination, 0 none
  };
  // Which controls take input.
  struct Enabled {
    bool triggerKinds = true;
    std::array<bool, 3> detectors{};  // motion, audio, tampering
    bool notification = true;
    bool action = true;
    std::array<bool, 4> storage{};  // SD card, network storage, FTP, e-mail
    bool everyDay = true;
    bool days = true;
    bool times = true;
  };

  explicit RuleEditorModel(CameraPageHost& host) : CameraPageModel(host) {}

  Form form;
  const Enabled& enabled() const { return enabled_; }
  // The actions this rule may take, "Disable" first.
  const std::vector<campages::Choice>& actions() const { return actions_; }

  // The slot of the camera's table the form edits; set before Load.
  void SetSlot(int slot) { slot_ = slot; }
  int slot() const { return slot_; }

  // The events of the form.
  void SetAllDay(bool on);
  void SetEveryDay(bool on);
  void SetTimeTrigger(bool time);
  void SetAction(int32_t value);
  void ChooseStorage(int32_t storage);
  // Checks the form and sends the rule; once the camera took it, back to the rules page.
  void Apply();
  // Back to the rules page; nothing is written.
  void Cancel();

  // Moves the window to another page (the rules page, item 308).
  std::function<void(uint32_t item, int argument)> navigate;

  static std::string Body(const ProfileEntry& rule);
  // The question whether the camera can record to `storage` (kSdCard, kNetworkStorage).
  static std::string StorageBody(int32_t storage);

 protected:
  void OnLoad() override;

 private:
  const ProfileEntry* Rule() const;
  bool Supports(int32_t detector) const;
  void FillActions(const ProfileEntry& rule);
  void EnableStorageFor(int32_t action);
  // Asks whether a destination is usable; `then` gets the StorageState on the GUI thread.
  void CheckStorage(int32_t storage, bool showMessage, std::function<void(int32_t)> then = nullptr);
  void CheckNetworkStorage();
  void TakeSdState(int32_t state);
  // The form's checks in the order the operator meets them; false with the reason shown.
  bool Validate(ProfileEntry* rule, bool* changed);
  bool ReadTimes(std::array<int32_t, 4>* values);

  int slot_ = -1;
  Enabled enabled_;
  std::vector<campages::Choice> actions_;
};
