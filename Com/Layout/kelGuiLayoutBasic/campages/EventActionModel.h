// The camera's event action page without its widgets: how long the camera waits before the next
// event, how long it takes snapshots, which stream it records, how long a time rule records and
// how much it keeps before and after a detector event. Six lists of fixed choices; Apply sends
// all six when one changed.
//
//   EventActionModel m(host);
//   m.Load();  m.Select(EventActionModel::kBufferDuration, 2);  m.Apply();   // 60 s
//
// A value the camera reports that is none of the choices leaves its list without a selection
// and is sent back as the camera reported it.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

class EventActionModel : public CameraPageModel {
 public:
  enum List : int { kBufferDuration, kSnapshotDuration, kStreamId, kVideoLength, kPreEventBuffer, kRecordDuration,
                    kLists };

  explicit EventActionModel(CameraPageHost& host) : CameraPageModel(host) {}

  // The values a list offers, in order, and their texts ("20 sec(s)", "5 min(s)", "H264 (1920x1080)").
  static const std::vector<int32_t>& Choices(int list);
  std::u16string ChoiceText(int list, int position) const;
  // The camera's own value of a list as the choices are written ("10 sec(s)"): what a list
  // without a selection shows.
  std::u16string CameraValueText(int list) const;
  // The chosen position of a list; -1 while none is.
  int Selected(int list) const { return selected_[list]; }
  void Select(int list, int position);
  void Apply();

  static std::u16string DurationText(int32_t seconds);
  static std::string Body(const EventActionSettings& s);

 protected:
  void OnLoad() override;

 private:
  static int32_t& Field(EventActionSettings& s, int list);
  static int32_t Field(const EventActionSettings& s, int list) { return Field(const_cast<EventActionSettings&>(s), list); }

  std::array<int, kLists> selected_{};
};
