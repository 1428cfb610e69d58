#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"

namespace {
constexpr int kHeaderBand = 35;
constexpr COLORREF kHeaderGround = 0x0032281F;  // the notice faces' header band, mid-way down
}  // namespace

CConvertNotify::CConvertNotify(uint32_t pictureId, const QString& message, int32_t showButtons,
                               std::function<void()> resume, HWND* handleSlot, QWidget* parent)
    : gui::Dialog(parent, gui::Dialog::Escape::Ignore),
      message_(message),
      buttons_(showButtons != 0),
      resume_(std::move(resume)),
      slot_(handleSlot) {
  setObjectName(QStringLiteral("CConvertNotify"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  face_ = gui::LoadPngImage(pictureId, QSize(360, 200));
  setFixedSize(face_.size());
  if (QScreen* s = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect d = s->geometry();
    move(d.x() + (d.width() - width()) / 2, d.y() + (d.height() - height()) / 2);
  }
  finished_ = new QPushButton(QStringLiteral("Finished"), this);
  finished_->setObjectName(DlgItemName(kFinished));
  exit_ = new QPushButton(QStringLiteral("Exit"), this);
  exit_->setObjectName(DlgItemName(kExit));
  // The button's rounded corners take the ground of the face's footer, where it sits (a panel
  // strip): a colour of its own there showed as a square frame around it.
  finishedSkin_.SubclassDlgItem(this, pic::kDoneButton, kFinished, gui::ColorrefFromArgb(gui::theme::kPanel));
  // The close object is one whole picture (no strip of state frames), on the header band's
  // ground, and sits inside that band: the band is 35 pixels over its accent rule.
  exitSkin_.SubclassDlgItem(this, pic::kCloseNormal, pic::kCloseHover, kExit, kHeaderGround);
  finished_->move((width() - finished_->width()) / 2, height() - 10 - finished_->height());
  exit_->move(width() - exit_->width() - 6, (kHeaderBand - exit_->height()) / 2);
  finished_->setVisible(buttons_);
  exit_->setVisible(buttons_);
  QObject::connect(finished_, &QPushButton::clicked, this, [this] { done(0); });
  QObject::connect(exit_, &QPushButton::clicked, this, [this] { done(1); });
  if (!message_.isEmpty()) messageRect_ = QRect(QPoint(0, 37), QPoint(width() - 1, (buttons_ ? 162 : height()) - 1));
  if (!buttons_) setWindowTitle(QStringLiteral("ConvertNotify"));
  // The handle a worker posts WM_CLOSE to.
  hwnd_ = win::CreateObjectWindow(this, [this](MSG& m) -> LRESULT {
    if (m.message == WM_CLOSE) done(0);
    return 0;
  });
}

CConvertNotify::~CConvertNotify() {
  if (slot_) *slot_ = nullptr;
  if (hwnd_) DestroyWindow(hwnd_);
}

void CConvertNotify::showEvent(QShowEvent* e) {
  gui::Dialog::showEvent(e);
  if (resumed_) return;
  resumed_ = true;
  if (slot_) *slot_ = hwnd_;
  if (resume_) resume_();
}

void CConvertNotify::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), face_);
  if (message_.isEmpty()) return;
  p.setFont(gui::ClientFont(QStringLiteral("Liberation Sans"), 12));
  p.setPen(QColor::fromRgba(gui::theme::kText));  // the faces are dark
  p.drawText(messageRect_, Qt::AlignCenter | Qt::TextWordWrap, message_);
}
