// The port of this computer's camera event listener, which cameras are told to push their
// events to, for the pages that tell a camera (the recording page's save, the camera page's
// delete). The port can move while the program runs (the System page), so a page reads it
// each time it tells a camera rather than keeping it. layout::ISettings gives it
// (layout::SettingsStorage implements it); a test hands in a double with a port of its own.
//
//   target.port = listener.WebServerPort();
//
// Contract.
// - Thread: any thread.
// - Waits: none; the value the last successful move (or the start) left.
// - Locks: none (an atomic value).
#pragma once
#include <cstdint>

namespace layout {

class IEventListenerPort {
 public:
  virtual ~IEventListenerPort() = default;
  // The "WebServerPort" setting as the listener runs on it (8888 until one was read).
  virtual int32_t WebServerPort() = 0;
};

}  // namespace layout
