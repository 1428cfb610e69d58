// The video surface: what a tile or window shows of a renderer's pictures.
//
// A renderer converts each picture into a BGRA image of the surface's size and
// hands it over with Present, which never waits on the GUI thread. A surface is
// known by a window handle (a token of the surface table), so the renderer's
// callers keep passing window handles.
//
// Surface events (resize, show/hide, session lock/unlock, mouse) go through the
// hook table: one sink per surface, with the message ids it wants; the surface's
// own handling runs after the sink, as a subclassed window's previous procedure.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/com.h"

namespace render {

// Message ids the surfaces raise (the window messages the renderer expects).
inline constexpr uint32_t kMsgSize = 0x0005;               // lParam: width | height << 16
inline constexpr uint32_t kMsgShowWindow = 0x0018;         // wParam: nonzero shown
inline constexpr uint32_t kMsgMouseMove = 0x0200;          // lParam: x | y << 16 (signed 16-bit)
inline constexpr uint32_t kMsgLButtonDown = 0x0201;
inline constexpr uint32_t kMsgLButtonUp = 0x0202;
inline constexpr uint32_t kMsgLButtonDblClk = 0x0203;
inline constexpr uint32_t kMsgSessionChange = 0x02B1;      // wParam: 7 lock, 8 unlock
inline constexpr uint32_t kMsgPaint = 0x000F;
inline constexpr WPARAM kSessionLock = 7;
inline constexpr WPARAM kSessionUnlock = 8;

inline LPARAM MakePointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline int PointX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int PointY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// A BGRA picture (4 bytes a pixel, B G R A in memory, rows of `stride` bytes).
struct BgraImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
  // Where the picture lies in the image when it keeps its shape (black beside it); an empty
  // rectangle: the whole image.
  int pictureLeft = 0, pictureTop = 0, pictureWidth = 0, pictureHeight = 0;

  BgraImage() = default;
  BgraImage(int w, int h) : width(w), height(h), stride(w * 4), pixels(static_cast<size_t>(w) * h * 4) {}
  // Rows of `rowBytes` (at least w * 4) and `slack` bytes after the last row, for
  // converters whose vector code writes a little past a row's end.
  BgraImage(int w, int h, int rowBytes, size_t slack)
      : width(w), height(h), stride(rowBytes), pixels(static_cast<size_t>(rowBytes) * h + slack) {}
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
  uint32_t Pixel(int x, int y) const {  // 0xAARRGGBB
    const uint8_t* p = Row(y) + x * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

struct SurfaceSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};

class IVideoSurface {
 public:
  virtual ~IVideoSurface() = default;
  // The client size pictures are drawn at.
  virtual SurfaceSize Size() const = 0;
  virtual bool IsVisible() const = 0;
  // Hands over a finished picture; returns at once (the GUI draws it later).
  virtual void Present(std::shared_ptr<const BgraImage> image, int64_t pts) = 0;
  // Blanks the surface (a window invalidated with erasing).
  virtual void Clear() = 0;
  // Forwards a mouse message to the surface's owner, the point already in the
  // owner's coordinates. Never waits.
  virtual void ForwardMouseToOwner(uint32_t message, WPARAM wParam, int x, int y) = 0;
  // The surface's top-left corner in its owner's coordinates; false without an owner.
  virtual bool PositionInOwner(int* x, int* y) const = 0;
  // Whether pictures keep their shape: drawn as large as the surface holds them, centred, black
  // beside or above and below (a live tile), instead of stretched over the whole surface.
  virtual bool KeepsShape() const { return false; }
};

// ------------------------------------------------------------------ surface table
// Enters a surface and returns its window handle (a fresh token). The table
// keeps a reference, so a renderer drawing into it never touches a freed surface.
HWND RegisterVideoSurface(std::shared_ptr<IVideoSurface> surface);
// Removes it (the surface's owner does this when it goes away); hooks on it go too.
void UnregisterVideoSurface(HWND window);
// The surface of a window handle; null for an unknown or removed handle.
std::shared_ptr<IVideoSurface> FindVideoSurface(HWND window);
bool IsVideoSurface(HWND window);

// ------------------------------------------------------------------ hooks
class IMsgHookProc {
 public:
  virtual void OnMessage(uint32_t message, WPARAM wParam, LPARAM lParam, HWND window) = 0;

 protected:
  ~IMsgHookProc() = default;
};

// 0, or 52 (already registered: the first registration stays), or 4312 for an unknown surface.
DWORD RegisterSurfaceHook(HWND window, IMsgHookProc* sink, const uint32_t* messages, int count);
// 0, or 4312 when the window has no hook. Returns only once no call into the
// sink is running on another thread, so the sink may be freed right after.
DWORD UnregisterSurfaceHook(HWND window);
// Removes every hook of `sink` (a sink's final release).
void UnregisterHooksOf(IMsgHookProc* sink);
void UnregisterAllSurfaceHooks();

// A surface reports one of its events: the hook's sink first (when it wants the
// message), then `defaultHandling` (may be empty). Returns false when the window has no hook.
bool DispatchSurfaceMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam,
                            const std::function<void()>& defaultHandling = {});

// Sends one message to every hooked surface (session lock and unlock, which no
// single window owns: the desktop session layer calls this).
void BroadcastSurfaceMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace render
