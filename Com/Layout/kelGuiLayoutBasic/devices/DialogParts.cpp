#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"

#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/theme.h"

DialogButtons AddPictureButtons(QWidget* dialog, CWTLAdvButton& ok, UINT okPicture, CWTLAdvButton& cancel) {
  DialogButtons b;
  b.ok = new QPushButton(dialog);
  b.ok->setObjectName(DlgItemName(IDOK));
  b.cancel = new QPushButton(dialog);
  b.cancel->setObjectName(DlgItemName(IDCANCEL));
  const COLORREF ground = gui::ColorrefFromArgb(gui::theme::kGround);
  ok.SubclassDlgItem(dialog, okPicture, IDOK, ground);
  cancel.SubclassDlgItem(dialog, pic::kCancelButton, IDCANCEL, ground);
  return b;
}

CMsger* AddNoticeStrip(QWidget* dialog, int id) {
  auto* placeholder = new QWidget(dialog);
  placeholder->setObjectName(DlgItemName(id));
  auto* strip = new CMsger(gui::ColorrefFromArgb(gui::theme::kPanel), gui::ColorrefFromArgb(gui::theme::kBevelShadow),
                           gui::ColorrefFromArgb(gui::theme::kText), dialog);
  strip->Attach(placeholder);
  return strip;
}
