// The media clock interface: signed 64-bit microseconds at an adjustable rate.
// Implemented by the clock component "Tickwell", by the audio renderer (over its
// device position) and by stream control (the shared clock of synchronized
// playback). Every operation may be called from any thread, takes the clock's own
// lock for a moment and never waits: the render threads read it every frame.
#pragma once
#include "platform/com/com.h"
#include "platform/com/com_object.h"

// {FBB594FD-3248-4748-8EB6-7DAF04B9A043}, coclass Tickwell (component server "Tickwell").
inline constexpr CLSID CLSID_Tickwell{0xFBB594FD, 0x3248, 0x4748, {0x8E, 0xB6, 0x7D, 0xAF, 0x04, 0xB9, 0xA0, 0x43}};
// {ECD26E5F-1223-32C1-84B1-52935B1801E6}
inline constexpr IID IID_IClock{0xECD26E5F, 0x1223, 0x32C1, {0x84, 0xB1, 0x52, 0x93, 0x5B, 0x18, 0x01, 0xE6}};

struct IClock : IUnknown {
  // Restarts the clock at nInitTS (rate and display latency are kept).
  virtual HRESULT SetInitTimestamp(int64_t nInitTS) = 0;
  // Changes the speed from now on; time elapsed so far counts at the old rate.
  // 0 freezes the clock, a negative rate runs it backwards.
  virtual HRESULT SetRate(double nRate) = 0;
  virtual HRESULT GetRate(double* pRate) = 0;
  // The current time minus the display latency; E_INVALIDARG for a null pointer.
  virtual HRESULT GetTimestamp(int64_t* pTS) = 0;
  // Every reading is shifted back by this many microseconds.
  virtual HRESULT put_DisplayLatency(int64_t latency) = 0;
  virtual HRESULT get_DisplayLatency(int64_t* pLatency) = 0;

 protected:
  ~IClock() = default;
};

TRELO_IID(IClock, IID_IClock)
