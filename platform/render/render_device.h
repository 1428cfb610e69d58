// The software render device behind the video renderer: converts planar 4:2:0
// pictures (I420) into a BGRA image per attached surface with libyuv, straight
// into the image the surface is handed (a picture of another size than its
// window is scaled as planes first), and hands it over. Each surface has a small
// pool of images: an image the surface has let go of is drawn into again, so a
// picture costs no allocation and no clearing. Snapshots (BMP, JPEG, PNG via
// libavcodec) copy the last picture drawn only when one is taken.
//
// Only the render thread calls it; SetDisplayMode may come from elsewhere.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/render/picture_scale.h"
#include "platform/render/video_surface.h"

namespace render {

// Display modes: 0 normal (stretched to the surface), 1 display (drawn as
// normal), 2 scale (letterboxed, aspect kept, never enlarged).
inline constexpr int32_t kDisplayNormal = 0;
inline constexpr int32_t kDisplayDisplay = 1;
inline constexpr int32_t kDisplayScale = 2;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Where a vw × vh picture goes in a cw × ch client in the scale mode.
Rect LetterboxRect(int cw, int ch, int vw, int vh);
// Where it goes in a surface that keeps the picture's shape: as large as fits, enlarged or
// reduced, centred.
Rect FitRect(int cw, int ch, int vw, int vh);

// Bytes of a tightly packed I420 picture: Y, then U and V of ((w+1)/2) × ((h+1)/2).
size_t I420Size(int width, int height);
// The planes of a packed I420 picture (Y, then U and V) that starts at base.
PlanarPicture PackedPicture(const uint8_t* base, int width, int height);

// The last picture kept for snapshots, at its own size.
struct I420Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

// Writes an I420 picture as "bmp", "jpg" or "png" (type compared without case).
// E_INVALIDARG for an unknown type or an empty picture, E_FAIL when encoding or writing fails.
HRESULT SavePictureFile(const I420Picture& picture, const std::string& pathUtf8, const std::string& type);

class RenderDevice {
 public:
  RenderDevice();
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  // Draws one picture into one surface. E_POINTER for a null frame, E_INVALIDARG
  // for a size the bytes cannot hold; S_OK without drawing for a surface of size 0.
  // The device remembers where the picture is, for a snapshot, without copying it:
  // the caller keeps the bytes until it renders another picture or calls
  // ForgetLastPicture.
  HRESULT Render(const uint8_t* i420, size_t bytes, int width, int height, int64_t pts, HWND key,
                 IVideoSurface& surface);
  // The same for a picture in place; `id` names it for LastPicture (the caller's record).
  // E_POINTER for a missing plane, E_INVALIDARG for a size or a stride that cannot be.
  // `full`, when given, is the same picture at its decoded size (the caller keeps it as long
  // as `picture`): a snapshot is made of it.
  HRESULT Render(const PlanarPicture& picture, const void* id, int64_t pts, HWND key, IVideoSurface& surface,
                 const PlanarPicture* full = nullptr);
  // Forgets a surface's converter and buffer.
  void ReleaseSurface(HWND key);
  void ReleaseAllSurfaces();

  void SetDisplayMode(int32_t mode) { displayMode_ = mode; }
  int32_t DisplayMode() const { return displayMode_; }

  // What names the last picture drawn: its bytes, or the id it was drawn with (null when
  // none or forgotten).
  const void* LastPicture() const { return lastSource_; }
  void ForgetLastPicture() {
    lastSource_ = nullptr;
    lastFull_ = PlanarPicture{};
  }

  // Snapshot of the last picture drawn: keep it (a copy made now), save it, forget it.
  HRESULT PreserveFrame();
  // E_POINTER without a preserved frame or for a null argument; E_FAIL for another
  // type than bmp, jpg or png, or when the file cannot be written.
  HRESULT SaveFrame(const char16_t* path, const char16_t* type);
  void DiscardFrame();
  bool HasLastPicture() const { return lastSource_ != nullptr; }
  // The time (the picture's own pts) of the preserved frame; -1 without one.
  int64_t SnapshotTime() const { return snapshot_ ? snapshotPts_ : -1; }

 private:
  // An image of the pool and the rectangle the picture was last drawn into (the
  // rest of it is opaque black).
  struct PooledImage {
    std::shared_ptr<BgraImage> image;
    Rect drawn;
  };
  struct SurfaceState {
    std::vector<PooledImage> pool;
    std::vector<uint8_t> scaled;   // the picture's planes at the drawn size, when that differs
    PictureScaler scaler;
  };
  // An image of the surface's size that nobody else holds, its area outside
  // `target` opaque black.
  PooledImage& FreeImage(SurfaceState& s, int width, int height, const Rect& target);

  std::atomic<int32_t> displayMode_{kDisplayNormal};
  std::map<HWND, SurfaceState> surfaces_;
  const void* lastSource_ = nullptr;
  PlanarPicture last_;
  PlanarPicture lastFull_;  // width 0: the last picture was drawn at its decoded size
  int64_t lastPts_ = -1;
  std::unique_ptr<I420Picture> snapshot_;
  int64_t snapshotPts_ = -1;
};

}  // namespace render
