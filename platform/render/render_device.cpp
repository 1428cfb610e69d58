/*
 * Turns planar 4:2:0 pictures into BGRA images for surfaces and writes snapshots of them to image
 * files. A picture is checked and remembered, given a target rectangle, scaled as planes if its
 * size differs, converted into a pooled image and presented. Use counts on the shared images tell
 * the device which ones it may draw into again. A snapshot goes in two steps: PreserveFrame copies
 * the remembered planes while the caller still keeps them, and SaveFrame encodes that copy later,
 * independent of newer pictures.
 */
#include "platform/render/render_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gui/text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

namespace render {

// A picture smaller than the client in both directions keeps its size and is centred. Otherwise
// the tighter ratio shrinks it: 1600 × 800 in an 800 × 600 client gives s = min(0.5, 0.75) = 0.5,
// so 800 × 400 with y = 100, and the rectangle runs from (0, 100) to (800, 500).
Rect LetterboxRect(int cw, int ch, int vw, int vh) {
  Rect r;
  if (vw <= 0 || vh <= 0) return r;
  if (vw < cw && vh < ch) {
    r.left = static_cast<int16_t>(static_cast<int16_t>(cw - vw) / 2);
    r.top = static_cast<int16_t>(static_cast<int16_t>(ch - vh) / 2);
    r.right = r.left + vw;
    r.bottom = r.top + vh;
    return r;
  }
  double s = std::min(static_cast<double>(cw) / vw, static_cast<double>(ch) / vh);
  r.right = static_cast<int>(vw * s);
  r.bottom = static_cast<int>(vh * s);
  int x = static_cast<int16_t>(static_cast<int16_t>(cw - r.right) / 2);
  int y = static_cast<int16_t>(static_cast<int16_t>(ch - r.bottom) / 2);
  // Scaling fills one axis up to rounding, so just the axis with the larger gap is centred.
  if (x > y) {
    r.left += x;
    r.right += x;
  } else {
    r.top += y;
    r.bottom += y;
  }
  return r;
}

// Tries the full width first and falls back to the full height when that is too tall. A 640 × 480
// picture in 1000 × 500 would be 750 high, so it becomes 666 × 500 with left = 167. A very flat
// picture can round to height 0, which Render treats as nothing to draw.
Rect FitRect(int cw, int ch, int vw, int vh) {
  Rect r;
  if (vw <= 0 || vh <= 0 || cw <= 0 || ch <= 0) return r;
  int w = cw;
  // The product is taken in 64 bits so that large sizes do not overflow before the division.
  int h = static_cast<int>(static_cast<int64_t>(cw) * vh / vw);
  if (h > ch) {
    h = ch;
    w = static_cast<int>(static_cast<int64_t>(ch) * vw / vh);
  }
  r.left = (cw - w) / 2;
  r.top = (ch - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

// Chroma sizes round up so an odd last column or row has its sample: 5 × 3 takes 15 + 2 × (3 × 2)
// = 27 bytes. The 0 for an empty size lets callers reject it.
size_t I420Size(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  size_t cw = (static_cast<size_t>(width) + 1) / 2, ch = (static_cast<size_t>(height) + 1) / 2;
  return static_cast<size_t>(width) * height + 2 * cw * ch;
}

// Only computes pointers into the caller's block, which must stay alive and hold I420Size bytes;
// nothing is checked here. For 5 × 3, U starts at byte 15 and V at byte 21.
PlanarPicture PackedPicture(const uint8_t* base, int width, int height) {
  PlanarPicture p;
  const size_t cw = (static_cast<size_t>(width) + 1) / 2, ch = (static_cast<size_t>(height) + 1) / 2;
  p.plane[0] = base;
  p.plane[1] = base + static_cast<size_t>(width) * height;
  p.plane[2] = p.plane[1] + cw * ch;
  p.stride[0] = width;
  p.stride[1] = p.stride[2] = static_cast<int>(cw);
  p.width = width;
  p.height = height;
  return p;
}

namespace {

// Only `a` is lowered, so `b` has to be given in lower case.
bool SameTextNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Writes a neighbouring temporary file and renames it over the target, so a failed write leaves an
// existing file at `path` as it was.
bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  std::string tmp = path + ".part";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // A write may accept fewer bytes than asked, so the loop goes on from where the last one
  // stopped.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The close is checked before the rename because some file systems report a write error only
  // then.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}
}  // namespace

// The type picks both the encoder and the pixel layout it is fed. Size and type are checked before
// anything is allocated; from then on every failure breaks out of the single-pass loop to the
// common release below, with hr still E_FAIL.
HRESULT SavePictureFile(const I420Picture& picture, const std::string& path, const std::string& type) {
  AVCodecID id;
  AVPixelFormat fmt;
  if (SameTextNoCase(type, "bmp")) {
    id = AV_CODEC_ID_BMP;
    fmt = AV_PIX_FMT_BGR24;
  } else if (SameTextNoCase(type, "png")) {
    id = AV_CODEC_ID_PNG;
    fmt = AV_PIX_FMT_RGB24;
  } else if (SameTextNoCase(type, "jpg")) {
    id = AV_CODEC_ID_MJPEG;
    fmt = AV_PIX_FMT_YUVJ420P;
  } else {
    return E_INVALIDARG;
  }
  if (picture.width <= 0 || picture.height <= 0 || picture.bytes.size() < I420Size(picture.width, picture.height))
    return E_INVALIDARG;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return E_FAIL;
  HRESULT hr = E_FAIL;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  do {
    if (!ctx || !frame || !pkt) break;
    ctx->width = picture.width;
    ctx->height = picture.height;
    ctx->pix_fmt = fmt;
    // Opening a video encoder needs a time base, even for one still picture.
    ctx->time_base = AVRational{1, 25};
    if (id == AV_CODEC_ID_MJPEG) {
      ctx->color_range = AVCOL_RANGE_JPEG;
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * 2;
      // Equal limits pin the quantiser, so rate control cannot pick another quality.
      ctx->qmin = ctx->qmax = 2;
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) break;
    frame->format = fmt;
    frame->width = picture.width;
    frame->height = picture.height;
    if (id == AV_CODEC_ID_MJPEG) frame->quality = ctx->global_quality;
    if (av_frame_get_buffer(frame, 0) < 0) break;
    sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width, picture.height, fmt,
                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) break;
    const PlanarPicture in = PackedPicture(picture.bytes.data(), picture.width, picture.height);
    const uint8_t* planes[4] = {in.plane[0], in.plane[1], in.plane[2], nullptr};
    int strides[4] = {in.stride[0], in.stride[1], in.stride[2], 0};
    sws_scale(sws, planes, strides, 0, picture.height, frame->data, frame->linesize);
    if (avcodec_send_frame(ctx, frame) < 0) break;
    // The null frame starts draining, so the loop below receives what the encoder still holds and
    // then ends.
    avcodec_send_frame(ctx, nullptr);
    std::vector<uint8_t> out;
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
    if (out.empty()) break;
    hr = WriteFileReplacing(path, out.data(), out.size()) ? S_OK : E_FAIL;
  } while (false);
  // These calls accept null, so they suit an exit from any step above.
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return hr;
}

RenderDevice::RenderDevice() = default;

RenderDevice::~RenderDevice() { ReleaseAllSurfaces(); }

// Drops the pool, the scaled planes and the scaler. An image the surface still shows lives on
// through the surface's own reference.
void RenderDevice::ReleaseSurface(HWND key) { surfaces_.erase(key); }

void RenderDevice::ReleaseAllSurfaces() { surfaces_.clear(); }

RenderDevice::PooledImage& RenderDevice::FreeImage(SurfaceState& s, int width, int height, const Rect& target) {
  // A surface holds the image it shows until the next one arrives, and its painter
  // may still read the one before: three images cover that; a fourth is made only
  // while all three are held.
  constexpr size_t kPoolSize = 3;
  PooledImage* free = nullptr;
  for (auto& p : s.pool) {
    // A count of 1 means the pool alone holds the image. Nobody else can then gain a reference
    // until Render presents it, so drawing into it disturbs no reader.
    if (p.image.use_count() == 1 && p.image->width == width && p.image->height == height) {
      free = &p;
      break;
    }
  }
  if (!free) {
    // Rows padded to 64 bytes start where the converter's vector stores like them.
    const int rowBytes = (width * 4 + 63) & ~63;
    // Its drawn rectangle is empty, so it is made opaque black below.
    PooledImage fresh{std::make_shared<BgraImage>(width, height, rowBytes, 64), Rect{}};
    if (s.pool.size() >= kPoolSize) {
      // All held: replace one that is of another size, or else grow past the usual three.
      auto stale = std::find_if(s.pool.begin(), s.pool.end(), [&](const PooledImage& p) {
        // An unheld image found here must have the wrong size, or the search above would have
        // taken it.
        return p.image.use_count() == 1;
      });
      if (stale != s.pool.end()) {
        *stale = std::move(fresh);
        free = &*stale;
      }
    }
    if (!free) {
      s.pool.push_back(std::move(fresh));
      // Taken after the push, which may move the pool's elements. The returned reference likewise
      // holds only until the pool next grows.
      free = &s.pool.back();
    }
  }
  // A new image has an empty rectangle and Render passes none that is empty, so new images always
  // get cleared here.
  if (free->drawn != target) {
    // The picture moves (scale mode, another window size): what it no longer covers goes black.
    BgraImage& img = *free->image;
    for (int y = 0; y < height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(img.Row(y));
      std::fill(row, row + width, 0xFF000000u);
    }
    free->drawn = target;
  }
  return *free;
}

// The buffer's address serves as the id, so LastPicture returns it. A size of zero or less gives
// need == 0 and is refused with the rest.
HRESULT RenderDevice::Render(const uint8_t* i420, size_t bytes, int width, int height, int64_t pts, HWND key,
                             IVideoSurface& surface) {
  if (!i420) return E_POINTER;
  size_t need = I420Size(width, height);
  if (need == 0 || bytes < need || width > 16384 || height > 16384) return E_INVALIDARG;
  return Render(PackedPicture(i420, width, height), i420, pts, key, surface);
}

HRESULT RenderDevice::Render(const PlanarPicture& picture, const void* id, int64_t pts, HWND key,
                             IVideoSurface& surface, const PlanarPicture* full) {
  const int width = picture.width, height = picture.height;
  if (!picture.plane[0] || !picture.plane[1] || !picture.plane[2]) return E_POINTER;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || picture.stride[0] < width ||
      picture.stride[1] < (width + 1) / 2 || picture.stride[2] < (width + 1) / 2)
    return E_INVALIDARG;
  // Remembered before the surface's size is looked at, so a snapshot works even when nothing is
  // drawn. A refused picture leaves the earlier one remembered.
  lastSource_ = id;
  last_ = picture;
  lastPts_ = pts;
  // An unusable full picture is dropped without failing the draw; snapshots then use the drawn
  // source.
  const bool fullUsable = full && full->plane[0] && full->plane[1] && full->plane[2] && full->width > 0 &&
                          full->height > 0 && full->width <= 16384 && full->height <= 16384 &&
                          full->stride[0] >= full->width && full->stride[1] >= (full->width + 1) / 2 &&
                          full->stride[2] >= (full->width + 1) / 2;
  lastFull_ = fullUsable ? *full : PlanarPicture{};
  SurfaceSize size = surface.Size();
  if (size.width <= 0 || size.height <= 0) return S_OK;

  Rect target{0, 0, size.width, size.height};
  // Scale mode takes precedence over the surface's wish to keep the shape; without either, the
  // picture fills the surface.
  int32_t mode = displayMode_;
  if (mode == kDisplayScale)
    target = LetterboxRect(size.width, size.height, width, height);
  else if (surface.KeepsShape())
    target = FitRect(size.width, size.height, width, height);
  if (target.Width() <= 0 || target.Height() <= 0) return S_OK;

  SurfaceState& s = surfaces_[key];
  PooledImage& out = FreeImage(s, size.width, size.height, target);
  BgraImage& image = *out.image;
  const int tw = target.Width(), th = target.Height();
  image.pictureLeft = target.left, image.pictureTop = target.top, image.pictureWidth = tw, image.pictureHeight = th;
  PlanarPicture drawn = picture;
  if (tw != width || th != height) {
    // Scaled as planes first: a quarter of the bytes of scaling the converted image.
    const int cw = (tw + 1) / 2, ch = (th + 1) / 2;
    const size_t need = I420Size(tw, th);
    // The buffer only grows, so switching between sizes does not allocate again once the largest
    // has been seen.
    if (s.scaled.size() < need) s.scaled.resize(need);
    I420Planes to;
    to.plane[0] = s.scaled.data();
    to.plane[1] = to.plane[0] + static_cast<size_t>(tw) * th;
    to.plane[2] = to.plane[1] + static_cast<size_t>(cw) * ch;
    to.stride[0] = tw;
    to.stride[1] = to.stride[2] = cw;
    to.width = tw;
    to.height = th;
    // On failure nothing is presented, and the surface keeps the image it has.
    if (!s.scaler.Scale(picture, to)) return E_FAIL;
    drawn = PackedPicture(s.scaled.data(), tw, th);
  }
  // libyuv's ARGB is B, G, R, A in memory, the image's order; it writes no byte past a row's
  // width, so a letterboxed picture goes straight beside its black columns.
  if (libyuv::I420ToARGB(drawn.plane[0], drawn.stride[0], drawn.plane[1], drawn.stride[1], drawn.plane[2],
                         drawn.stride[2], image.Row(target.top) + static_cast<size_t>(target.left) * 4, image.stride,
                         tw, th) != 0)
    return E_FAIL;
  // The pool keeps its own reference beside the surface's, which is how FreeImage sees that the
  // image is in use.
  surface.Present(out.image, pts);
  return S_OK;
}

HRESULT RenderDevice::PreserveFrame() {
  // Tested first because ForgetLastPicture leaves last_ in place, and its pointers may no longer
  // be valid.
  if (!lastSource_) {
    snapshot_.reset();
    return E_FAIL;
  }
  // The picture as decoded where the tile showed it shrunk.
  const PlanarPicture& from = lastFull_.width > 0 ? lastFull_ : last_;
  auto picture = std::make_unique<I420Picture>();
  const int w = from.width, h = from.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  picture->width = w;
  picture->height = h;
  picture->bytes.resize(I420Size(w, h));
  uint8_t* out = picture->bytes.data();
  // Rows are copied singly to drop the stride's padding, giving the packed layout SavePictureFile
  // expects.
  const int rows[3] = {h, ch, ch}, widths[3] = {w, cw, cw};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < rows[p]; ++y, out += widths[p])
      std::memcpy(out, from.plane[p] + static_cast<size_t>(y) * from.stride[p], static_cast<size_t>(widths[p]));
  snapshot_ = std::move(picture);
  snapshotPts_ = lastPts_;
  return S_OK;
}

HRESULT RenderDevice::SaveFrame(const char16_t* path, const char16_t* type) {
  if (!snapshot_ || !path || !type) return E_POINTER;
  std::string p = text::Utf16ToUtf8(path);
  std::string t = text::Utf16ToUtf8(type);
  if (p.empty()) return E_FAIL;
  HRESULT hr = SavePictureFile(*snapshot_, p, t);
  // Callers of this method see an unknown type as a plain failure.
  return hr == E_INVALIDARG ? E_FAIL : hr;
}

// The last picture stays remembered, so PreserveFrame can be called again.
void RenderDevice::DiscardFrame() { snapshot_.reset(); }

}  // namespace render
