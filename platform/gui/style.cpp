#include "platform/gui/style.h"

#include <QComboBox>
#include <QPainter>
#include <QStyleFactory>
#include <QToolTip>
#include <QWheelEvent>

#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/theme.h"

namespace gui {

QPalette ClientPalette() {
  using namespace theme;
  auto c = [](ARGB v) { return ToQColorArgb(v); };
  QPalette p;
  p.setColor(QPalette::Window, c(kGround));
  p.setColor(QPalette::WindowText, c(kText));
  p.setColor(QPalette::Base, c(kField));
  p.setColor(QPalette::AlternateBase, c(kPanel));
  p.setColor(QPalette::ToolTipBase, c(kPanel));
  p.setColor(QPalette::ToolTipText, c(kText));
  p.setColor(QPalette::PlaceholderText, c(kTextGrey));
  p.setColor(QPalette::Text, c(kText));
  p.setColor(QPalette::Button, c(kFace));
  p.setColor(QPalette::ButtonText, c(kText));
  p.setColor(QPalette::BrightText, c(kHighlightText));
  p.setColor(QPalette::Light, c(kBevelLight));
  p.setColor(QPalette::Midlight, c(kFaceHot));
  p.setColor(QPalette::Mid, c(kFrame));
  p.setColor(QPalette::Dark, c(kBevelShadow));
  p.setColor(QPalette::Shadow, c(kBevelShadow));
  p.setColor(QPalette::Highlight, c(kHighlight));
  p.setColor(QPalette::HighlightedText, c(kHighlightText));
  p.setColor(QPalette::Link, c(kAccent));
  p.setColor(QPalette::LinkVisited, c(kAccentDeep));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, c(kTextDisabled));
  p.setColor(QPalette::Disabled, QPalette::Button, c(kFaceDisabled));
  p.setColor(QPalette::Disabled, QPalette::Base, c(kFaceDisabled));
  return p;
}

ClientStyle::ClientStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int ClientStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* ret) const {
  switch (hint) {
    case SH_ComboBox_Popup:  // a drop list below the box, not a menu moved over the current entry
      return 0;
    case SH_ComboBox_AllowWheelScrolling:
      return 1;  // the focus rule below decides
    case SH_Menu_FlashTriggeredItem:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, ret);
  }
}

void ClientStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element != PE_FrameLineEdit || !option) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const bool focused = option->state & State_HasFocus;
  const bool enabled = option->state & State_Enabled;
  const ARGB colour = !enabled ? theme::kFrameDisabled : focused ? theme::kAccent : theme::kFrame;
  const QRect r = option->rect;
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(Qt::NoBrush);
  const QColor c = ToQColorArgb(colour);
  painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
  painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
  painter->restore();
}

namespace {

// A combo box without the focus leaves the wheel to its parent: ignoring the event and
// reporting it as filtered lets QApplication hand it to the parent widget.
class ComboWheelRule final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo || combo->hasFocus()) return false;
    event->ignore();
    return true;
  }
};

}  // namespace

void ApplyClientDefaults(QApplication& app) {
  if (app.property("trelo.clientDefaults").toBool()) return;
  app.setProperty("trelo.clientDefaults", true);
  InstallFontTable();
  app.setStyle(new ClientStyle);
  app.setPalette(ClientPalette());
  QToolTip::setPalette(ClientPalette());
  app.setFont(UiFont());
  app.installEventFilter(new ComboWheelRule(&app));
}

}  // namespace gui
