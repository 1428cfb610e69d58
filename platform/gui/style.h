// The client's application-wide defaults, applied once right after the QApplication exists:
// the dark palette and flat style (theme.h), the font table (fonts.h) and the Qt behaviours that
// differ from what the client's windows were written for:
//
//   - a combo box that does not have the focus leaves the wheel to its parent (a page scrolls
//     instead of changing a setting under the pointer);
//   - a combo box's drop list opens below it (or above when there is no room), never moved over
//     the current entry;
//   - tool tips and menus use the client's palette; text fields have a visible frame.
// Other defaults are per widget: Esc in a dialog is each dialog's own choice (gui::Dialog,
// dialog.h); controls ask for mouse tracking themselves; a double click on a push button already
// counts as two clicks in Qt.
//
//   QApplication app(argc, argv);
//   gui::ApplyClientDefaults(app);
#pragma once
#include <QApplication>
#include <QProxyStyle>

namespace gui {

void ApplyClientDefaults(QApplication& app);

// The style ApplyClientDefaults installs (Fusion under the client's hints).
class ClientStyle : public QProxyStyle {
 public:
  ClientStyle();
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* ret = nullptr) const override;
  // Text fields get a frame that shows on the dark ground (the accent while they have the focus);
  // radio buttons and check boxes a frame that shows there too and an accent mark when chosen.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace gui
