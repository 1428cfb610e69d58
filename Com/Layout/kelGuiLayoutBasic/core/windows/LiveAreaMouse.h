// Told of every pointer move over the live area, its tiles and their title strips, which
// take the moves themselves: the page switcher shows itself when the pointer moves there.
//
//   view.SetMouseListener(&switcher);   // CdPageSwitcher is one
#pragma once

class ILiveAreaMouseListener {
 public:
  // GUI thread; the listener reads the pointer itself when it needs the place.
  virtual void OnLiveAreaMouseMove() = 0;

 protected:
  ~ILiveAreaMouseListener() = default;
};
