#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesModel.h"

#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRules.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
enum Action : int32_t { kOff = 0, kOn = 1, kDelete = 2 };
}  // namespace

std::string EventRulesModel::ActionBody(int32_t index, int32_t action) {
  return camapi::WriteFields(camapi::JsonBody(" : ", ","), camapi::RuleActionFields(), {index, action}).Text();
}

ProfileEntry* CameraSlotOf(CameraPageHost& host, int slot, int32_t index) {
  CCameraSetting_GM* s = host.CameraRecord();
  if (!s || slot < 0 || slot >= static_cast<int>(s->rec.profiles.size())) return nullptr;
  ProfileEntry& p = s->rec.profiles[slot];
  return p.index == index ? &p : nullptr;
}

void EventRulesModel::OnLoad() {
  Take();
  Changed();
}

void EventRulesModel::Take() {
  const CameraSettingsRecord& r = *Record();
  predefined_ = evrules::PredefinedSlots(r);
  table_ = r.profiles;
  rows_.clear();
  for (int i = 0; i < static_cast<int>(table_.size()); ++i)
    if (table_[i].active) rows_.push_back(i);
}

void EventRulesModel::SetEnabled(int slot, bool on) {
  if (!Loaded() || !Valid(slot)) return;
  if (on) {
    ProfileEntry candidate = table_[slot];
    candidate.enable = 1;
    if (const uint32_t conflict = evrules::CheckOverlap(table_, candidate)) {
      host_.Notice(conflict);
      return;
    }
  }
  const int32_t index = table_[slot].index;
  SendJson(u"/json/SetProfileAction", ActionBody(index, on ? kOn : kOff), [this, slot, index, on](HRESULT hr, bool) {
    if (hr != 0) {
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    // The camera took it: its record says so even when the page was left meanwhile.
    if (ProfileEntry* p = CameraSlotOf(host_, slot, index)) {
      p->enable = on ? 1 : 0;
      if (Loaded()) Take(), Changed();
    }
    host_.Notice(txt::kDataSaved);
  });
}

void EventRulesModel::Delete(int slot) {
  if (!Loaded() || !Valid(slot) || Predefined(slot)) return;
  const int32_t index = table_[slot].index;
  SendJson(u"/json/SetProfileAction", ActionBody(index, kDelete), [this, slot, index](HRESULT hr, bool) {
    if (hr != 0) {
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    if (ProfileEntry* p = CameraSlotOf(host_, slot, index)) {
      p->active = 0;
      p->enable = 0;
      if (Loaded()) Take(), Changed();
    }
    host_.Notice(txt::kDataSaved);
  });
}

void EventRulesModel::Edit(int slot) {
  if (!Loaded() || !Valid(slot) || !table_[slot].active) return;
  if (navigate) navigate(CdCameraDetails::kRuleEditor, slot);
}

void EventRulesModel::Add() {
  if (!Loaded()) return;
  CameraSettingsRecord& r = *Record();
  for (int slot = 0; slot < static_cast<int>(r.profiles.size()); ++slot) {
    ProfileEntry& p = r.profiles[slot];
    if (p.active) continue;
    // A new rule: a motion rule that does nothing, on no day, until the editor saves it.
    ProfileEntry fresh;
    fresh.index = p.index;
    fresh.active = 0;
    fresh.trigger = 1;
    fresh.actionType = 2;
    text::CopyToField(fresh.dayMask, u"0x0000000");
    p = fresh;
    table_[slot] = fresh;
    if (navigate) navigate(CdCameraDetails::kRuleEditor, slot);
    return;
  }
  host_.Notice(txt::kRuleTableFull);
}
