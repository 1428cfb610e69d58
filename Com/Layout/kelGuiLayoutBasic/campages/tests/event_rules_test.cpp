// The event rules page, the rule editor and the event action page without widgets, against the
// camera simulator: what each action sends (the bodies as the camera decrypted them, read with
// jq), what the camera's record holds afterwards, and what the operator is told.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRules.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {

using pagetest::Jq;

// One rule of the camera's table, as the camera's document holds it.
struct RuleDoc {
  // The defaults describe a rule in use and switched on: motion, recording to the card, every day
  // from 0:00 to 24:00. A test names only the fields that differ, so a free entry has to clear
  // them itself.
  int index = 1, active = 1, enable = 1;
  std::string name = "rule";
  int trigger = 1, notification = 0, action = 0, storage = 1, always = 0;
  int sHr = 0, sMm = 0, eHr = 24, eMm = 0;
  // One hex digit a day, Monday leftmost and Sunday last: 0x1000001 is Monday and Sunday,
  // 0x0100000 is Tuesday alone.
  std::string mask = "0x1111111";
};

// The keys are the camera's own names, which differ from the struct's for three fields: active
// goes out as isActive, action as actionType, mask as dayMask.
Json::Value ToJson(const RuleDoc& r) {
  Json::Value v;
  v["index"] = r.index, v["isActive"] = r.active, v["isEnable"] = r.enable, v["name"] = r.name;
  v["trigger"] = r.trigger, v["notification"] = r.notification, v["actionType"] = r.action;
  v["storage"] = r.storage, v["always"] = r.always, v["sHr"] = r.sHr, v["sMm"] = r.sMm, v["eHr"] = r.eHr;
  v["eMm"] = r.eMm, v["dayMask"] = r.mask;
  return v;
}

// A camera table of `size` entries, indices from 1, the given rules in the first slots.
std::string ProfilesDoc(std::vector<RuleDoc> rules, int size = 8) {
  // Position and index are separate things here. A given rule keeps the index it came with, so a
  // caller must put the rule with index n at position n - 1, or slots and indices no longer match.
  // Rules beyond `size` are dropped.
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < size; ++i) {
    // A free entry still has its index; isActive 0 is what marks it as free. The other fields are
    // cleared because the defaults of the struct are those of a working rule.
    RuleDoc empty{.index = i + 1, .active = 0, .enable = 0, .name = "", .trigger = 0, .action = 0, .storage = 0,
                 .eHr = 0, .mask = "0x0000000"};
    list.append(ToJson(i < static_cast<int>(rules.size()) ? rules[i] : empty));
  }
  Json::Value doc;
  doc["GetProfileList"]["GetProfileListResult"] = "OK";
  doc["GetProfileList"]["MaxIndex"] = size;
  doc["GetProfileList"]["ProfileList"]["Profile"] = list;
  return camapi::JsonBody::Write(doc);
}

// The camera's three rules of its own (the simulated camera has motion and audio detection).
std::vector<RuleDoc> OwnRules() {
  // Of these three only Schedule can clash with another rule as they stand: it records all day to
  // the card, while Motion does nothing (action 2) and Audio is switched off. Tests that need
  // another clash change these fields first.
  return {RuleDoc{.index = 1, .name = "Schedule", .trigger = 0, .action = 0, .storage = 1, .always = 1},
          RuleDoc{.index = 2, .name = "Motion", .trigger = 1, .action = 2, .storage = 0, .always = 1},
          RuleDoc{.index = 3, .enable = 0, .name = "Audio", .trigger = 2, .action = 2, .storage = 0, .always = 1}};
}

// The pages hold UTF-16. Comparing in UTF-8 lets the expected texts be plain literals and keeps a
// failure message readable.
std::string Text(const std::u16string& s) { return text::Utf16ToUtf8(s); }

class EventPagesTest : public pagetest::ModelTest {
 protected:
  // The requests of one name since the camera was read, oldest first.
  std::vector<Json::Value> Sent(const std::string& name) {
    // The simulator's list also holds requests from before the mark, so they are filtered by
    // sequence number. A request with the mark's own number is left out. Refused requests count as
    // sent.
    std::vector<Json::Value> out;
    for (const Json::Value& r : sim->Requests("/json/" + name))
      if (r["seq"].asInt64() > mark) out.push_back(r);
    return out;
  }
  // Takes the camera's index, from 1, where Slot takes a position from 0: CameraRule(4) and
  // Slot(3) are the same rule, one as the camera holds it and one as the program does. An index
  // that is not in the table gives a null value, whose fields read as 0.
  Json::Value CameraRule(int index) {
    // Held in a local for the whole loop, since the range below is a reference into it; a chain
    // starting at a temporary would leave that reference dangling.
    const Json::Value state = sim->State();
    for (const Json::Value& p : state["docs"]["GetProfileList"]["ProfileList"]["Profile"])
      if (p["index"].asInt() == index) return p;
    return Json::Value();
  }
  // A reference into the host's record, not a copy, so it shows what an answer wrote there once
  // Settle has returned.
  const ProfileEntry& Slot(int slot) { return host.settings.rec.profiles[slot]; }

  std::vector<std::pair<uint32_t, int>> moves;  // where the pages sent the window
  // The callback keeps `this`, so the fixture must outlive the model it is given to. For the rule
  // editor the argument is a slot; on the way back to the rules page it is 0.
  std::function<void(uint32_t, int)> Follow() {
    return [this](uint32_t item, int argument) { moves.emplace_back(item, argument); };
  }
};

// ================================================================ texts and the overlap test

TEST(EventRulesTexts, DayMasksAndScheduleTexts) {
  // Reading starts after the x, in either case, and stops after seven digits: 0x12345678 gives
  // 0x1234567, and what stands before the 0x is skipped. No x at all gives no mask, which is not
  // the same as 0x, a mask with no days.
  struct MaskCase {
    const char16_t* text;
    std::optional<uint32_t> mask;
  } masks[] = {{u"0x1111111", 0x1111111}, {u"0X11", 0x11},   {u"0x12345678", 0x1234567},
               {u"0x", 0},                {u"1111111", {}},   {u"", {}},
               {u"ab0x1000000", 0x1000000}};
  for (const MaskCase& c : masks) EXPECT_EQ(evrules::ParseDayMask(c.text), c.mask) << Text(c.text);
  // The text is not padded with zeros, so Sunday alone is written 0x1 and not 0x0000001. Both
  // forms parse to the same mask.
  EXPECT_EQ(Text(evrules::DayMaskText(0x1)), "0x1");
  EXPECT_EQ(Text(evrules::DayMaskText(0x1111100)), "0x1111100");

  // With `always` set the hours are not shown, and all seven days shorten to one word. Hours and
  // minutes are not padded (8:5). The spaces belong to the expected text: two after a day in the
  // all-time form, one in the from-to form. A mask that cannot be read empties the whole text.
  struct ScheduleCase {
    int always, sHr, sMm, eHr, eMm;
    const char16_t* mask;
    const char* shown;
  } schedules[] = {
      {1, 0, 0, 24, 0, u"0x1111111", "Always"},
      {1, 0, 0, 24, 0, u"0x1010100", "All time---Mon  Wed  Fri  "},
      {0, 8, 0, 17, 30, u"0x1000001", "From 8:0 To 17:30 ---Mon Sun"},
      {0, 8, 5, 9, 0, u"0x0111110", "From 8:5 To 9:0 ---Tue Wed Thu Fri Sat "},
      {0, 8, 0, 17, 30, u"weekdays", ""},
  };
  for (const ScheduleCase& c : schedules) {
    ProfileEntry p;
    p.always = c.always, p.startHour = c.sHr, p.startMinute = c.sMm, p.endHour = c.eHr, p.endMinute = c.eMm;
    text::CopyToField(p.dayMask, c.mask);
    EXPECT_EQ(Text(evrules::ScheduleText(p)), c.shown);
  }
  // Values outside the known ones show nothing rather than another value's name.
  for (int v : {-1, 5, 99}) {
    EXPECT_EQ(evrules::TriggerName(v), u"");
    EXPECT_EQ(evrules::ActionName(v), u"");
  }
  // The storage values have a gap: 3 names nothing while 4 is FTP, so a value must not be used as
  // a position in a list.
  EXPECT_EQ(evrules::StorageName(3), u"");
  EXPECT_EQ(Text(evrules::StorageName(4)), "FTP");
}

TEST(EventRulesOverlap, ConflictsByTriggerActionStorageDaysAndTime) {
  // Only whole hours vary and the minutes are left alone. The index matters to the test too,
  // because a rule is never compared with the entry of its own index.
  auto rule = [](int index, int trigger, int action, int storage, int sH, int eH, const char16_t* mask) {
    ProfileEntry p;
    p.index = index, p.active = 1, p.enable = 1, p.trigger = trigger, p.actionType = action, p.storage = storage;
    p.startHour = sH, p.endHour = eH;
    text::CopyToField(p.dayMask, mask);
    return p;
  };
  // Expected 0 means no conflict. A day in common and touching times are both needed: 0 to 12 and
  // 12 to 13 share 12:00 and clash, 0 to 11 and 12 to 13 do not. Two rules of one detector clash
  // when they record to different places; with a time rule involved, the same place is enough.
  struct Case {
    const char* what;
    ProfileEntry other, candidate;
    uint32_t expected;
  } cases[] = {
      {"two motion rules recording to different places", rule(1, 1, 0, 2, 0, 24, u"0x1111111"),
       rule(2, 1, 0, 1, 8, 17, u"0x1000000"), txt::kRuleActionOverlap},
      {"two motion rules recording to the same place", rule(1, 1, 0, 1, 0, 24, u"0x1111111"),
       rule(2, 1, 0, 1, 8, 17, u"0x1000000"), 0},
      {"a detector rule with no storage action", rule(1, 1, 3, 0, 0, 24, u"0x1111111"),
       rule(2, 1, 0, 1, 8, 17, u"0x1000000"), 0},
      {"a time rule snapping beside a recording detector rule", rule(1, 1, 0, 1, 0, 24, u"0x1111111"),
       rule(2, 0, 1, 1, 8, 17, u"0x1000000"), txt::kRuleScheduleOverlap},
      {"a time rule that does nothing", rule(1, 1, 0, 1, 0, 24, u"0x1111111"), rule(2, 0, 2, 0, 8, 17, u"0x1000000"),
       0},
      {"ranges touching at one minute", rule(1, 0, 0, 1, 0, 12, u"0x0000001"), rule(2, 0, 0, 1, 12, 13, u"0x0000001"),
       txt::kRuleScheduleOverlap},
      {"ranges one hour apart", rule(1, 0, 0, 1, 0, 11, u"0x0000001"), rule(2, 0, 0, 1, 12, 13, u"0x0000001"), 0},
      {"no day in common", rule(1, 0, 0, 1, 0, 24, u"0x1000000"), rule(2, 0, 0, 1, 0, 24, u"0x0100000"), 0},
      {"the rule itself (same index)", rule(2, 0, 0, 1, 0, 24, u"0x1111111"), rule(2, 0, 0, 1, 0, 24, u"0x1111111"),
       0},
      {"a mask without x takes no part", rule(1, 0, 0, 1, 0, 24, u"1111111"), rule(2, 0, 0, 1, 0, 24, u"0x1111111"),
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evrules::CheckOverlap({c.other}, c.candidate), c.expected) << c.what;
    // The same pair again with only the other rule switched off. Every conflict must vanish, since
    // a rule that is off cannot get in the way; the candidate stays on.
    ProfileEntry off = c.other;
    off.enable = 0;
    EXPECT_EQ(evrules::CheckOverlap({off}, c.candidate), 0u) << c.what << " (other rule switched off)";
  }
}

// ================================================================ the rules page

// The rules' small bodies, to the byte as the cameras have always been sent them.
TEST(EventRulesBodies, TheActionAndStorageBodiesAreTheOnesTheCamerasTake) {
  // The action codes are 0 for off, 1 for on and 2 for delete. The index goes out as given, even
  // -1, so the caller has to pass a real one.
  EXPECT_EQ(EventRulesModel::ActionBody(4, 1), R"({"index" : 4,"action" : 1})");
  EXPECT_EQ(EventRulesModel::ActionBody(-1, 2), R"({"index" : -1,"action" : 2})");
  EXPECT_EQ(RuleEditorModel::StorageBody(RuleEditorModel::kNetworkStorage), R"({"storage" : 2})");
}

TEST_F(EventPagesTest, SwitchAndDeleteReachTheCameraAndOnlyThenTheTable) {
  std::vector<RuleDoc> rules = OwnRules();
  // Index 4 at position 3. Night does nothing (action 2), so it can be switched on although its
  // evening hours lie within those of the recording Schedule rule.
  rules.push_back({.index = 4, .enable = 0, .name = "Night", .trigger = 0, .action = 2, .storage = 0, .sHr = 20,
                   .eHr = 23, .mask = "0x0000011"});
  ASSERT_TRUE(Camera(ProfilesDoc(rules)));
  EventRulesModel m(host);
  ASSERT_TRUE(m.Load());
  // Rows gives slots, not indices, and leaves out the four free entries of the eight.
  EXPECT_EQ(m.Rows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(m.Predefined(2));
  EXPECT_FALSE(m.Predefined(3));

  m.SetEnabled(3, true);
  // The calls on the model only start a request. Neither the table nor the notices may be looked
  // at before Settle has let the answer arrive.
  ASSERT_TRUE(host.Settle());
  auto sent = Sent("SetProfileAction");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(Jq(sent[0]["body"].asString(), ".index == 4 and .action == 1 and length == 2")) << sent[0]["body"];
  EXPECT_EQ(Slot(3).enable, 1);
  EXPECT_EQ(CameraRule(4)["isEnable"].asInt(), 1);
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});

  // The camera refuses: the table keeps the rule as it was and the operator is told.
  host.notices.clear();
  // The request itself succeeds here and the refusal stands in the answer's result field, so a
  // model that looked at the HTTP status alone would take it for a success.
  sim->Knobs(R"({"rules":[{"path":"/json/SetProfileAction","set":{"SetProfileActionResult":"ERROR"}}]})");
  m.SetEnabled(3, false);
  // Sent before the first answer is in. Each call reports for itself, which is why two failure
  // notices are expected below.
  m.Delete(3);
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(Slot(3).enable, 1);
  EXPECT_EQ(Slot(3).active, 1);
  EXPECT_EQ(m.Rows().size(), 4u);
  EXPECT_EQ(host.notices, (std::vector<uint32_t>{txt::kTransactionFailed, txt::kTransactionFailed}));

  sim->Knobs(R"({"rules":[]})");
  host.notices.clear();
  m.Delete(2);  // the camera's own: no Delete
  m.Delete(3);
  ASSERT_TRUE(host.Settle());
  sent = Sent("SetProfileAction");
  // One for switching on, two refused and one deletion. Delete on slot 2 adds none, or there would
  // be five.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(Jq(sent[3]["body"].asString(), ".index == 4 and .action == 2")) << sent[3]["body"];
  // Deleting clears the active flag and leaves the slot in place, so the slots of the other rules
  // do not move.
  EXPECT_EQ(Slot(3).active, 0);
  EXPECT_EQ(m.Rows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(CameraRule(4)["isActive"].asInt(), 0);
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});

  // An answer that comes once the page was left still lands in the camera's record.
  m.SetEnabled(2, true);
  m.Unload();
  ASSERT_TRUE(host.Settle());
  // Audio starts switched off, so the 1 can only come from the answer that arrived after Unload.
  EXPECT_EQ(Slot(2).enable, 1);
  EXPECT_EQ(CameraRule(3)["isEnable"].asInt(), 1);
}

TEST_F(EventPagesTest, SwitchingOnAnOverlappingRuleIsRefusedWithoutARequest) {
  std::vector<RuleDoc> rules = OwnRules();
  // With Schedule off, and Audio off already, the motion rule is the only one left that can clash,
  // so the notice has one possible cause.
  rules[0].enable = 0;
  // Both rules are motion rules that record, this one to storage 2 all week and Card to storage 1
  // on Monday from 8 to 17. The different places make it an action overlap and not a schedule
  // overlap.
  rules[1].action = 0, rules[1].storage = 2;  // the camera's motion rule records to the network storage
  rules.push_back({.index = 4, .enable = 0, .name = "Card", .trigger = 1, .action = 0, .storage = 1, .sHr = 8,
                   .eHr = 17, .mask = "0x1000000"});
  ASSERT_TRUE(Camera(ProfilesDoc(rules)));
  EventRulesModel m(host);
  ASSERT_TRUE(m.Load());
  m.SetEnabled(3, true);
  ASSERT_TRUE(host.Settle());
  EXPECT_TRUE(Sent("SetProfileAction").empty());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kRuleActionOverlap});
  EXPECT_EQ(Slot(3).enable, 0);
}

TEST_F(EventPagesTest, EditOpensTheEditorAndAddTheFirstFreeSlotUntilTheTableIsFull) {
  // Five entries with three taken leave slots 3 and 4 free, so Add has to choose 3.
  ASSERT_TRUE(Camera(ProfilesDoc(OwnRules(), 5)));
  EventRulesModel m(host);
  m.navigate = Follow();
  ASSERT_TRUE(m.Load());
  m.Edit(2);
  m.Add();
  ASSERT_TRUE(host.Settle());
  EXPECT_TRUE(Sent("SetProfileAction").empty()) << "Edit sends nothing";
  EXPECT_EQ(moves, (std::vector<std::pair<uint32_t, int>>{{CdCameraDetails::kRuleEditor, 2},
                                                          {CdCameraDetails::kRuleEditor, 3}}));
  // The free entry came from the camera with trigger 0 and action 0, so the 1 and 2 show that Add
  // fills in the slot's starting values before the editor opens. It does so in the program's
  // record only.
  EXPECT_EQ(Slot(3).trigger, 1);
  EXPECT_EQ(Slot(3).actionType, 2);
  EXPECT_EQ(Text(Slot(3).dayMask), "0x0000000");
  EXPECT_EQ(Slot(3).active, 0) << "listed only once the editor saved it";

  // Switched off but active, since `active` keeps its default of 1. A rule that is off still takes
  // up its slot.
  RuleDoc taken{.index = 4, .enable = 0, .name = "x", .trigger = 0, .action = 2, .storage = 0};
  std::vector<RuleDoc> full = OwnRules();
  // The two copies share index 4, so the second must be renumbered to match its position.
  full.push_back(taken), full.push_back(taken), full.back().index = 5;
  ASSERT_TRUE(Camera(ProfilesDoc(full, 5)));
  moves.clear();
  ASSERT_TRUE(m.Load());
  m.Add();
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kRuleTableFull});
}

// ================================================================ the rule editor

class RuleEditorTest : public EventPagesTest {
 protected:
  // Gives a loaded editor with the slate wiped: what a test then finds in the notices, texts,
  // moves and requests comes from its own steps. The slot has to be set before Load, which fills
  // the form from it.
  std::unique_ptr<RuleEditorModel> Open(int slot) {
    auto m = std::make_unique<RuleEditorModel>(host);
    m->navigate = Follow();
    m->SetSlot(slot);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(m->Load());
    EXPECT_TRUE(host.Settle());  // the storage checks
    // Must come after Settle. Answers to the storage checks that arrived later would otherwise be
    // taken for results of the test's own steps.
    host.notices.clear(), host.texts.clear(), moves.clear();
    Mark();
    return m;
  }
  // The editor's form on a slot, the camera's record read again first.
  std::unique_ptr<RuleEditorModel> Reopen(int slot) {
    // Without this the read could be answered from the cache, and the test would compare the form
    // with old values instead of what the camera now holds.
    CHttpApi_GM::ClearReadCache();
    EXPECT_TRUE(host.ReadCamera(*sim));
    return Open(slot);
  }
};

TEST_F(RuleEditorTest, ANewRuleIsSentWholeAndListedOnceTheCameraTookIt) {
  ASSERT_TRUE(Camera(ProfilesDoc(OwnRules())));
  EventRulesModel rules(host);
  rules.navigate = Follow();
  ASSERT_TRUE(rules.Load());
  rules.Add();
  ASSERT_EQ(moves.size(), 1u);
  // The slot is passed by value, so it survives although Open clears `moves` on its way. From here
  // on the list holds only what the editor itself does.
  auto m = Open(moves[0].second);
  // The order is start hour, start minute, end hour, end minute, as in all the forms below.
  EXPECT_EQ(m->form.times, (std::array<std::u16string, 4>{u"0", u"0", u"0", u"0"}));

  m->form.name = u"Doors";
  m->form.days[0] = true;
  m->Apply();
  // Refused before anything is sent, so this Apply does not count in the single request expected
  // below.
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kRuleTimeRange}) << "0:00 to 0:00 is no range";
  // The texts are sent as numbers, so "00" arrives as 0.
  m->form.times = {u"8", u"00", u"17", u"0"};
  m->Apply();
  ASSERT_TRUE(host.Settle());
  auto sent = Sent("SetProfileSettings");
  ASSERT_EQ(sent.size(), 1u);
  // The new rule is active but not switched on: isEnable stays 0 because the form did not ask for
  // it. Monday, days[0], becomes the leftmost digit of the mask.
  EXPECT_TRUE(Jq(sent[0]["body"].asString(),
                 R"(.index == 4 and .isActive == 1 and .isEnable == 0 and .name == "Doors" and .trigger == 1 and)"
                 R"( .notification == 0 and .actionType == 2 and .sHr == 8 and .sMm == 0 and .eHr == 17 and)"
                 R"( .eMm == 0 and .always == 0 and .dayMask == "0x1000000")"))
      << sent[0]["body"];
  EXPECT_EQ(Slot(3).active, 1);
  EXPECT_EQ(Text(Slot(3).name), "Doors");
  EXPECT_EQ(moves, (std::vector<std::pair<uint32_t, int>>{{CdCameraDetails::kEventControl, 0}}));
  // Only the last notice is looked at, as the refused time range is still in the list.
  EXPECT_EQ(host.notices.back(), txt::kDataSaved);
  ASSERT_TRUE(rules.Load());
  EXPECT_EQ(rules.Rows().size(), 4u);
}

TEST_F(RuleEditorTest, DaysTimesActionsAndNotificationsRoundTripExactly) {
  std::vector<RuleDoc> rules = OwnRules();
  rules.push_back({.index = 4, .enable = 0, .name = "Edit me", .trigger = 0, .action = 2, .storage = 0, .sHr = 1,
                   .eHr = 2, .mask = "0x0100000"});
  // Each filter names the fields its case is about. A time trigger is sent as 0, and all day as
  // always 1 with 0:00 to 24:00. The last case, 12:30 to 12:31, differs in the minutes alone, so
  // the range has to be compared as a whole time and not by hours.
  struct Case {
    std::array<bool, 7> days;
    bool everyDay, allDay;
    std::array<std::u16string, 4> times;
    bool timeTrigger;
    int32_t detector, action, storage, notification;
    const char* filter;
  } cases[] = {
      {{1, 1, 1, 1, 1, 0, 0}, false, false, {u"7", u"05", u"19", u"59"}, true, 0, 1, 4, 1,
       R"(.dayMask == "0x1111100" and .sHr == 7 and .sMm == 5 and .eHr == 19 and .eMm == 59 and .trigger == 0)"
       R"( and .actionType == 1 and .storage == 4 and .notification == 1 and .always == 0)"},
      {{0, 0, 0, 0, 0, 1, 1}, false, true, {}, false, RuleEditorModel::kTampering, 3, 0, 6,
       R"(.dayMask == "0x11" and .always == 1 and .sHr == 0 and .sMm == 0 and .eHr == 24 and .eMm == 0)"
       R"( and .trigger == 4 and .actionType == 3 and .notification == 6)"},
      {{0, 0, 0, 0, 0, 0, 1}, false, false, {u"0", u"0", u"23", u"59"}, false, RuleEditorModel::kAudio, 0, 2, 7,
       R"(.dayMask == "0x1" and .trigger == 2 and .actionType == 0 and .storage == 2 and .notification == 7)"},
      {{}, true, false, {u"12", u"30", u"12", u"31"}, false, RuleEditorModel::kMotion, 2, 0, 0,
       R"(.dayMask == "0x1111111" and .sHr == 12 and .sMm == 30 and .eMm == 31 and .trigger == 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ASSERT_TRUE(Camera(ProfilesDoc(rules)));
    auto m = Open(3);
    if (c.everyDay) m->SetEveryDay(true);
    // SetEveryDay has already ticked the seven days in the form. Copying the case's empty days
    // over them would undo it.
    m->form.days = c.everyDay ? m->form.days : c.days;
    if (c.allDay) m->SetAllDay(true);
    // An all-day case has four empty texts for times, which must not replace what SetAllDay put
    // into the form.
    if (!c.allDay) m->form.times = c.times;
    m->SetTimeTrigger(c.timeTrigger);
    if (!c.timeTrigger) m->form.detector = c.detector;
    // Written straight into the form. SetAction would choose a storage by itself for a recording
    // and ask the camera about it.
    m->form.action = c.action;
    m->form.storage = c.storage;
    m->form.notification = c.notification;
    m->Apply();
    ASSERT_TRUE(host.Settle());
    auto sent = Sent("SetProfileSettings");
    // If the form refused the rule, the message it gave the operator is printed with the failure.
    ASSERT_EQ(sent.size(), 1u) << Text(host.texts.empty() ? u"" : host.texts.back());
    EXPECT_TRUE(Jq(sent[0]["body"].asString(), c.filter)) << sent[0]["body"];

    // What the camera holds comes back into the same form, and an Apply of it sends nothing.
    const RuleEditorModel::Form before = m->form;
    // Opened on a fresh reading of the camera, so `before`, a copy of the sent form, is compared
    // with what really was stored.
    auto again = Reopen(3);
    EXPECT_EQ(again->form.days, before.days);
    EXPECT_EQ(again->form.everyDay, c.everyDay);
    EXPECT_EQ(again->form.allDay, c.allDay);
    if (!c.allDay) {
      // Compared as numbers, because "05" goes to the camera as 5 and the typed zero need not come
      // back.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(std::stoi(Text(again->form.times[i])), std::stoi(Text(before.times[i])));
    }
    EXPECT_EQ(again->form.timeTrigger, c.timeTrigger);
    EXPECT_EQ(again->form.action, c.action);
    EXPECT_EQ(again->form.notification, c.notification);
    again->Apply();
    ASSERT_TRUE(host.Settle());
    // Reopen moved the mark, so the save made earlier in this case is not counted; the list must
    // be empty.
    EXPECT_TRUE(Sent("SetProfileSettings").empty());
    EXPECT_TRUE(host.notices.empty() && host.texts.empty());
  }
}

TEST_F(RuleEditorTest, ANameWithAQuoteArrivesAsItWasTyped) {
  ASSERT_TRUE(Camera(ProfilesDoc(OwnRules())));
  auto m = Open(3);
  m->form.name = u"a\"b";
  // Monday and Sunday, the two ends of the mask, so a reversed or shifted order of days could not
  // pass with only one of them right.
  m->form.days = {true, false, false, false, false, false, true};
  m->form.times = {u"8", u"0", u"9", u"0"};
  m->Apply();
  ASSERT_TRUE(host.Settle());
  auto sent = Sent("SetProfileSettings");
  ASSERT_EQ(sent.size(), 1u);
  // Decrypted here with openssl alone, not only by the simulator.
  const std::string plain =
      camtest::OsslDecrypt(camtest::OsslKeyIv(camtest::kPassPhrase), sent[0]["body_raw"].asString());
  // The text is cut at its first zero byte, so padding of that kind does not reach the parser. If
  // there is none, find gives npos and the whole text is kept.
  const Json::Value body = camtest::ParseJson(plain.substr(0, plain.find('\0')));
  EXPECT_EQ(body["name"].asString(), "a\"b");
  EXPECT_EQ(body["dayMask"].asString(), "0x1000001");
  EXPECT_TRUE(Jq(sent[0]["body"].asString(), R"(.name == "a\"b" and .dayMask == "0x1000001")")) << sent[0]["body"];
  EXPECT_EQ(CameraRule(4)["name"].asString(), "a\"b");
  EXPECT_EQ(Text(Reopen(3)->form.name), "a\"b");
}

TEST_F(RuleEditorTest, WhatTheFormRefusesIsSaidAndNothingIsSent) {
  std::vector<RuleDoc> rules = OwnRules();
  rules.push_back({.index = 4, .enable = 1, .name = "Edit me", .trigger = 0, .action = 2, .storage = 0, .sHr = 1,
                   .eHr = 2, .mask = "0x0000001"});
  // A case with a notice expects just that notice, one with a text just that text. With neither,
  // as for the name holding a direction control, one message is expected and its wording is left
  // open. Hour 24 is refused when typed, although an all-day rule is stored as ending at 24.
  struct Case {
    std::u16string name;
    std::array<bool, 7> days;
    std::array<std::u16string, 4> times;
    uint32_t notice;
    const char* text;
  } cases[] = {
      {u"", {0, 0, 0, 0, 0, 0, 1}, {u"1", u"0", u"2", u"0"}, txt::kRuleNameEmpty, nullptr},
      {u"r\u202Eevil", {0, 0, 0, 0, 0, 0, 1}, {u"1", u"0", u"2", u"0"}, 0, nullptr},
      {u"x", {}, {u"1", u"0", u"2", u"0"}, txt::kRuleScheduleEmpty, nullptr},
      {u"x", {1}, {u"8a", u"0", u"9", u"0"}, 0, "Invalid Start Hour ! You should set a value between 0 - 23"},
      {u"x", {1}, {u"8", u"0", u"9", u""}, 0, "End Minute cannot be empty ! You should set a value between 0 - 59"},
      {u"x", {1}, {u"8", u"0", u"24", u"0"}, 0, "Invalid End Hour ! You should set a value between 0 - 23"},
      {u"x", {1}, {u"8", u"60", u"9", u"0"}, 0, "Invalid Start Minute ! You should set a value between 0 - 59"},
      {u"x", {1}, {u"12", u"0", u"12", u"0"}, txt::kRuleTimeRange, nullptr},
  };
  ASSERT_TRUE(Camera(ProfilesDoc(rules)));
  for (const Case& c : cases) {
    // A new editor for each case, so that nothing typed in the case before is left in the form.
    // The camera need not be read again, as no case changes it.
    auto m = Open(3);
    m->form.name = c.name, m->form.days = c.days, m->form.times = c.times;
    m->Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_TRUE(Sent("SetProfileSettings").empty()) << Text(c.name);
    if (c.notice) {
      EXPECT_EQ(host.notices, std::vector<uint32_t>{c.notice}) << Text(c.name);
    }
    if (c.text) {
      ASSERT_EQ(host.texts.size(), 1u);
      EXPECT_EQ(Text(host.texts[0]), c.text);
    }
    if (!c.notice && !c.text) {
      EXPECT_EQ(host.texts.size(), 1u) << "a direction control is named";
    }
    // The refused name stayed in the form and did not reach the record.
    EXPECT_EQ(Text(Slot(3).name), "Edit me");
  }
}

TEST_F(RuleEditorTest, AnUnchangedRuleIsNotSentAndAFailedSaveKeepsTheTable) {
  std::vector<RuleDoc> rules = OwnRules();
  // The minutes 15 and 45 are there so that a time lost or rounded on its way through the form
  // would count as a change and be sent.
  rules.push_back({.index = 4, .name = "Night", .trigger = 0, .action = 2, .storage = 0, .sHr = 20, .sMm = 15,
                   .eHr = 23, .eMm = 45, .mask = "0x1010100"});
  ASSERT_TRUE(Camera(ProfilesDoc(rules)));
  for (int slot : {0, 1, 3}) {  // an all-day rule of the camera's, and a time rule
    auto m = Open(slot);
    m->Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_TRUE(Sent("SetProfileSettings").empty()) << slot;
    EXPECT_TRUE(host.notices.empty() && moves.empty()) << slot;
  }
  // This time the HTTP request itself fails. Only the save is affected, so the storage checks made
  // by Open still get their answers.
  sim->Knobs(R"({"rules":[{"path":"/json/SetProfileSettings","status":500}]})");
  auto m = Open(3);
  m->form.name = u"Late";
  m->Apply();
  ASSERT_TRUE(host.Settle());
  // One request: a failed save is not tried again by itself.
  EXPECT_EQ(Sent("SetProfileSettings").size(), 1u);
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kTransactionFailed});
  EXPECT_TRUE(moves.empty()) << "the editor stays open";
  EXPECT_EQ(Text(Slot(3).name), "Night");
}

TEST_F(RuleEditorTest, TheActionListAndTheStorageFollowTheCamera) {
  std::vector<RuleDoc> rules = OwnRules();
  // Trigger 9, action 7 and storage 3 are all values the page has no name for.
  rules.push_back({.index = 4, .name = "Odd", .trigger = 9, .action = 7, .storage = 3, .always = 1,
                   .mask = "0x1111111"});
  auto values = [](const RuleEditorModel& m) {
    std::vector<int32_t> out;
    for (const campages::Choice& c : m.actions()) out.push_back(c.value);
    return out;
  };
  // The mount answers are given by storage number: 1, the card, is not supported and 2, the
  // network storage, is fine.
  ASSERT_TRUE(Camera(ProfilesDoc(rules), R"({"storage_mount":{"1":"ERROR_NO_SUPPORT_SD_CARD_RECORD","2":"OK"}})"));
  {
    // Built by hand because Open clears the notices, and the one that Load's storage check causes
    // is what is looked at here.
    auto m = std::make_unique<RuleEditorModel>(host);
    m->SetSlot(3);
    ASSERT_TRUE(m->Load());
    ASSERT_TRUE(host.Settle());
    // The positions in this array are not the storage values: the card has value 1 but stands at
    // 0, and e-mail stands at 3.
    EXPECT_FALSE(m->enabled().storage[0]) << "a camera that cannot record to its card";
    EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), txt::kRuleNoSdCard), 1);
    // A trigger and an action the page does not know: shown as none, kept when sent.
    EXPECT_EQ(m->form.action, -1);
    EXPECT_EQ(values(*m), (std::vector<int32_t>{2, 0, 1, 3}));
    // The name is changed only to make the form differ from the record; an unchanged rule would
    // not be sent.
    m->form.name = u"Odd 2";
    m->Apply();
    ASSERT_TRUE(host.Settle());
    auto sent = Sent("SetProfileSettings");
    ASSERT_EQ(sent.size(), 1u);
    // The trigger and the action go back as they were read, while storage 3 goes out as 1.
    EXPECT_TRUE(Jq(sent[0]["body"].asString(), ".trigger == 9 and .actionType == 7 and .storage == 1"))
        << sent[0]["body"];
  }
  // The camera's motion rule only records; a camera without an alarm output offers no alarm.
  ASSERT_TRUE(Camera(ProfilesDoc(rules), R"({"storage_mount":{"1":"OK","2":"OK"}})"));
  // The temporary editor lives until the end of the whole expression, so the reference handed to
  // `values` stays valid during the call.
  EXPECT_EQ(values(*Open(1)), (std::vector<int32_t>{2, 0}));
  EXPECT_FALSE(Open(1)->enabled().triggerKinds);
  ASSERT_TRUE(Camera(ProfilesDoc(rules)));
  sim->Docs(R"({"GetIPCameraCapability":{"AudioAlarmSupport":0,"DigitalOutputSupport":1}})");
  // Reopen and not Open, since the capabilities were changed after the camera had been read.
  // Without audio alarm support action 3 drops out of the list, and with a digital output action 4
  // comes in.
  EXPECT_EQ(values(*Reopen(3)), (std::vector<int32_t>{2, 0, 1, 4}));

  // A recording action chooses the card and asks the camera about it.
  auto m = Open(3);
  m->SetAction(0);
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(m->form.storage, RuleEditorModel::kSdCard);
  EXPECT_FALSE(m->enabled().storage[3]) << "no e-mail for a recording";
  // Open marked the requests after its own checks, so this one was caused by SetAction.
  EXPECT_EQ(Sent("CheckStorageMount").size(), 1u);
  m->ChooseStorage(RuleEditorModel::kFtp);
  // The notice comes at once, without a request to wait for. As the list is compared whole, it
  // also shows that the card check before it had nothing to report.
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kRuleFtpEmpty}) << "the camera has no FTP server";
}

// ================================================================ the event action page

TEST_F(EventPagesTest, EventActionChoicesReachTheCameraAndOddValuesStay) {
  // The simulated camera reports a buffer of 10 s, snapshots of 5 s and a video length of 30 s:
  // none of them is a choice of the page.
  ASSERT_TRUE(Camera());
  EventActionModel m(host);
  ASSERT_TRUE(m.Load());
  // -1 means that no choice matches the camera's value. Such a list shows nothing selected, and
  // its value is kept for sending.
  EXPECT_EQ(m.Selected(EventActionModel::kBufferDuration), -1);
  // A position, not the stream's id: position 0 stands for id 1, and choosing position 1 below
  // sends StreamID 2.
  EXPECT_EQ(m.Selected(EventActionModel::kStreamId), 0);
  EXPECT_EQ(Text(m.ChoiceText(EventActionModel::kStreamId, 0)), "H264 (1920x1080)");
  EXPECT_EQ(Text(m.ChoiceText(EventActionModel::kStreamId, 1)), "H264 (640x360)");
  m.Apply();
  ASSERT_TRUE(host.Settle());
  EXPECT_TRUE(Sent("SetEventActionSettings").empty()) << "nothing chosen, nothing sent";

  // `position` counts within the list, and what is sent is the duration in seconds: "10 min(s)"
  // goes out as 600. The stream has no text here because its texts are checked above.
  struct Case {
    int list, position;
    const char* text;
    const char* filter;
  } cases[] = {
      {EventActionModel::kBufferDuration, 2, "1 min(s)", ".BufferDuration == 60"},
      {EventActionModel::kBufferDuration, 4, "10 min(s)", ".BufferDuration == 600"},
      {EventActionModel::kSnapshotDuration, 1, "20 sec(s)", ".SnapshotDuration == 20"},
      {EventActionModel::kStreamId, 1, nullptr, ".StreamID == 2"},
      {EventActionModel::kVideoLength, 3, "10 min(s)", ".VideoLength == 600"},
      {EventActionModel::kVideoLength, 1, "3 min(s)", ".VideoLength == 180"},
      {EventActionModel::kPreEventBuffer, 0, "0 sec(s)", ".PreEventBuffer == 0"},
      {EventActionModel::kRecordDuration, 1, "20 sec(s)", ".RecordDuration == 20"},
  };
  for (const Case& c : cases) {
    // Every case starts from the camera's first values. A buffer of 600 left by an earlier case
    // would break the check below that the untouched buffer goes back as 10.
    ASSERT_TRUE(Camera());
    ASSERT_TRUE(m.Load());
    if (c.text) {
      EXPECT_EQ(Text(m.ChoiceText(c.list, c.position)), c.text);
    }
    m.Select(c.list, c.position);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    auto sent = Sent("SetEventActionSettings");
    ASSERT_EQ(sent.size(), 1u) << c.filter;
    const std::string body = sent[0]["body"].asString();
    EXPECT_TRUE(Jq(body, c.filter)) << body;
    // All six settings are sent even when one was changed, so those not chosen have to be filled
    // from the record.
    EXPECT_TRUE(Jq(body, "length == 6")) << body;
    // The values the page does not offer go back as the camera reported them.
    if (c.list != EventActionModel::kBufferDuration) {
      EXPECT_TRUE(Jq(body, ".BufferDuration == 10")) << body;
    }
    if (c.list != EventActionModel::kVideoLength) {
      EXPECT_TRUE(Jq(body, ".VideoLength == 30")) << body;
    }
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});
  }
  // In this list the position is the number of seconds, from 0 to 5.
  for (int s = 0; s < 6; ++s)
    EXPECT_EQ(Text(m.ChoiceText(EventActionModel::kPreEventBuffer, s)), std::to_string(s) + " sec(s)");

  // A refused change is reported and the record keeps the camera's values.
  ASSERT_TRUE(Camera("", R"({"rules":[{"path":"/json/SetEventActionSettings","status":500}]})"));
  ASSERT_TRUE(m.Load());
  m.Select(EventActionModel::kRecordDuration, 1);
  m.Apply();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kTransactionFailed});
  // 10 is the camera's own value. Position 1 would have made it 20, so the record is written only
  // when the camera has taken the change.
  EXPECT_EQ(host.settings.rec.eventAction.recordDuration, 10);
}

}  // namespace
