// What the event rules page and the rule editor share about a camera's event rules: the day
// mask, the texts a rule is shown with, and the test that keeps two enabled rules from doing
// conflicting things at the same time.
//
//   evrules::ParseDayMask(u"0x1000001")   -> 0x1000001 (Monday and Sunday)
//   evrules::ScheduleText(rule)           -> u"From 8:0 To 17:30 ---Mon Sun"
//   evrules::CheckOverlap(table, rule)    -> 0, or the text id of the conflict
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"

namespace evrules {
// One nibble per weekday, Monday first: Monday 0x1000000 ... Sunday 0x1.
inline constexpr uint32_t kEveryDay = 0x1111111;
inline constexpr int kDays = 7;
constexpr uint32_t DayBit(int day) { return 1u << (4 * (kDays - 1 - day)); }  // day 0 = Monday

// The mask of a day-mask text: up to seven hexadecimal digits after its first 'x' or 'X';
// nothing for a text without either letter.
std::optional<uint32_t> ParseDayMask(const char16_t* text);
std::u16string DayMaskText(uint32_t mask);  // "0x1000000", "0x1": no leading zeros

// The texts of a rule's columns in the current language; a value the camera reports outside
// the known ones shows an empty text.
std::u16string ScheduleText(const ProfileEntry& rule);
std::u16string TriggerName(int32_t trigger);
std::u16string ActionName(int32_t actionType);
std::u16string StorageName(int32_t storage);
std::u16string RuleName(const ProfileEntry& rule);

// Rules the camera defines itself occupy the first slots: one, and one more for each of motion
// and audio detection the camera has. They cannot be deleted.
int PredefinedSlots(const CameraSettingsRecord& record);

// Whether `candidate` may be on beside the other enabled rules of the table (those with another
// index): 0, or the text id of the first conflict.
uint32_t CheckOverlap(const std::vector<ProfileEntry>& table, const ProfileEntry& candidate);
}  // namespace evrules
