// The picture dialogs of the layout component (login, confirmation, notice): a
// frameless modal dialog whose face is one picture of the component, centred on the
// screen at the picture's size, with GUI objects drawn over it by its manager.
//
//   class CdLogout : public CPictureDialog, public CGuiMgr_Logout {
//     CdLogout(...) : CPictureDialog(this, parent, pic::kExitQuestion, gui::Dialog::Escape::Reject) {}
//   };
#pragma once
#include <QImage>
#include <QPainter>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "platform/gui/dialog.h"

// gui::Dialog with the one-argument constructor CkaGuiWindow expects; the Esc choice
// is set afterwards.
class CGuiDialog : public gui::Dialog {
 public:
  explicit CGuiDialog(QWidget* parent) : gui::Dialog(parent, gui::Dialog::Escape::Ignore) {}
};

class CPictureDialog : public CkaGuiWindow<CGuiDialog> {
 public:
  // A missing picture leaves the dialog at `fallback` (the template's size), placed by
  // the window system: the dialog still runs.
  CPictureDialog(CkaGuiMgrBase* mgr, QWidget* parent, uint32_t pictureId, gui::Dialog::Escape escape,
                 QSize fallback = QSize(360, 200));
  bool HasPicture() const { return !face_.isNull(); }
  const QImage& Face() const { return face_; }
  // The client rectangle (0, 0, picture width, picture height); empty without a picture.
  RECT FaceRect() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Painting between the face and the GUI objects.
  virtual void PaintOver(QPainter&) {}

 private:
  QImage face_;
};

// The message strip of the dark dialogs: nothing while it has nothing to say (an empty
// light bar would look like a control), else the message in the dialog's own font,
// wrapped, on a dark face with a warning edge. Texts and timing are the strip's.
class CQuietMsger : public CMsger {
 public:
  using CMsger::CMsger;

 protected:
  void paintEvent(QPaintEvent* e) override;
};
