/*
 * Draws a floor plan with cameras on it and turns pointer, menu and button input into changes of
 * the camera model. Mouse messages pass through OnCanvasMouse to the canvas, whose Reaction comes
 * back to Apply; that updates balloon, cursor and screen and may start a camera action. Picture
 * work has two halves: a job for a worker, and the function it returns, which alone touches the
 * window's fields. FirstShow and SetMapImage both end in SetPicture, which leads on to Rescale.
 * Initialize belongs before the first ShowOnMonitor, and Close gives back the sound and the main
 * window that ShowOnMonitor took.
 */
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/win/messages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapConfig.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "platform/gui/color.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/header_band.h"
#include "platform/gui/open_url.h"
#include "platform/gui/resources.h"
#include "platform/gui/style.h"
#include "platform/gui/theme.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace emap {

namespace {

constexpr int kMargin = 6;
// Texts of the catalogue.
// The cones: a translucent violet, and red under the pointer.
constexpr gui::ARGB kConeNormal = 0x80968EF1;
constexpr gui::ARGB kConeLit = 0x80DB4268;
// The ground of the three buttons above a hovered camera.
constexpr gui::ARGB kButtonGround = 0xFF299AFE;

QColor Colour(gui::ARGB c) { return gui::ToQColorArgb(c); }
// RECT leaves out its right and bottom edge, while QRect built from two points includes both
// corners, hence the -1. RECT{6, 92, 794, 594} becomes corners (6, 92) and (793, 593), which is
// 788 x 502 in both notations.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// A menu entry shows its text as it is: '&' is no shortcut mark.
QString MenuText(const std::u16string& text) {
  return QString::fromStdU16String(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

EmapContext ContextOf(const layout::Services& services, live::ILiveHost* live) {
  EmapContext c;
  // Leaves before the shell and the settings are dereferenced, so those two need to be set only
  // when there are devices.
  if (!services.devices) return c;
  c.devices = &services.devices->Devices();
  c.live = live;
  c.monitors = &services.shell->Monitors();
  c.mapPath = MapFilePath(storage::DataFolder(), services.settings->SysEnv().emapBkImageFile);
  return c;
}

// model_ is built from the member context_, not from the parameter, which has been moved from by
// then. This depends on context_ being declared before model_ in the class.
CdEmap::CdEmap(EmapContext context) : CkaGuiWindow<QWidget>(this), context_(std::move(context)), model_(context_.devices) {
  setObjectName(QStringLiteral("CdEmap"));
  setWindowTitle(LoadResString(txt::kEmap));
  // Qt no longer clears the background before a paint, so paintEvent has to cover the whole window
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  balloon_.Init(this, 10, kBalloonInfo, true);
  logoImage_ = LoadGuiImage("PNG", pic::kLogoMain);
  // A plain pointer into logoImage_, which keeps the ownership and must live as long as the logo
  // is drawn.
  logo = logoImage_.get();
  icon_ = gui::LoadPng(pic::kEmapCamera);
  // The order delete, web, live is repeated in the actions arrays of PaintMap and of the probe
  // parts; an index means the same button in all of them.
  buttons_[0] = gui::LoadPng(pic::kEmapDelete);
  buttons_[1] = gui::LoadPng(pic::kEmapWeb);
  buttons_[2] = gui::LoadPng(pic::kEmapLive);
  // The notice strip lies along the map's bottom edge while it has something to say.
  strip_ = AddNoticeStrip(this, kStripId);
  strip_->hide();
  paintCanvas = [this](QPainter* p) { PaintMap(p); };
  canvasMouse = [this](int32_t message, POINT pt) { OnCanvasMouse(message, pt); };
  // Drops what the window holds for the camera: its live pop-up is destroyed, and the balloon and
  // the canvas's pointer state are reset, so that none of them goes on referring to it.
  model_.onRemoving = [this](const EmapCamera& camera) {
    popups_.erase(camera.objectId);
    balloon_.Hide();
    canvas_.Forget();
  };
  model_.onChanged = [this] { update(); };
  // For the test probe: the picture, and each camera's icon and the buttons shown above it.
  SetProbeParts([this] {
    // One part for the picture and four for each camera, its icon and three buttons: two cameras
    // give 1 + 2 * 4 = 9 parts. Buttons are listed even while the camera is not expanded, with
    // c.expanded as their last value.
    QVariantList parts;
    const QRect picture = ToQRect(canvas_.FittedRect());
    parts.push_back(CGuiObjProbeParts::Part(QStringLiteral("emapPicture"), picture, !scaled_.isNull()));
    const int32_t actions[3] = {kActionDelete, kActionWeb, kActionLive};
    const char* const names[3] = {"Delete", "Web", "Live"};
    for (const EmapCamera& c : model_.Cameras()) {
      const QString camera = QStringLiteral("emapDevice%1").arg(c.device);
      parts.push_back(CGuiObjProbeParts::Part(camera, ToQRect(canvas_.IconRect(c)), true));
      for (int b = 0; b < 3; ++b)
        parts.push_back(CGuiObjProbeParts::Part(camera + QLatin1String(names[b]),
                                                ToQRect(canvas_.ButtonRect(c, actions[b])), c.expanded));
    }
    return parts;
  });
  editor_ = std::make_unique<CdEmapConfig>(this);
  // The editor reports the opener it was shown with; only for the panel's own button is there a
  // selection to take back.
  editor_->onHidden = [this](int32_t opener) {
    if (opener == kEditorButton) panel.ClearSelection(false, -1);
    update();
  };
}

CdEmap::~CdEmap() {
  // A picture still being read is stopped, so the workers are joined at once.
  cancel_ = true;
  // The observer is added in FirstShow, so a window that was never shown has nothing to remove.
  if (started_ && context_.devices) context_.devices->RemoveObserver(&model_);
  // Both callbacks reach into popups_, balloon_ and canvas_, so they are cut before those are torn
  // down.
  model_.onRemoving = nullptr;
  model_.onChanged = nullptr;
  balloon_.Hide();
  ReleaseCursorClip();
  popups_.clear();
  editor_.reset();
  ResetObjects();
}

// Call it while the window is hidden: setParent makes a visible widget disappear. With no widget
// to disable, the map becomes a window without a parent and switches nothing off.
void CdEmap::Initialize(QWidget* disable) {
  disable_ = disable;
  QWidget* top = disable ? disable->window() : nullptr;
  // Under the main window's own window, so that switching the main window off leaves this one
  // usable; a main window that is a window itself would switch this one off with it.
  setParent(top != disable ? top : nullptr, Qt::Window | Qt::FramelessWindowHint);
  setPalette(gui::ClientPalette());
}

live::CdLiveDlg* CdEmap::Popup(int32_t objectId) const {
  const auto it = popups_.find(objectId);
  return it == popups_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- open and close

void CdEmap::ShowOnMonitor(bool show, int32_t opener) {
  // Kept until Close, which hands it to onClosed.
  opener_ = opener;
  ClearSelection();
  if (!show) {
    hide();
    return;
  }
  // Placing, taking the sound and disabling the main window happen only on the way from hidden to
  // visible. Repeated for an open map, the release of the audio channel would overwrite
  // keptAudio_, the channel that Close has to restore.
  if (!isVisible()) {
    QRect where;
    if (context_.monitors) {
      context_.monitors->Refresh();
      if (const RECT* r = context_.monitors->GetWindowRectFor(kApplication)) where = ToQRect(*r);
    }
    // Fallbacks in order: the monitor given by the settings, the screen of the covered widget, the
    // primary screen. If none yields a rectangle, the window keeps the geometry it has.
    if (where.isEmpty()) {
      const QScreen* screen = disable_ ? disable_->screen() : QGuiApplication::primaryScreen();
      if (screen) where = screen->geometry();
    }
    if (!where.isEmpty()) setGeometry(where);
    // Changing a window flag can hide a widget, so this comes before the show() further down.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The live view's sound stops while the map covers it.
    if (context_.live) keptAudio_ = context_.live->ReleaseAudioChannel();
    if (disable_) disable_->setEnabled(false);
  }
  if (!started_) FirstShow();
  QWidget::show();
  raise();
  activateWindow();
  setFocus();
}

void CdEmap::FirstShow() {
  // Set for good: later openings reuse the loaded model and picture, and the destructor reads it
  // to know that the observer was added.
  started_ = true;
  model_.Load();
  if (context_.devices) context_.devices->AddObserver(&model_);
  loading_ = true;
  const QString path = context_.mapPath;
  // The number ties the answer to this reading. Say it is 1 and SetMapImage finishes first: that
  // raises pictureRequest_ to 2 and clears loading_ itself, so the late answer finds 1 != 2 and
  // changes nothing.
  const uint32_t request = ++pictureRequest_;
  workers_.Run([this, path, request] {
    const Reading read = LoadMapPicture(path, &cancel_);
    return [this, read, request] {
      // A picture chosen meanwhile is the newer map.
      if (request != pictureRequest_) return;
      loading_ = false;
      tooLarge_ = read.outcome == Decoded::kTooLarge;
      SetPicture(read.image);
    };
  });
}

void CdEmap::Close() {
  HideAllLive();
  balloon_.Hide();
  canvas_.Forget();
  ReleaseCursorClip();
  if (editor_ && editor_->isVisible()) editor_->hide();
  hide();
  // A kept channel of 0 means there was no sound to bring back. Clearing it afterwards stops a
  // second Close from selecting the channel again.
  if (keptAudio_ > 0 && context_.live) context_.live->SelectAudioChannel(keptAudio_);
  keptAudio_ = 0;
  if (disable_) {
    // Enabled first, because a disabled window cannot take the activation.
    disable_->setEnabled(true);
    disable_->activateWindow();
  }
  // opener_ is zeroed before the callback runs, so a Close called again, even from within
  // onClosed, reports nothing. An opener of 0 is not reported either.
  if (const int32_t opener = std::exchange(opener_, 0); opener && onClosed) onClosed(opener);
}

void CdEmap::keyPressEvent(QKeyEvent* e) {
  // On the press: the release of an Esc that closed the camera menu, a pop-up or a question
  // comes here afterwards and must not close the map too.
  if (e->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CdEmap::OnGuiObjEvent(int32_t id, int32_t, LPARAM) {
  if (id == kCloseButton)
    Close();
  else if (id == kEditorButton)
    OpenEditor();
}

void CdEmap::OpenEditor() {
  balloon_.Hide();
  editor_->Show(kEditorButton);
}

// ---------------------------------------------------------------- layout and painting

RECT CdEmap::AreaRect() const {
  // The max calls keep the rectangle from turning inside out in a tiny window: at a width of 10
  // the right edge would be 4, left of the margin, and is raised to 6, giving an empty area.
  return RECT{kMargin, kHeaderHeight, std::max(kMargin, width() - kMargin), std::max(kHeaderHeight, height() - kMargin)};
}

int32_t CdEmap::CreateObjects(const RECT& area) {
  CGuiMgr_Emap::CreateObjects(area);
  LayOut();
  return 1;
}

int32_t CdEmap::OnResize(const RECT& area) {
  area_ = area;
  const LONG r = area.right;
  // The panel hangs on the right edge, 200 px wide: with r = 1920 it spans 1720 to 1920. Its label
  // strip ends at 90, just above the map area, which starts at kHeaderHeight = 92.
  panel.SetRect(RECT{r - 200, 2, r, 77});
  panel.SetLabelStrip(RECT{r - 200, 66, r, 90});
  LayOut();
  return 1;
}

void CdEmap::LayOut() {
  // Comes first: the strip's place and the fitted rectangle used by Rescale are both read back
  // from the canvas.
  canvas_.SetViewRect(AreaRect());
  const RECT v = canvas_.ViewRect();
  strip_->setGeometry(v.left, v.bottom - kStripHeight, v.right - v.left, kStripHeight);
  Rescale();
  update();
}

void CdEmap::SetPicture(const QImage& picture) {
  picture_ = picture;
  // The canvas must know the new size before Rescale asks it for the fitted rectangle. A null
  // picture passes 0 x 0, and Rescale then clears the drawn copy.
  canvas_.SetPictureSize(picture_.width(), picture_.height());
  Rescale();
  update();
}

void CdEmap::Rescale() {
  const RECT f = canvas_.FittedRect();
  const QSize size(f.right - f.left, f.bottom - f.top);
  if (picture_.isNull() || size.isEmpty()) {
    scaled_ = QImage();
    scaledFrom_ = 0;
    return;
  }
  // Size and cache key must both match: a new picture of the same dimensions has another key and
  // is scaled afresh.
  if (scaled_.size() == size && scaledFrom_ == picture_.cacheKey()) return;
  // One scaling at a time: its answer starts the next when the window or the picture changed
  // meanwhile, so that a resize drag does not pile up scalings of a large floor plan.
  if (scaling_) return;
  scaling_ = true;
  // The job holds its own reference to the image. QImage shares its data and copies only on
  // writing, so this is cheap and picture_ may be replaced meanwhile.
  workers_.Run([this, source = picture_, size] {
    const QImage scaled =
        source.size() == size ? source : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return [this, scaled, from = source.cacheKey()] {
      scaling_ = false;
      scaled_ = scaled;
      scaledFrom_ = from;
      update(ToQRect(canvas_.ViewRect()));
      // Ends at once when size and picture still match. If a drag went from 800 to 900 to 1000 px
      // while 800 was being scaled, only 1000 follows. If the picture was cleared meanwhile, this
      // call also drops the copy just stored.
      Rescale();
    };
  });
}

void CdEmap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Each pixel once: the window covers a screen, and its first paint writes every one of them.
  const QRect header(0, 0, width(), kHeaderHeight - 2);
  // Fills what header and map leave over: the side and bottom margins and the two rows between the
  // header band, which is kHeaderHeight - 2 high, and the map.
  for (const QRect& r : QRegion(rect()) - header - ToQRect(canvas_.ViewRect())) p.fillRect(r, Colour(gui::theme::kGround));
  gui::PaintHeaderBand(p, header);
  CGuiMgr_Emap::Paint(&p);
}

QString CdEmap::MapNote() const {
  // A reading in progress is announced even over a picture, whereas rescaling is silent as long as
  // an older copy can stand in. Between the end of the first reading and the first scaled copy,
  // scaling_ keeps the loading text up instead of the text for a missing picture.
  if (!loading_ && !scaled_.isNull()) return QString();
  return LoadResString(loading_ || scaling_ ? txt::kMapLoading
                       : tooLarge_          ? txt::kMapTooLargeOrSlow
                                            : txt::kNoMapPicture);
}

void CdEmap::PaintMap(QPainter* p) {
  const QRect view = ToQRect(canvas_.ViewRect());
  p->save();
  const QRect fitted = ToQRect(canvas_.FittedRect());
  // Under an opaque picture the field would only be painted over.
  const bool opaque = !scaled_.isNull() && !scaled_.hasAlphaChannel();
  // Subtracting an empty QRect takes nothing away, so with no picture, or one with an alpha
  // channel, the field fills the whole view.
  for (const QRect& r : QRegion(view) - (opaque ? fitted : QRect())) p->fillRect(r, Colour(gui::theme::kField));
  // Cones and icons of cameras near the edge would otherwise run over the header and the margins.
  p->setClipRect(view);
  // While the picture is scaled for a new size, the last one stands in, stretched (unsmoothed).
  if (!scaled_.isNull()) p->drawImage(fitted, scaled_);
  if (const QString note = MapNote(); !note.isEmpty()) {
    p->setPen(Colour(gui::theme::kTextDim));
    p->drawText(view, Qt::AlignCenter | Qt::TextSingleLine, note);
  }
  p->setRenderHint(QPainter::Antialiasing, true);
  // Cones get a pass of their own before the icons, so that no camera's cone covers the icon or
  // buttons of another.
  for (const EmapCamera& c : model_.Cameras()) {
    const CViewCone cone = canvas_.ConeOf(c);
    p->setPen(Qt::NoPen);
    p->setBrush(Colour(cone.Highlighted() ? kConeLit : kConeNormal));
    // Qt turns counter-clockwise from three o'clock, the cone clockwise: both angles change sign.
    p->drawPie(ToQRect(cone.BoundingSquare()), -cone.GetDirection() * 16, -cone.Spread() * 16);
  }
  for (const EmapCamera& c : model_.Cameras()) {
    const QRect icon = ToQRect(canvas_.IconRect(c));
    if (c.expanded) {
      p->setPen(Qt::NoPen);
      p->setBrush(Colour(0xC01B1F24));
      p->drawRoundedRect(ToQRect(canvas_.ExpandedRect(c)).adjusted(0, 0, 0, -kMargin), 6, 6);
      const int32_t actions[3] = {kActionDelete, kActionWeb, kActionLive};
      for (int b = 0; b < 3; ++b) {
        const QRect r = ToQRect(canvas_.ButtonRect(c, actions[b]));
        p->setBrush(Colour(c.hotButton == actions[b] ? gui::theme::kAccentHot : kButtonGround));
        p->setPen(c.hotButton == actions[b] ? QPen(Colour(gui::theme::kHighlightText), 1) : QPen(Qt::NoPen));
        p->drawRoundedRect(r, 4, 4);
        p->drawPixmap(r, buttons_[b]);
      }
    }
    // State 0 has no ring, state 1 the deep accent, any other state the hot one.
    if (c.iconState != 0) {
      p->setPen(QPen(Colour(c.iconState == 1 ? gui::theme::kAccentDeep : gui::theme::kAccentHot), 2));
      p->setBrush(Qt::NoBrush);
      p->drawEllipse(icon.adjusted(-3, -3, 3, 3));
    }
    p->drawPixmap(icon, icon_);
  }
  p->restore();
}

// ---------------------------------------------------------------- the pointer

void CdEmap::OnCanvasMouse(int32_t message, POINT pt) {
  // The map takes no input while its editor is open.
  if (editor_ && editor_->isVisible()) return;
  // Must be taken before the canvas handles the message, because that may move a camera or put out
  // its highlight. Apply joins it with the area afterwards, so the old place is repainted as well
  // as the new one.
  const QRegion before = LitArea();
  switch (message) {
    case WM_MOUSEMOVE:
      Apply(canvas_.OnMouseMove(pt), before);
      break;
    case WM_LBUTTONDOWN:
      Apply(canvas_.OnLButtonDown(pt), before);
      break;
    case WM_LBUTTONUP:
      Apply(canvas_.OnLButtonUp(pt), before);
      break;
    default:
      break;
  }
}

QRegion CdEmap::LitArea() const {
  QRegion area;
  for (const EmapCamera& c : model_.Cameras()) {
    // A camera counts if it is expanded, lit, ringed or being dragged; the others look the same
    // before and after a pointer move.
    if (!c.expanded && !c.coneLit && c.iconState == 0 && c.objectId != canvas_.DraggedObject()) continue;
    // The icon's ring and the cone's smoothed edge reach a few pixels past their rectangles.
    area += ToQRect(canvas_.ExpandedRect(c)).adjusted(-6, -6, 6, 6);
    area += ToQRect(canvas_.ConeOf(c).BoundingSquare()).adjusted(-2, -2, 2, 2);
  }
  return area;
}

void CdEmap::Apply(const Reaction& r, const QRegion& before) {
  if (r.balloon == Reaction::Balloon::kHide) balloon_.Hide();
  if (r.balloon == Reaction::Balloon::kShow) {
    const int32_t index = model_.IndexOfObject(r.balloonObject);
    // The camera is looked up by its object id; without a match no balloon is shown.
    if (const EmapCamera* c = model_.At(index)) {
      balloon_.Show(c->objectId, c->device, std::u16string(), BalloonText(*c).toStdU16String(), r.balloonAt);
      TRELO_TRACE(trace::kInfo, "balloon over the camera of channel %d", static_cast<int>(c->channelId));
    }
  }
  if (r.cursor == Reaction::Cursor::kHand) setCursor(Qt::ClosedHandCursor);
  if (r.cursor == Reaction::Cursor::kArrow) unsetCursor();
  if (r.confine) {
    const RECT v = canvas_.ViewRect();
    // The view is in window coordinates and the clip in screen coordinates, so the corner is
    // mapped while the size is carried over as it is.
    ClipCursorToRect(QRect(mapToGlobal(QPoint(v.left, v.top)), QSize(v.right - v.left, v.bottom - v.top)));
  }
  if (r.release) ReleaseCursorClip();
  if (r.storeFailed) Notice(txt::kChangeNotStored);
  // Only where the pointer changed something: the whole map is a large paint.
  if (r.repaint) update(before + LitArea());
  // Last, since an action can open a question box or remove the camera; by now balloon, cursor and
  // clip are settled and the repaint is requested.
  if (r.action) RunCameraAction(r.actionObject, r.action);
}

int32_t CdEmap::OnRButtonUp(POINT pt) {
  // PtInRect leaves out the right and bottom edge. The base class gets the click whether or not a
  // menu opens.
  if (!(editor_ && editor_->isVisible()) && PtInRect(canvas_.ViewRect(), pt)) OpenCameraMenu(pt);
  return CkaGuiMgrBase::OnRButtonUp(pt);
}

// ---------------------------------------------------------------- camera menu

QMenu* CdEmap::OpenCameraMenu(POINT at) {
  balloon_.Hide();
  // OnMenuCommand places the chosen camera at this point, not where the pointer is when the entry
  // is clicked.
  menuPoint_ = at;
  // deleteLater waits for the event loop, so a menu still delivering its signal is not destroyed
  // underneath it. menu_ is a QPointer and becomes null by itself once a closed menu is deleted.
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("cameraMenu"));
  // A menu is a window of its own: it takes the client's colours only when given them.
  menu_->setPalette(gui::ClientPalette());
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  CMenuIpCam cameras;
  cameras.Build(*context_.devices);
  for (const CMenuIpCam::Group& g : cameras.Groups()) {
    QMenu* sub = menu_->addMenu(MenuText(g.name));
    sub->setPalette(gui::ClientPalette());
    // A group without cameras to place stays in the menu, greyed out.
    sub->setEnabled(!g.items.empty());
    for (const CMenuIpCam::Item& item : g.items) {
      const uint32_t command = item.command;
      QAction* a = sub->addAction(MenuText(item.text));
      a->setData(command);
      connect(a, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    }
  }
  const bool any = !model_.Cameras().empty();
  menu_->addSeparator();
  for (const auto& [text, command] : {std::pair{txt::kShowAllLive, CMenuIpCam::kShowAllLive},
                                      std::pair{txt::kHideAllLive, CMenuIpCam::kHideAllLive}}) {
    QAction* a = menu_->addAction(LoadResString(text));
    a->setData(command);
    a->setEnabled(any);
    // The init-capture makes a plain copy of the structured binding, which before C++20 a lambda
    // may not capture by name.
    connect(a, &QAction::triggered, this, [this, command = command] { OnMenuCommand(command); });
  }
  menu_->addSeparator();
  QAction* removeAll = menu_->addAction(LoadResString(txt::kRemoveAllCameras));
  removeAll->setData(CMenuIpCam::kRemoveAll);
  removeAll->setEnabled(any);
  connect(removeAll, &QAction::triggered, this, [this] { OnMenuCommand(CMenuIpCam::kRemoveAll); });
  menu_->popup(mapToGlobal(QPoint(at.x, at.y)));
  return menu_;
}

void CdEmap::OnMenuCommand(uint32_t command) {
  switch (command) {
    case CMenuIpCam::kShowAllLive:
      ShowAllLive();
      break;
    case CMenuIpCam::kHideAllLive:
      HideAllLive();
      break;
    case CMenuIpCam::kRemoveAll:
      if (!RemoveAllCameras()) Notice(txt::kChangeNotStored);
      break;
    // Any other number is the command of a camera entry. The rebuilt list gives it its meaning,
    // and a negative answer from Place counts as a failure.
    default: {
      // Read again: a camera placed or removed since the menu opened is not placed twice.
      CMenuIpCam cameras;
      if (!cameras.Build(*context_.devices) || model_.Place(cameras, command, canvas_.ToMap(menuPoint_)) < 0)
        Notice(txt::kChangeNotStored);
      break;
    }
  }
}

// ---------------------------------------------------------------- camera actions

HRESULT CdEmap::RunCameraAction(int32_t objectId, int32_t action) {
  const int32_t index = model_.IndexOfObject(objectId);
  // Both must still exist, the camera on the map and its device; otherwise the action is refused
  // before any of the three starts.
  if (index < 0 || !model_.DeviceOf(index)) return CEmapModel::kErrNotFound;
  switch (action) {
    case kActionDelete:
      return DeleteCamera(objectId);
    case kActionWeb:
      return OpenWebPage(objectId);
    case kActionLive:
      return ShowLive(objectId);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CdEmap::DeleteCamera(int32_t objectId) {
  const int32_t index = model_.IndexOfObject(objectId);
  if (index < 0) return CEmapModel::kErrNotFound;
  balloon_.Hide();
  const int answer = gui::ShowMessageBox(this, LoadResString(txt::kAskDeleteItem), QString::fromLatin1(kProductCaption),
                                         MB_YESNO | MB_ICONERROR);
  if (answer != IDYES) return S_FALSE;
  // The question may have taken a while: the camera is looked up again.
  const HRESULT hr = model_.Delete(model_.IndexOfObject(objectId));
  // Only a failed deletion is announced on the strip; other results go back to the caller without
  // a notice.
  if (hr == E_FAIL) Notice(txt::kChangeNotStored);
  return hr;
}

HRESULT CdEmap::OpenWebPage(int32_t objectId) {
  const DeviceRecord* d = model_.DeviceOf(model_.IndexOfObject(objectId));
  if (!d) return CEmapModel::kErrNotFound;
  const QUrl url = WebPageUrl(storage::FieldText(d->row.sIp));
  if (!url.isValid()) {
    TRELO_TRACE(trace::kWarn, "the address of device %d is no host name; no web page opened",
                 static_cast<int>(d->row.iInd));
    Notice(txt::kNoCameraWebPage);
    return E_INVALIDARG;
  }
  // The desktop's opener (xdg-open) gets the address and nothing else; its failure comes later.
  gui::OpenUrl(url, this, [this] { Notice(txt::kNoCameraWebPage); });
  // Means that the opener was asked, not that a page appeared; a later failure shows up only as
  // the notice above.
  return S_OK;
}

HRESULT CdEmap::ShowLive(int32_t objectId) {
  const int32_t index = model_.IndexOfObject(objectId);
  const DeviceRecord* d = model_.DeviceOf(index);
  if (!d) return CEmapModel::kErrNotFound;
  // The index is used unchecked here; the device record found through it just above vouches for
  // it.
  const EmapCamera& c = model_.Cameras()[static_cast<size_t>(index)];
  // Creates an empty slot for a camera without a pop-up. If Create fails the slot is erased, so
  // the next call starts afresh; the reference is dead from then on, hence the immediate return.
  // An existing pop-up is reused.
  auto& popup = popups_[objectId];
  if (!popup) {
    popup = std::make_unique<live::CdLiveDlg>(context_.live, this, 0, c.channelId, c.device,
                                              RECT{0, 0, width(), height()});
    if (FAILED(popup->Create())) {
      popups_.erase(objectId);
      return CEmapModel::kErrNotFound;
    }
  }
  balloon_.Hide();
  const RECT anchor = canvas_.IconRect(c);
  return popup->ShowLive(true, &anchor);
}

void CdEmap::ShowAllLive() {
  for (const EmapCamera& c : model_.Cameras()) {
    const live::CdLiveDlg* popup = Popup(c.objectId);
    // Pop-ups already visible are left where they are. The result is ignored, so one that cannot
    // be opened does not hold up the rest.
    if (!popup || !popup->isVisible()) ShowLive(c.objectId);
  }
}

void CdEmap::HideAllLive() {
  // The dialogs are hidden but stay in popups_, so ShowLive can bring the same ones back.
  for (auto& [id, popup] : popups_)
    if (popup && popup->isVisible()) popup->ShowLive(false, nullptr);
}

bool CdEmap::RemoveAllCameras() {
  balloon_.Hide();
  return model_.RemoveAll();
}

// ---------------------------------------------------------------- map picture

void CdEmap::SetMapImage(const QString& path, std::function<void(Replace)> done) {
  // One replacement at a time: a second request is refused on the spot, with done called before
  // this function returns.
  if (replacing_) {
    if (done) done(Replace::kNotStored);
    return;
  }
  replacing_ = true;
  const QString mapPath = context_.mapPath;
  workers_.Run([this, path, mapPath, done = std::move(done)] {
    QImage picture;
    const Replace outcome = ReplaceMapPicture(path, mapPath, &picture, &cancel_);
    return [this, outcome, picture, done] {
      replacing_ = false;
      if (outcome == Replace::kDone) {
        // Makes the answer of a reading still under way outdated. On failure the number stays, so
        // such a reading may still deliver the existing map.
        ++pictureRequest_;
        loading_ = false;
        tooLarge_ = false;
        SetPicture(picture);
      }
      if (done) done(outcome);
    };
  });
}

void CdEmap::Notice(uint32_t stringId) {
  strip_->ShowStringId(stringId, 0, kNoticeTicks);
  strip_->show();
  strip_->raise();
  // Gone once the last notice has run out.
  QPointer<CMsger> strip = strip_;
  // One tick longer than the notice. With notices at ticks 0 and 20, the first timer fires at 31,
  // finds the second text and leaves the strip alone; the second fires at 51 and hides it. As
  // strip_ is the timer's context object, destroying it cancels the call.
  QTimer::singleShot((kNoticeTicks + 1) * CMsger::kTickMs, strip_, [strip] {
    if (strip && strip->Text().empty()) strip->hide();
  });
}

}  // namespace emap
