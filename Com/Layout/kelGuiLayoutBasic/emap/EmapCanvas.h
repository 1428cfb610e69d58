// Where the map picture and the cameras go in the e-map window, and what the pointer does to
// them: hovering a camera's icon lights it, shows its three buttons above it and asks for its
// balloon; dragging the icon moves the camera, dragging its cone turns it, and each finished
// drag is stored in the camera's row; a click on a button asks for its action. No widget: the
// window paints from these rectangles and carries out what each call answers.
//
//   emap::CEmapCanvas canvas(&model);
//   canvas.SetViewRect({6, 92, 1594, 894});
//   canvas.SetPictureSize(2000, 1000);                // drawn at canvas.FittedRect()
//   emap::Reaction r = canvas.OnMouseMove(pt);
//   if (r.repaint) update();
//   if (r.action) RunAction(r.actionObject, r.action);
//
// GUI thread.
#pragma once
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/emap/EmapModel.h"

namespace emap {

// What lies under a point.
enum class Part { kNone, kIcon, kBand, kDelete, kWeb, kLive, kCone };
inline bool IsIconPart(Part p) { return p != Part::kNone && p != Part::kCone; }
// The action of a button part, else 0.
int32_t ActionOf(Part p);

struct Hit {
  int32_t index = -1;  // the camera's position in the model
  Part part = Part::kNone;
};

// What the window does after a pointer event.
struct Reaction {
  enum class Balloon { kKeep, kShow, kHide };
  enum class Cursor { kKeep, kHand, kArrow };
  bool repaint = false;
  Balloon balloon = Balloon::kKeep;
  int32_t balloonObject = 0;  // the camera whose balloon shows
  POINT balloonAt{};          // window coordinates: the icon's bottom centre
  Cursor cursor = Cursor::kKeep;
  bool confine = false;  // keep the pointer in the view while an icon is dragged
  bool release = false;  // and let it go afterwards
  int32_t actionObject = 0;
  int32_t action = 0;       // kActionDelete, kActionWeb, kActionLive
  bool storeFailed = false; // a drag could not be stored: the camera went back
};

class CEmapCanvas {
 public:
  static constexpr int32_t kIconSide = 32;
  // The buttons' band above a hovered icon, and the buttons in it.
  static constexpr int32_t kBandRaise = 36;
  static constexpr int32_t kBandWiden = 28;
  static constexpr int32_t kButtonSide = 24;

  explicit CEmapCanvas(CEmapModel* model) : model_(model) {}

  // The map area in window coordinates.
  void SetViewRect(const RECT& view);
  // The picture's size in pixels; 0 x 0 when there is none (the cameras then spread over the view).
  void SetPictureSize(int32_t width, int32_t height);
  const RECT& ViewRect() const { return view_; }
  // Where the picture is drawn: scaled by the smallest of 1, view width / picture width and
  // view height / picture height (never enlarged, never distorted), centred in the view.
  const RECT& FittedRect() const { return fitted_; }
  // An icon stays inside: 16 px in from the view's sides, 30 from its top, 26 from its bottom.
  RECT DragBounds() const;

  // A camera's centre in the window, and a window point as map coordinates (a point off the
  // picture, or where its icon would leave the drag bounds, is taken in to the nearest allowed).
  POINT ToWindow(const EmapCamera& camera) const;
  POINT ToMap(POINT window) const;
  RECT IconRect(const EmapCamera& camera) const;
  // The icon with its buttons' band above it.
  RECT ExpandedRect(const EmapCamera& camera) const;
  // kActionDelete on the left, kActionLive in the middle 8 px higher, kActionWeb on the right.
  RECT ButtonRect(const EmapCamera& camera, int32_t action) const;
  CViewCone ConeOf(const EmapCamera& camera) const;

  // The topmost camera part under the point: icons (the hovered one with its band) over cones,
  // later cameras over earlier ones.
  Hit HitTest(POINT pt) const;

  Reaction OnMouseMove(POINT pt);
  // Begins a drag of the hovered camera's icon or cone, or presses one of its buttons.
  Reaction OnLButtonDown(POINT pt);
  // Ends a drag (stored in the camera's row) or clicks the pressed button.
  Reaction OnLButtonUp(POINT pt);
  // Drops hover and drag (the cameras changed under the pointer).
  void Forget();

  int32_t HoveredObject() const { return hovered_; }
  int32_t DraggedObject() const { return dragged_; }
  bool Turning() const { return dragged_ != 0 && turning_; }

 private:
  POINT ClampCentre(POINT centre) const;
  POINT MapOf(POINT window) const;
  EmapCamera* Camera(int32_t objectId) const;
  // Lights what the pointer is on: the icon (with its buttons and balloon) or the cone.
  void Light(EmapCamera& camera, Part part, Reaction& r) const;
  void Unlight(EmapCamera& camera) const;

  CEmapModel* model_;
  RECT view_{};
  RECT fitted_{};
  int32_t pictureWidth_ = 0, pictureHeight_ = 0;
  int32_t hovered_ = 0;       // object id, 0 none
  Part hoveredPart_ = Part::kNone;
  bool balloon_ = false;      // a balloon was asked for and not hidden since
  int32_t dragged_ = 0;
  bool turning_ = false;
  POINT grab_{};              // the pointer's offset from the icon's top-left corner
  int32_t startX_ = 0, startY_ = 0, startDirection_ = 0;
  int32_t pressed_ = 0;       // the button pressed (its action), 0 none
};

}  // namespace emap
