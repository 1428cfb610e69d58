// A surface for tests and probes: records every present with its time, keeps
// the last picture, and records what it forwards to its owner.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/render/video_surface.h"

namespace render {

// Nothing is painted. One lock guards the records, size and owner position, so a test can read
// them while another thread renders; the two flags are atomics and need no lock.
class TestVideoSurface : public IVideoSurface {
 public:
  struct PresentRecord {
    std::chrono::steady_clock::time_point time;
    int64_t pts;
    int width;
    int height;
  };
  struct MouseRecord {
    uint32_t message;
    WPARAM wParam;
    int x, y;
  };

  TestVideoSurface(int width, int height) : size_{width, height} {}

  SurfaceSize Size() const override {
    std::lock_guard g(lock_);
    return size_;
  }
  bool IsVisible() const override { return visible_; }
  // The image must not be null: its size is read for the record before the pointer is moved away.
  void Present(std::shared_ptr<const BgraImage> image, int64_t pts) override {
    std::lock_guard g(lock_);
    presents_.push_back({std::chrono::steady_clock::now(), pts, image->width, image->height});
    last_ = std::move(image);
  }
  // Lets go of the picture but keeps the list of presents.
  void Clear() override {
    std::lock_guard g(lock_);
    ++clears_;
    last_.reset();
  }
  void ForwardMouseToOwner(uint32_t message, WPARAM wParam, int x, int y) override {
    std::lock_guard g(lock_);
    mouse_.push_back({message, wParam, x, y});
  }
  // Without an owner position the outputs are left untouched.
  bool PositionInOwner(int* x, int* y) const override {
    std::lock_guard g(lock_);
    if (!hasOwner_) return false;
    *x = ownerX_;
    *y = ownerY_;
    return true;
  }

  bool KeepsShape() const override { return keepShape_; }

  // Test controls.
  void SetKeepsShape(bool keep) { keepShape_ = keep; }
  // Draws nothing by itself; a renderer sees the new size when it next asks for Size.
  void SetSize(int w, int h) {
    std::lock_guard g(lock_);
    size_ = {w, h};
  }
  // Once set, the position can be changed but not withdrawn.
  void SetOwnerPosition(int x, int y) {
    std::lock_guard g(lock_);
    hasOwner_ = true;
    ownerX_ = x;
    ownerY_ = y;
  }
  void SetVisible(bool v) { visible_ = v; }
  // Returns a copy, so the caller can walk it while more presents arrive.
  std::vector<PresentRecord> Presents() const {
    std::lock_guard g(lock_);
    return presents_;
  }
  size_t PresentCount() const {
    std::lock_guard g(lock_);
    return presents_.size();
  }
  // While the caller keeps this reference, RenderDevice counts the image as held and draws
  // elsewhere, so its pixels stay unchanged.
  std::shared_ptr<const BgraImage> LastImage() const {
    std::lock_guard g(lock_);
    return last_;
  }
  int Clears() const {
    std::lock_guard g(lock_);
    return clears_;
  }
  std::vector<MouseRecord> Mouse() const {
    std::lock_guard g(lock_);
    return mouse_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex lock_;
  SurfaceSize size_;
  std::atomic<bool> visible_{true};
  std::atomic<bool> keepShape_{false};
  bool hasOwner_ = false;
  int ownerX_ = 0, ownerY_ = 0;
  std::vector<PresentRecord> presents_;
  std::vector<MouseRecord> mouse_;
  std::shared_ptr<const BgraImage> last_;
  int clears_ = 0;
};

}  // namespace render
