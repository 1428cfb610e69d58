// Fonts by the family names the client's windows ask for. One table maps each Windows family to
// a font installed by scripts/install-deps.sh; Chinese text falls back to the CJK font.
//
//   QFont f = gui::ClientFont("Segoe UI Symbol", 10.0);     // DejaVu Sans 10 pt, CJK fallback
//   QFont t = gui::ClientFont("Arial", 24.0, QFont::Bold);  // Liberation Sans (Arial's metrics)
//   QFont p = gui::ClientFont("Arial", gui::Pixels{28}, QFont::Bold);  // 28 px, for drawn faces
//   QString family = gui::InstalledFamily("Tahoma");        // "DejaVu Sans"
//
// Every font of the client's windows is made here. gui::ApplyClientDefaults (style.h) also
// registers the table with Qt, for what Qt makes itself.
#pragma once
#include <QFont>
#include <QString>
#include <vector>

namespace gui {

struct FontAlias {
  const char* windows_family;
  const char* installed_family;
};

// The table, in the order it is applied.
const std::vector<FontAlias>& FontTable();
// The CJK family every client font falls back to.
const char* CjkFamily();
// The installed family for a Windows family; an unknown name is returned as given.
QString InstalledFamily(const QString& windows_family);
QFont ClientFont(const QString& windows_family, qreal points, int weight = QFont::Normal);
// A size in pixels, for faces drawn to a fixed pixel layout (the skins' captions).
struct Pixels {
  int value;
};
QFont ClientFont(const QString& windows_family, Pixels size, int weight = QFont::Normal);
// The font of dialogs and controls that name none.
QFont UiFont();
// Registers the table as Qt font substitutions (idempotent).
void InstallFontTable();

}  // namespace gui
