#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"

#include <QPushButton>

#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "platform/gui/color.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LayoutText.h"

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
  connect(buttons.ok, &QPushButton::clicked, this, [this] {
    if (onSlide) onSlide(0);
  });
}

void CpConfigPlaceholder::resizeEvent(QResizeEvent*) {
  title_->setGeometry(20, 16, width() - 40, 30);
  if (note_) note_->setGeometry(20, 52, width() - 40, 24);
  const int y = height() - ok_->height() - 16;
  cancel_->move(width() - cancel_->width() - 20, y);
  ok_->move(cancel_->x() - ok_->width() - 16, y);
}

ConfigPage* MakePlaceholderPage(CdConfig* window, int pageId) {
  struct Known {
    int pageId;
    UINT caption;      // 0: the literal title
    const char* title;
    bool notBuilt;
  } const known[] = {
      {112, 0, "Event", false},
      {113, 0, "eMAP", false},
      {116, 0, "Backup", false},
      {109, txt::kSystem, nullptr, true},
      {148, 0, "Backup", true},
      {149, txt::kGeneral, nullptr, true},
      {150, txt::kVideo, nullptr, true},
      {111, 0, "Video Analytics", true},
      {114, txt::kAccount, nullptr, true},
      {115, txt::kRecording, nullptr, true},
      {117, txt::kLogView, nullptr, true},
  };
  for (const Known& k : known)
    if (k.pageId == pageId)
      return new CpConfigPlaceholder(window, pageId, k.caption ? Text(k.caption) : QString::fromLatin1(k.title),
                                     k.notBuilt);
  return nullptr;
}
