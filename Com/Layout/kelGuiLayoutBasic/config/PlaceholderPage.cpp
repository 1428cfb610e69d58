/*
 * Shows a page with a title, an optional note and two picture buttons, and reports a click on OK
 * through onSlide. The constructor makes the widgets without placing them; resizeEvent sets every
 * position from the page's size.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"

#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "platform/gui/color.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;
}  // namespace

CpConfigPlaceholder::CpConfigPlaceholder(CdConfig* window, int pageId, const QString& title, bool notBuilt)
    : ConfigPage(window, pageId) {
  setStyleSheet(QString("QWidget#%1 { background: %2; } QLabel { color: %3; background: transparent; }")
                    .arg(objectName(), QColor::fromRgba(gui::theme::kGround).name(),
                         QColor::fromRgba(gui::theme::kText).name()));
  title_ = new QLabel(title, this);
  QFont font = title_->font();
  font.setPixelSize(18);
  font.setBold(true);
  title_->setFont(font);
  if (notBuilt) {
    note_ = new QLabel(Text(txt::kNotImplemented), this);
    note_->setStyleSheet(QString("color: %1;").arg(QColor::fromRgba(gui::theme::kTextDim).name()));
  }
  const DialogButtons buttons = AddPictureButtons(this, okPicture_, pic::kOkButton, cancelPicture_);
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  // onSlide is looked up at the click, so it may be set after construction, and an empty one is
  // ignored.
  connect(buttons.ok, &QPushButton::clicked, this, [this] {
    if (onSlide) onSlide(0);
  });
}

void CpConfigPlaceholder::resizeEvent(QResizeEvent*) {
  title_->setGeometry(20, 16, width() - 40, 30);
  if (note_) note_->setGeometry(20, 52, width() - 40, 24);
  // The buttons are placed from the right edge, Cancel first because OK's place is derived from
  // it. On a page 800 wide with buttons 80 wide, Cancel lands at 700 and OK at 604.
  const int y = height() - ok_->height() - 16;
  cancel_->move(width() - cancel_->width() - 20, y);
  ok_->move(cancel_->x() - ok_->width() - 16, y);
}
