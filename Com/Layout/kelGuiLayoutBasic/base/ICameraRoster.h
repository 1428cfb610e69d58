// The cameras of the device list as plain rows: the channel each feeds, its name, its stream
// address and whether a live cell shows it. For a page that lists cameras and must not reach
// the device list itself. layout::IDevices gives it (layout::DeviceServices implements it);
// a test hands in a list of its own.
//
//   for (const layout::RosterCamera& c : roster.Cameras())
//     if (c.inLiveCell) combo->addItem(c.name, c.channel);
//
// Contract.
// - Thread: the GUI thread (the device list and the live cells change there).
// - Waits: none: a copy of the list the program holds in memory; no camera, file or
//   database is asked.
// - Locks: none.
// - Rows: in the device list's order; a camera whose settings were not read (or whose family
//   no client speaks) has an empty stream address. Each call copies the list as it is then.
#pragma once
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace layout {

struct RosterCamera {
  int32_t channel = 0;
  QString name;
  std::u16string streamUrl;
  bool inLiveCell = false;
};

class ICameraRoster {
 public:
  virtual ~ICameraRoster() = default;
  virtual std::vector<RosterCamera> Cameras() const = 0;
};

}  // namespace layout
