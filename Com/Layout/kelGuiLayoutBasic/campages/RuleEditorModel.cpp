/*
 * Edits one event rule of a camera. OnLoad turns the stored ProfileEntry into the form, the list
 * of actions and the flags that say which controls are usable; the setters change these and call
 * Changed. CheckStorage tests a destination, in the loaded record or by asking the camera, and its
 * late answers adjust the card's radio. Apply works on a copy of the rule: Validate writes the
 * form into it, overlaps with other rules are tested, and the loaded record is updated only after
 * the camera has accepted the request.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorModel.h"

#include <QString>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRules.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesModel.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
// The order is that of enabled_.detectors: entry i here belongs to flag i there.
constexpr int32_t kDetectors[3] = {RuleEditorModel::kMotion, RuleEditorModel::kAudio, RuleEditorModel::kTampering};
// The order matches enabled_.storage (0 card, 1 network storage, 2 FTP, 3 e-mail) and also decides
// which destination OnLoad shows when a rule names several.
constexpr int32_t kStorages[4] = {RuleEditorModel::kSdCard, RuleEditorModel::kNetworkStorage, RuleEditorModel::kFtp,
                                  RuleEditorModel::kEMail};
// Counted in UTF-16 units, so a character outside the basic plane uses two of the 25.
constexpr size_t kMaxName = 25;
// These numbers are compared with and stored in ProfileEntry::actionType, so they must not be
// renumbered.
enum ActionValue : int32_t { kRecord = 0, kSnapshot = 1, kNoAction = 2, kAudioAlarm = 3, kDigitalOutput = 4 };

std::u16string Number(int32_t v) { return text::Utf8ToUtf16(std::to_string(v)); }
bool Recording(int32_t action) { return action == kRecord || action == kSnapshot; }
}  // namespace

std::string RuleEditorModel::Body(const ProfileEntry& r) {
  ProfileEntry sent = r;
  sent.active = 1;  // a rule the operator saves is in use
  return camapi::WriteFields(camapi::JsonBody(" : ", ", "), camapi::ProfileFields(), sent).Text();
}

std::string RuleEditorModel::StorageBody(int32_t storage) {
  ProfileEntry asked;
  asked.storage = storage;
  return camapi::WriteFields(camapi::JsonBody(" : "), camapi::RuleStorageFields(), asked).Text();
}

// The pointer leads into the loaded record's vector and is good only as long as that stays in
// place. Null means no record or a slot outside the list.
const ProfileEntry* RuleEditorModel::Rule() const {
  const CameraSettingsRecord* r = Record();
  if (!r || slot_ < 0 || slot_ >= static_cast<int>(r->profiles.size())) return nullptr;
  return &r->profiles[slot_];
}

bool RuleEditorModel::Supports(int32_t detector) const {
  const CameraSettingsRecord* r = Record();
  if (!r) return false;
  switch (detector) {
    case kMotion: return r->eventCaps.md != 0;
    case kAudio: return r->eventCaps.ad != 0;
    case kTampering: return r->eventCaps.td != 0;
    default: return false;
  }
}

void RuleEditorModel::OnLoad() {
  // Everything is reset first, so a further load, or one that finds no rule, shows nothing of the
  // rule before.
  form = Form{};
  enabled_ = Enabled{};
  actions_.clear();
  const ProfileEntry* rule = Rule();
  if (!rule) {
    Changed();
    return;
  }
  const ProfileEntry& p = *rule;
  const CameraSettingsRecord& rec = *Record();
  form.enable = p.enable == 1;
  form.name = evrules::RuleName(p);

  // Trigger: a digital-input rule (and a trigger the page does not know) shows "Detectors"
  // with no detector chosen.
  form.timeTrigger = p.trigger == 0;
  form.detector = p.trigger == kMotion || p.trigger == kAudio || p.trigger == kTampering ? p.trigger : kNoDetector;
  for (int i = 0; i < 3; ++i) enabled_.detectors[i] = !form.timeTrigger && Supports(kDetectors[i]);
  // The camera's own rules, told by their index, keep their trigger.
  if (p.index == 1) enabled_.triggerKinds = false;
  // These rules lose the choice of detector as well as the choice of trigger kind, whatever the
  // camera supports.
  if (p.index == 2 || (p.index == 3 && rec.eventCaps.ad)) {
    enabled_.triggerKinds = false;
    enabled_.detectors = {};
  }

  enabled_.notification = p.index != 1;
  form.notification = p.notification & (kPush | kMail | kThisClient);

  FillActions(p);
  enabled_.action = p.index != 1;
  // -1 stays when the rule's action is not among those offered, and Validate then leaves the
  // stored action alone.
  form.action = -1;
  for (const campages::Choice& c : actions_)
    if (c.value == p.actionType) form.action = p.actionType;

  // Storage: the lowest destination the rule names; the radios the rule and action allow.
  for (int32_t s : kStorages)
    if (form.storage == 0 && (p.storage & s)) form.storage = s;
  // Slot 0, the card, starts as allowed because EnableStorageFor changes it only for kNoAction.
  // The value is kept in sdAllowed below while the camera is asked.
  enabled_.storage = {true, true, true, true};
  if (p.index == 1) {
    enabled_.storage[1] = true, enabled_.storage[2] = false, enabled_.storage[3] = false;
  } else {
    EnableStorageFor(p.actionType);
  }
  // A recording rule needs a destination, so one that names none is given the card, or network
  // storage where the camera cannot record to a card.
  if (form.storage == 0 && (p.index == 1 || Recording(p.actionType)))
    form.storage = rec.info.sdRecording ? kSdCard : kNetworkStorage;
  // The card's radio waits for the camera to say it records to its card; a destination the
  // rule names that is not usable is reported at once.
  const bool sdAllowed = enabled_.storage[0];
  enabled_.storage[0] = false;
  CheckStorage(kSdCard, form.storage == kSdCard, [this, sdAllowed](int32_t state) {
    // Only kNoSdRecording rules the radio out. A missing card or a failed request still leaves it
    // usable if the action allows it.
    enabled_.storage[0] = sdAllowed && state != kNoSdRecording;
    Changed();
  });
  // The card was already checked above. A storage of 0 is answered as usable at once, without a
  // request.
  if (form.storage != kSdCard) CheckStorage(form.storage, true);

  // Days and times; a day mask the page cannot read leaves them empty.
  if (const std::optional<uint32_t> mask = evrules::ParseDayMask(p.dayMask)) {
    form.everyDay = *mask == evrules::kEveryDay;
    enabled_.days = !form.everyDay;
    for (int d = 0; d < evrules::kDays; ++d) form.days[d] = (*mask & evrules::DayBit(d)) != 0;
    // The stored end of an all-day rule is 24:00, but the form shows 23:59, since ReadTimes takes
    // no hour above 23.
    form.allDay = p.always == 1;
    enabled_.times = !form.allDay;
    if (form.allDay)
      form.times = {u"00", u"00", u"23", u"59"};
    else
      form.times = {Number(p.startHour), Number(p.startMinute), Number(p.endHour), Number(p.endMinute)};
  }
  Changed();
}

// Only appends, so the caller must have emptied actions_. If the camera has both motion and audio,
// rules 2 and 3 are limited to recording; if it has only one of them, just rule 2 is.
void RuleEditorModel::FillActions(const ProfileEntry& p) {
  const CameraSettingsRecord& rec = *Record();
  // The camera's motion and audio rules only record (or do nothing).
  const bool recordOnly =
      (rec.eventCaps.md && p.index == 2) || (rec.eventCaps.ad && p.index == (rec.eventCaps.md ? 3 : 2));
  actions_.push_back({evrules::ActionName(kNoAction), kNoAction});
  for (int32_t v : {kRecord, kSnapshot, kAudioAlarm, kDigitalOutput}) {
    if (recordOnly && v != kRecord) continue;
    if (v == kDigitalOutput && !rec.info.digitalOutput) continue;
    if (v == kAudioAlarm && !rec.info.audioAlarm) continue;
    actions_.push_back({evrules::ActionName(v), v});
  }
}

// Recording and snapshots leave slot 0 as it is, because the card also depends on the camera's
// answer. Actions not listed keep all the flags they find.
void RuleEditorModel::EnableStorageFor(int32_t action) {
  switch (action) {
    case kRecord: enabled_.storage[1] = true, enabled_.storage[2] = true, enabled_.storage[3] = false; break;
    case kSnapshot: enabled_.storage[1] = enabled_.storage[2] = enabled_.storage[3] = true; break;
    case kNoAction: enabled_.storage = {}; break;
    default: break;
  }
}

// FTP and e-mail are judged from the loaded record, and `then` runs before this returns. The card
// and network storage are put to the camera, and `then` runs with its answer, or not at all if the
// load is no longer current. Callers must cope with either order.
void RuleEditorModel::CheckStorage(int32_t storage, bool showMessage, std::function<void(int32_t)> then) {
  const CameraSettingsRecord* rec = Record();
  if (!rec) return;
  auto done = [then](int32_t state) {
    if (then) then(state);
  };
  if (storage == kFtp || storage == kEMail) {
    const bool empty = storage == kFtp ? rec->ftp.server == u"0.0.0.0" : rec->smtp.server.empty();
    if (empty && showMessage) host_.Notice(storage == kFtp ? txt::kRuleFtpEmpty : txt::kRuleMailEmpty);
    done(empty ? (storage == kFtp ? kNoFtp : kNoMail) : kUsable);
    return;
  }
  if (storage != kSdCard && storage != kNetworkStorage) {
    done(kUsable);
    return;
  }
  // Shared by the request and its continuation, so the text lives until both are done with it.
  auto reply = std::make_shared<std::string>();
  const std::string body = StorageBody(storage);
  Ask(
      [reply, body](CameraHttpApiFacade& f, const CameraLogin& c) {
        const std::u16string wide = text::Utf8ToUtf16(body);
        const HRESULT hr = f.SendRequest(c, u"/json/CheckStorageMount", wide.c_str(), 0, reply.get());
        if (hr != 0) return hr;
        // An empty reply counts as a failure and ends as kNoAnswer, like a request that did not
        // get through.
        return static_cast<HRESULT>(reply->empty() ? E_FAIL : S_OK);
      },
      [this, reply, storage, showMessage, done](HRESULT hr, bool current) {
        if (!current) return;
        int32_t state = kNoAnswer;
        if (hr == 0) {
          const std::string& r = *reply;
          auto has = [&r](const char* what) { return r.find(what) != std::string::npos; };
          // The exact error names are tested before the bare "ERROR" they contain. Each counts
          // only for its own storage: ERROR_NO_SD_CARD_FOUND in reply to a network storage check
          // gives kErrorReply.
          if (has("OK"))
            state = kUsable;
          else if (storage == kSdCard && has("ERROR_NO_SD_CARD_FOUND"))
            state = kNoSdCard;
          else if (storage == kSdCard && has("ERROR_NO_SUPPORT_SD_CARD_RECORD"))
            state = kNoSdRecording;
          else if (storage == kNetworkStorage && has("ERROR_NETWORK_STORAGE_SETTING_IS_EMPTY"))
            state = kNoNetworkStorage;
          else
            state = has("ERROR") ? kErrorReply : kOtherReply;
        }
        // A camera that cannot record to a card says so even when nobody asked.
        if (state == kNoSdRecording || (showMessage && state == kNoSdCard)) host_.Notice(txt::kRuleNoSdCard);
        if (showMessage && state == kNoNetworkStorage) host_.Notice(txt::kRuleNasEmpty);
        if (showMessage && state == kNoAnswer) host_.Notice(txt::kTransactionFailed);
        done(state);
      });
}

void RuleEditorModel::SetAllDay(bool on) {
  form.allDay = on;
  // Switching all day off blanks the four fields, and ReadTimes refuses blanks, so the operator
  // has to enter times before Apply goes through.
  form.times = on ? std::array<std::u16string, 4>{u"00", u"00", u"23", u"59"} : std::array<std::u16string, 4>{};
  enabled_.times = !on;
  Changed();
}

void RuleEditorModel::SetEveryDay(bool on) {
  form.everyDay = on;
  // Switching every day off clears all the days, and Validate then wants at least one to be
  // chosen.
  form.days.fill(on);
  enabled_.days = !on;
  Changed();
}

void RuleEditorModel::SetTimeTrigger(bool time) {
  form.timeTrigger = time;
  if (time) {
    enabled_.detectors = {};
  } else {
    for (int i = 0; i < 3; ++i) enabled_.detectors[i] = Supports(kDetectors[i]);
    // Motion is preferred even if another detector was chosen before. Without motion, a supported
    // choice such as audio is kept and an unsupported one is dropped.
    if (Supports(kMotion))
      form.detector = kMotion;
    else if (!Supports(form.detector))
      form.detector = kNoDetector;
  }
  Changed();
}

void RuleEditorModel::SetAction(int32_t value) {
  if (!Loaded()) return;
  form.action = value;
  EnableStorageFor(value);
  const bool sdAllowed = value != kNoAction;
  // Only recording actions move the selected destination and report trouble with it. Other actions
  // leave the selection alone and ask about the card silently, just to set its radio.
  if (Recording(value)) {
    if (Record()->info.sdRecording) {
      form.storage = kSdCard;
      CheckStorage(kSdCard, true, [this](int32_t state) {
        enabled_.storage[0] = state != kNoSdRecording;
        Changed();
      });
    } else {
      form.storage = kNetworkStorage;
      CheckStorage(kNetworkStorage, true);
    }
  } else {
    CheckStorage(kSdCard, false, [this, sdAllowed](int32_t state) {
      enabled_.storage[0] = sdAllowed && state != kNoSdRecording;
      Changed();
    });
  }
  // Closes the card's radio at once for kNoAction; the answer cannot reopen it, since sdAllowed is
  // false there too.
  if (!sdAllowed) enabled_.storage[0] = false;
  Changed();
}

void RuleEditorModel::ChooseStorage(int32_t storage) {
  if (!Loaded()) return;
  form.storage = storage;
  // The check only informs the operator. The chosen destination stays selected even when it turns
  // out unusable.
  CheckStorage(storage, true);
  Changed();
}

void RuleEditorModel::Cancel() {
  if (navigate) navigate(CdCameraDetails::kEventControl, 0);
}

// Fills values in the order start hour, start minute, end hour, end minute. It stops at the first
// bad field with a notice, so the array is complete only when this answers true.
bool RuleEditorModel::ReadTimes(std::array<int32_t, 4>* values) {
  static constexpr uint32_t kNames[4] = {txt::kRuleStartHour, txt::kRuleStartMinute, txt::kRuleEndHour,
                                         txt::kRuleEndMinute};
  for (int i = 0; i < 4; ++i) {
    // Even positions are hours and odd ones minutes: position 2, the end hour, allows up to 23,
    // and position 3 up to 59.
    const int32_t most = i % 2 == 0 ? 23 : 59;
    const std::u16string& t = form.times[i];
    const std::u16string range[2] = {u"0", Number(most)};
    if (t.empty()) {
      host_.NoticeText(FormatCatalogueText(campages::Str(txt::kRuleValueRange),
                                           {campages::Str(kNames[i]), campages::Str(txt::kRuleCannotBeEmpty),
                                            range[0], range[1]}));
      return false;
    }
    int64_t v = 0;
    // Nine digits at most keep the sum far from overflow. Leading zeros pass, so "07" reads as 7,
    // while a sign or a space makes the field invalid.
    bool digits = t.size() <= 9;
    for (char16_t c : t) {
      if (c < u'0' || c > u'9') digits = false;
      if (digits) v = v * 10 + (c - u'0');
    }
    if (!digits || v > most) {
      host_.NoticeText(FormatCatalogueText(campages::Str(txt::kRuleValueRange),
                                           {campages::Str(txt::kRuleInvalid), campages::Str(kNames[i]), range[0],
                                            range[1]}));
      return false;
    }
    (*values)[i] = static_cast<int32_t>(v);
  }
  return true;
}

// Writes into rule as it goes and stops at the first problem with a notice. After false the rule
// may be half updated, so pass a copy and drop it. changed is only ever raised here; the caller
// starts it at false.
bool RuleEditorModel::Validate(ProfileEntry* rule, bool* changed) {
  ProfileEntry& r = *rule;
  auto set = [changed](int32_t& field, int32_t value) {
    if (field != value) field = value, *changed = true;
  };
  set(r.enable, form.enable ? 1 : 0);

  if (form.name.empty() || form.name.size() > kMaxName) {
    host_.Notice(txt::kRuleNameEmpty);
    return false;
  }
  // Such characters can make a name display in another order than it is stored, so they are
  // refused by name.
  if (char16_t c; gui::HasBidiControl(QString::fromStdU16String(form.name), &c)) {
    host_.NoticeText(ForbiddenCharText(c).toStdU16String());
    return false;
  }
  // Compared with the name the form was filled from, so a name left alone does not touch the
  // stored field.
  if (form.name != evrules::RuleName(r)) {
    text::CopyToField(r.name, form.name);
    *changed = true;
  }

  // A trigger the page does not know stays as it is while no detector is chosen.
  const bool known = r.trigger >= 0 && r.trigger <= 4;
  // With "Detectors" shown and none chosen, a stored trigger of 0 becomes 3, while an unknown one
  // such as 7 is kept.
  if (form.timeTrigger)
    set(r.trigger, 0);
  else if (form.detector != kNoDetector)
    set(r.trigger, form.detector);
  else if (known)
    set(r.trigger, 3);
  set(r.notification, form.notification);
  // With no action chosen (the camera named one the list does not offer) the rule keeps its own.
  if (form.action >= 0) set(r.actionType, form.action);
  set(r.storage, form.storage);

  uint32_t mask = 0;
  for (int d = 0; d < evrules::kDays; ++d)
    if (form.everyDay || form.days[d]) mask |= evrules::DayBit(d);
  if (mask == 0) {
    host_.Notice(txt::kRuleScheduleEmpty);
    return false;
  }
  // The stored times are reset only when all day is newly switched on.
  if (form.allDay != (r.always == 1)) {
    set(r.always, form.allDay ? 1 : 0);
    if (form.allDay) set(r.startHour, 0), set(r.startMinute, 0), set(r.endHour, 24), set(r.endMinute, 0);
  }
  std::array<int32_t, 4> t{};
  // Also run for an all-day rule, whose preset 00:00 to 23:59 passes both this and the order test
  // below.
  if (!ReadTimes(&t)) return false;
  // Compared in minutes since midnight, and the end must be later: 22:00 to 06:00 is 1320 against
  // 360 and is refused, so a rule cannot run past midnight.
  if (t[kStartHour] * 60 + t[kStartMinute] >= t[kEndHour] * 60 + t[kEndMinute]) {
    host_.Notice(txt::kRuleTimeRange);
    return false;
  }
  // Left out for all-day rules, otherwise the 23:59 on the form would replace the stored 24:00.
  if (r.always != 1)
    set(r.startHour, t[kStartHour]), set(r.startMinute, t[kStartMinute]), set(r.endHour, t[kEndHour]),
        set(r.endMinute, t[kEndMinute]);
  // A stored mask that cannot be read is replaced by the days chosen.
  const std::optional<uint32_t> stored = evrules::ParseDayMask(r.dayMask);
  // The days are compared, not the text, so the same days written differently do not count as a
  // change.
  if (!stored || *stored != mask) {
    text::CopyToField(r.dayMask, evrules::DayMaskText(mask));
    *changed = true;
  }
  return true;
}

void RuleEditorModel::Apply() {
  const ProfileEntry* rule = Rule();
  if (!Loaded() || !rule) return;
  ProfileEntry copy = *rule;
  bool changed = false;
  // A rule that was not changed sends nothing, and the page stays open.
  if (!Validate(&copy, &changed) || !changed) return;
  // A rule switched off cannot clash with another; it is tested when it is switched on.
  if (copy.enable == 1) {
    // The answer is the text id of the notice to show, with 0 for no clash.
    if (const uint32_t conflict = evrules::CheckOverlap(Record()->profiles, copy)) {
      host_.Notice(conflict);
      return;
    }
  }
  // Set after Validate, so it does not count as an edit. It makes the copy stored below agree with
  // what Body sends.
  copy.active = 1;
  // Slot and copy are captured by value, so the answer updates the rule that was sent even if
  // slot_ has changed meanwhile.
  const int slot = slot_;
  SendJson(u"/json/SetProfileSettings", Body(copy), [this, copy, slot](HRESULT hr, bool) {
    if (hr != 0) {
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    // The slot is looked up again by position and rule index, and the local copy is left alone
    // when that finds nothing.
    if (ProfileEntry* p = CameraSlotOf(host_, slot, copy.index)) *p = copy;
    if (navigate) navigate(CdCameraDetails::kEventControl, 0);
    host_.Notice(txt::kDataSaved);
  });
}
