// The camera's event rules page without its widgets: the rules the camera holds, each switched
// on or off, deleted, or opened in the rule editor; "Add..." opens the editor on the first free
// slot. The rule table is the camera's record; it changes only once the camera took a change.
//
//   EventRulesModel m(host);
//   m.navigate = [&](uint32_t item, int slot) { window.SelectPage(item, slot, false); };
//   m.Load();  m.SetEnabled(m.Rows()[1], true);
#pragma once
#include <functional>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

// The rule in a slot of the shown camera's table while it still has that index (null once the
// window closed or the table changed).
ProfileEntry* CameraSlotOf(CameraPageHost& host, int slot, int32_t index);

class EventRulesModel : public CameraPageModel {
 public:
  explicit EventRulesModel(CameraPageHost& host) : CameraPageModel(host) {}

  // The table as the camera holds it, and the slots listed (those holding a rule), in order.
  const std::vector<ProfileEntry>& Table() const { return table_; }
  const std::vector<int>& Rows() const { return rows_; }
  // A rule the camera defines itself: it has no Delete.
  bool Predefined(int slot) const { return slot < predefined_; }

  // The row's switch: switching on is refused when the rule would overlap an enabled one.
  void SetEnabled(int slot, bool on);
  void Delete(int slot);
  // Opens the editor on the rule; never changes it.
  void Edit(int slot);
  // Opens the editor on the first free slot, reset to a new rule; a full table is reported.
  void Add();

  // Moves the window to another page (the editor, item 313, with its slot).
  std::function<void(uint32_t item, int argument)> navigate;

  static std::string ActionBody(int32_t index, int32_t action);

 protected:
  void OnLoad() override;

 private:
  void Take();
  bool Valid(int slot) const { return slot >= 0 && slot < static_cast<int>(table_.size()); }

  std::vector<ProfileEntry> table_;
  std::vector<int> rows_;
  int predefined_ = 1;
};
