#include "Com/Layout/kelGuiLayoutBasic/campages/EventRules.h"

#include <algorithm>
#include <cstdio>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace evrules {
namespace {
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string Number(int32_t v) { return text::Utf8ToUtf16(std::to_string(v)); }

int32_t Minutes(int32_t hour, int32_t minute) { return hour * 60 + minute; }

bool Recording(int32_t actionType) { return actionType == 0 || actionType == 1; }
bool NoStorageAction(int32_t actionType) { return actionType == 2 || actionType == 3 || actionType == 4; }
}  // namespace

std::optional<uint32_t> ParseDayMask(const char16_t* text) {
  if (!text) return std::nullopt;
  const size_t n = text::U16Length(text, 64);
  size_t at = 0;
  while (at < n && text[at] != u'x' && text[at] != u'X') ++at;
  if (at == n) return std::nullopt;
  uint32_t mask = 0;
  for (size_t i = at + 1, digits = 0; i < n && digits < 7; ++i, ++digits) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    mask = mask << 4 | static_cast<uint32_t>(d);
  }
  return mask;
}

std::u16string DayMaskText(uint32_t mask) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", mask);
  return text::Utf8ToUtf16(buffer);
}

std::u16string ScheduleText(const ProfileEntry& rule) {
  const std::optional<uint32_t> mask = ParseDayMask(rule.dayMask);
  if (!mask) return {};
  auto day = [](int d) { return campages::Str(txt::kMonday + static_cast<uint32_t>(d)); };
  if (rule.always == 1) {
    if ((*mask & kEveryDay) == kEveryDay) return campages::Str(txt::kScheduleAlways);
    // Every day keeps its blank, present or not: "All time---Mon  Wed  Fri  ".
    std::u16string out = campages::Str(txt::kScheduleAllTime) + u"---";
    for (int d = 0; d < kDays; ++d) {
      if (d > 0) out += u' ';
      if (*mask & DayBit(d)) out += day(d);
    }
    return out;
  }
  std::u16string out = campages::Str(txt::kScheduleFrom) + u" " + Number(rule.startHour) + u":" +
                       Number(rule.startMinute) + u" " + campages::Str(txt::kScheduleTo) + u" " +
                       Number(rule.endHour) + u":" + Number(rule.endMinute) + u" ---";
  for (int d = 0; d < kDays; ++d)
    if (*mask & DayBit(d)) out += day(d) + (d < kDays - 1 ? u" " : u"");
  return out;
}

std::u16string TriggerName(int32_t trigger) {
  static constexpr uint32_t kNames[] = {txt::kTime, txt::kMenuMotion, txt::kMenuAudioDetection, txt::kDigitalInput,
                                        txt::kMenuTampering};
  return trigger >= 0 && trigger < 5 ? campages::Str(kNames[trigger]) : std::u16string();
}

std::u16string ActionName(int32_t actionType) {
  static constexpr uint32_t kNames[] = {txt::kActionRecord, txt::kSnapshot, txt::kCamDisable, txt::kActionAudioAlarm,
                                        txt::kActionDigitalOutput};
  return actionType >= 0 && actionType < 5 ? campages::Str(kNames[actionType]) : std::u16string();
}

std::u16string StorageName(int32_t storage) {
  switch (storage) {
    case 0: return campages::Str(txt::kNone);
    case 1: return campages::Str(txt::kStorageSdCard);
    case 2: return campages::Str(txt::kMenuNetworkStorage);
    case 4: return campages::Str(txt::kMenuFtp);
    case 8: return campages::Str(txt::kMenuEmail);
    default: return {};
  }
}

std::u16string RuleName(const ProfileEntry& rule) { return std::u16string(rule.name, text::U16Length(rule.name, 64)); }

int PredefinedSlots(const CameraSettingsRecord& record) {
  return 1 + (record.eventCaps.md ? 1 : 0) + (record.eventCaps.ad ? 1 : 0);
}

uint32_t CheckOverlap(const std::vector<ProfileEntry>& table, const ProfileEntry& candidate) {
  const std::optional<uint32_t> mine = ParseDayMask(candidate.dayMask);
  if (!mine) return 0;
  for (const ProfileEntry& other : table) {
    if (!other.active || !other.enable || other.index == candidate.index) continue;
    const std::optional<uint32_t> theirs = ParseDayMask(other.dayMask);
    if (!theirs || (*mine & *theirs) == 0) continue;
    // The ranges meet when the later start lies within both (ends included).
    const int32_t start = std::max(Minutes(candidate.startHour, candidate.startMinute),
                                   Minutes(other.startHour, other.startMinute));
    if (start > Minutes(candidate.endHour, candidate.endMinute) || start > Minutes(other.endHour, other.endMinute))
      continue;
    if (candidate.trigger != 0 && other.trigger != 0) {
      if (!NoStorageAction(candidate.actionType) && !NoStorageAction(other.actionType) &&
          (candidate.actionType != other.actionType || candidate.storage != other.storage))
        return txt::kRuleActionOverlap;
    } else if (Recording(candidate.actionType) && Recording(other.actionType)) {
      return txt::kRuleScheduleOverlap;
    }
  }
  return 0;
}
}  // namespace evrules
