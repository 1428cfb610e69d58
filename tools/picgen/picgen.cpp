// trelo-picgen --table T --strings S --icons DIR --theme DIR --out DIR
// Draws every picture of the picture table (res/pictures.tsv) in the client's one look, from
// SVG icons (our own in res/icons, the Adwaita theme's symbolic icons) and the texts of the
// catalogue, and writes them with a Qt resource list:
//   OUT/png/<id>.png, OUT/png/<lang>/<id>.png for pictures that carry words, OUT/jpg/<id>.jpg,
//   OUT/pictures.qrc.
// A button strip's five frames come from one rule (ButtonFrame) and one source, so a new
// button costs one icon or one text. Any row it cannot draw stops the build.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/picgen/look.h"
#include "tools/picgen/picture_table.h"
#include "tools/strgen/catalogue.h"

namespace {

using picgen::Picture;

struct Sources {
  QString icons;  // res/icons
  QString theme;  // .../icons/Adwaita/scalable
};
Sources g_src;

[[noreturn]] void Fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

QColor Alpha(QColor c, int a) {
  c.setAlpha(a);
  return c;
}

QFont UiFont(qreal pixels, QFont::Weight weight = QFont::Normal) {
  QFont f;
  f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Micro Hei")});
  f.setPixelSize(std::max(6, int(pixels + 0.5)));
  f.setWeight(weight);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// ------------------------------------------------------------------ icons
QString IconFile(const QString& icon) {
  if (icon.startsWith(QLatin1String("own:"))) return g_src.icons + "/" + icon.mid(4) + ".svg";
  if (icon.startsWith(QLatin1String("adwaita:"))) return g_src.theme + "/" + icon.mid(8) + ".svg";
  Fail("unknown icon source " + icon);
}

// The icon as a shape of one colour, fitted into a square of `side` pixels.
QImage Glyph(const QString& icon, int side, const QColor& colour) {
  QSvgRenderer svg(IconFile(icon));
  if (!svg.isValid()) Fail("icon " + icon + " cannot be read from " + IconFile(icon));
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QSizeF s = svg.defaultSize();
  qreal scale = std::min(side / s.width(), side / s.height());
  QRectF r(0, 0, s.width() * scale, s.height() * scale);
  r.moveCenter(QPointF(side / 2.0, side / 2.0));
  svg.render(&p, r);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(img.rect(), colour);
  return img;
}

void DrawGlyph(QPainter& p, const QString& icon, const QRectF& box, int side, const QColor& colour) {
  QImage g = Glyph(icon, side, colour);
  p.drawImage(QPointF(box.center().x() - side / 2.0, box.center().y() - side / 2.0), g);
}

// ------------------------------------------------------------------ text
// Draws `text` into `box`, shrinking the font until it fits (wrapped when `wrap`).
void FitText(QPainter& p, const QRectF& box, const QString& text, qreal pixels, QFont::Weight weight,
             const QColor& colour, int flags) {
  QFont f = UiFont(pixels, weight);
  for (qreal px = pixels; px >= 7; px -= 0.5) {
    f = UiFont(px, weight);
    QFontMetricsF m(f);
    QRectF need = m.boundingRect(box, flags, text);
    if (need.width() <= box.width() + 0.5 && need.height() <= box.height() + 0.5) break;
  }
  p.setFont(f);
  p.setPen(colour);
  p.drawText(box, flags, text);
}

// ------------------------------------------------------------------ shapes
void RoundRect(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& edge = Qt::transparent,
               qreal edge_width = 1.0) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill);
  if (edge.alpha() == 0) {
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, radius, radius);
  } else {
    p.setPen(QPen(edge, edge_width));
    qreal h = edge_width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), radius, radius);
  }
  p.restore();
}

void Disc(QPainter& p, QPointF c, qreal radius, const QColor& fill, const QColor& edge = Qt::transparent, qreal w = 1) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill);
  p.setPen(edge.alpha() ? QPen(edge, w) : QPen(Qt::NoPen));
  p.drawEllipse(c, radius, radius);
  p.restore();
}

// The product mark with its name, for the logos and the login face.
// The mark is drawn in the accent colour, or in `mark_ink` where the ground is that colour itself.
void Brand(QPainter& p, const QRectF& box, qreal mark, const QColor& ink, const QColor& sub, bool two_lines,
           const QColor& mark_ink = look::kAccent) {
  QRectF m(box.left(), box.center().y() - mark / 2, mark, mark);
  p.drawImage(m.topLeft(), Glyph("own:logo", int(mark), mark_ink));
  QRectF t(m.right() + mark * 0.25, box.top(), box.right() - m.right() - mark * 0.25, box.height());
  if (two_lines) {
    FitText(p, QRectF(t.left(), t.top() + t.height() * 0.16, t.width(), t.height() * 0.28), "CORVANE", mark * 0.26,
            QFont::DemiBold, sub, Qt::AlignLeft | Qt::AlignVCenter);
    FitText(p, QRectF(t.left(), t.top() + t.height() * 0.40, t.width(), t.height() * 0.50), "Trelo", mark * 0.62,
            QFont::Bold, ink, Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    FitText(p, t, "Trelo", mark * 0.6, QFont::Bold, ink, Qt::AlignLeft | Qt::AlignVCenter);
  }
}

// ------------------------------------------------------------------ buttons
enum class Tone { Neutral, Primary, Header };

// The one rule of a button's state frames: frame 0 normal, 1 hover, 2 pressed or checked,
// 3 hover and checked, 4 disabled; every frame shows the same content in the state's colours.
void ButtonFrame(QPainter& p, const QRectF& cell, int frame, Tone tone, const Picture& pic, const QString& words) {
  QColor fill, edge, ink;
  switch (tone) {
    case Tone::Neutral: {
      const QColor fills[5] = {look::kRaised, QColor(0x36, 0x40, 0x4D), look::kAccentLo, look::kAccent, look::kSurface};
      const QColor edges[5] = {look::kLine, look::kAccent, look::kAccentLo, look::kAccentHi, look::kRaised};
      const QColor inks[5] = {look::kText, Qt::white, Qt::white, Qt::white, look::kFaint};
      fill = fills[frame], edge = edges[frame], ink = inks[frame];
      break;
    }
    case Tone::Primary: {
      const QColor fills[5] = {QColor(0x3B, 0x8F, 0xF5), look::kAccentHi, QColor(0x25, 0x6C, 0xCC), look::kAccent,
                               QColor(0x2A, 0x3A, 0x52)};
      const QColor edges[5] = {QColor(0x3B, 0x8F, 0xF5), QColor(0x9C, 0xCC, 0xFF), QColor(0x25, 0x6C, 0xCC), Qt::white,
                               QColor(0x2A, 0x3A, 0x52)};
      const QColor inks[5] = {Qt::white, Qt::white, Qt::white, Qt::white, QColor(0x6F, 0x7E, 0x93)};
      fill = fills[frame], edge = edges[frame], ink = inks[frame];
      break;
    }
    case Tone::Header: {  // sits on a header band of any colour
      const QColor fills[5] = {Qt::transparent, Alpha(Qt::white, 46), Alpha(Qt::black, 70), Alpha(Qt::black, 50),
                               Qt::transparent};
      const QColor edges[5] = {Qt::transparent, Alpha(Qt::white, 110), Alpha(Qt::white, 60), Alpha(Qt::white, 140),
                               Qt::transparent};
      const QColor inks[5] = {Qt::white, Qt::white, Qt::white, Qt::white, Alpha(Qt::white, 90)};
      fill = fills[frame], edge = edges[frame], ink = inks[frame];
      break;
    }
  }
  QRectF r = cell.adjusted(1, 1, -1, -1);
  qreal radius = std::min<qreal>(7, r.height() * 0.22);
  RoundRect(p, r, radius, fill, edge);
  if (!pic.icon.isEmpty() && words.isEmpty()) {
    int side = int(std::min(r.width(), r.height()) * 0.52);
    DrawGlyph(p, pic.icon, r, side, ink);
  } else if (!words.isEmpty()) {
    QRectF t = r.adjusted(6, 2, -6, -2);
    if (!pic.icon.isEmpty()) {
      int side = int(r.height() * 0.5);
      DrawGlyph(p, pic.icon, QRectF(t.left(), t.top(), side + 4, t.height()), side, ink);
      t.setLeft(t.left() + side + 8);
    }
    FitText(p, t, words, r.height() * 0.42, QFont::DemiBold, ink, Qt::AlignCenter);
  }
}

// A schedule tool button: the face of each frame holds the cell swatch of its kind at
// (10, 10), 23 x 23, which the recording page cuts out as the grid's cell picture.
// Event cells carry diagonal stripes (3 of every 7 pixels), as the schedule grid draws them, so
// that a cell's kind reads without its colour.
void EventStripes(QPainter& p, const QRectF& r) {
  p.save();
  p.setClipRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(look::kEvent);
  for (qreal x = r.left() - r.height(); x < r.right(); x += 7) {
    const QPointF band[4] = {QPointF(x, r.bottom()), QPointF(x + 3, r.bottom()), QPointF(x + 3 + r.height(), r.top()),
                             QPointF(x + r.height(), r.top())};
    p.drawPolygon(band, 4);
  }
  p.restore();
}

void CellSwatch(QPainter& p, const QRectF& r, const QString& kind) {
  if (kind == "continuous") {
    p.fillRect(r, look::kAccent);
  } else if (kind == "event") {
    p.fillRect(r, look::kSurface);
    EventStripes(p, r);
  } else if (kind == "both") {
    p.fillRect(r, look::kAccent);
    EventStripes(p, r);
  } else {
    p.fillRect(r, look::kSurface);
    p.setPen(QPen(look::kLine, 1));
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void CellButtonFrame(QPainter& p, const QRectF& cell, int frame, const QString& kind) {
  const QColor fills[5] = {look::kRaised, QColor(0x36, 0x40, 0x4D), look::kAccentLo, look::kAccent, look::kSurface};
  const QColor edges[5] = {look::kLine, look::kAccent, look::kAccentLo, look::kAccentHi, look::kRaised};
  RoundRect(p, cell.adjusted(1, 1, -1, -1), 6, fills[frame], edges[frame]);
  p.save();
  if (frame == 4) p.setOpacity(0.35);
  CellSwatch(p, QRectF(cell.left() + 10, cell.top() + 10, 23, 23), kind);
  p.restore();
}

// ------------------------------------------------------------------ pictures
struct Canvas {
  QImage img;
  explicit Canvas(QSize s, QColor ground = Qt::transparent) : img(s, QImage::Format_ARGB32_Premultiplied) {
    img.fill(ground);
  }
};

void DrawTool(QPainter& p, const Picture& pic, const QString& state) {
  QRectF r(0, 0, pic.width, pic.height);
  bool hover = state != "normal";
  if (hover) RoundRect(p, r.adjusted(2, 2, -2, -2), 9, Alpha(look::kAccent, 46), Alpha(look::kAccent, 200));
  int side = int(std::min(pic.width, pic.height) * 0.52);
  DrawGlyph(p, pic.icon, r, side, hover ? look::kAccentHi : QColor(0xC5, 0xCE, 0xD9));
}

void DrawLayout(QPainter& p, const Picture& pic, const QString& state) {
  QRectF r(0, 0, pic.width, pic.height);
  bool hover = state != "normal";
  if (hover) RoundRect(p, r.adjusted(3, 4, -3, -4), 8, Alpha(look::kAccent, 40), Alpha(look::kAccent, 190));
  DrawGlyph(p, pic.icon, r, 28, hover ? look::kAccent : look::kMuted);
}

void DrawSmall(QPainter& p, const Picture& pic, const QString& state) {
  QRectF r(0, 0, pic.width, pic.height);
  bool hover = state != "normal";
  bool closing = pic.icon.contains("close");
  QColor ground = hover ? (closing ? look::kDanger : look::kAccent) : look::kRaised;
  Disc(p, r.center(), r.width() / 2 - 1, ground, hover ? Qt::transparent : look::kLine);
  DrawGlyph(p, pic.icon, r, int(r.width() * 0.55), hover ? Qt::white : look::kText);
}

void DrawMessage(QPainter& p, const Picture& pic, const QString& kind, const QString& words) {
  QRectF r(0, 0, pic.width, pic.height);
  RoundRect(p, r, 10, look::kWindow, look::kLine);
  QColor tint = kind == "ok" ? look::kOk : kind == "warn" ? look::kWarn : kind == "question" ? look::kAccent : look::kAccent;
  // A thin accent rule along the top, the kind's icon in a soft disc, the words beside it.
  RoundRect(p, QRectF(1, 1, r.width() - 2, 4), 2, tint);
  const bool tall = pic.height > 150;
  const qreal bottom = tall ? r.height() - 52 : r.height() - 8;  // keep the button row free
  QPointF c(38, tall ? 62 : r.height() / 2);
  Disc(p, c, 22, Alpha(tint, 50), Alpha(tint, 170), 1.5);
  DrawGlyph(p, pic.icon, QRectF(c.x() - 22, c.y() - 22, 44, 44), 24, tint);
  QRectF text(72, tall ? 24 : 12, r.width() - 72 - 16, bottom - (tall ? 24 : 12));
  FitText(p, text, words, 16, QFont::DemiBold, look::kText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
  if (tall) {
    p.setPen(QPen(look::kLine, 1));
    p.drawLine(QPointF(12, r.height() - 46.5), QPointF(r.width() - 12, r.height() - 46.5));
  }
}

void DrawNotice(QPainter& p, const Picture& pic, const QString& kind, const QString& words) {
  QRectF r(0, 0, pic.width, pic.height);
  p.fillRect(r, look::kWindow);
  // Header band (37 pixels: the message starts below it) with the mark, a footer for the button.
  QLinearGradient band(0, 0, 0, 37);
  band.setColorAt(0, QColor(0x22, 0x2B, 0x37));
  band.setColorAt(1, QColor(0x1C, 0x24, 0x2E));
  p.fillRect(QRectF(0, 0, r.width(), 37), band);
  p.fillRect(QRectF(0, 35, r.width(), 2), look::kAccent);
  p.drawImage(QPointF(12, 7), Glyph("own:logo", 22, look::kAccent));
  FitText(p, QRectF(40, 0, 160, 35), "Trelo", 15, QFont::Bold, look::kText, Qt::AlignLeft | Qt::AlignVCenter);
  if (kind != "plain") {
    p.fillRect(QRectF(0, 172, r.width(), r.height() - 172), look::kSurface);
    p.fillRect(QRectF(0, 172, r.width(), 1), look::kLine);
  } else {
    // A quiet progress hint: three dots, for a notice that waits on work.
    for (int i = 0; i < 3; ++i) Disc(p, QPointF(r.width() / 2 - 14 + 14 * i, r.height() - 20), 3.5, Alpha(look::kAccent, 120 + 60 * i));
  }
  if (kind == "words") {
    Disc(p, QPointF(40, 80), 20, Alpha(look::kAccent, 50), Alpha(look::kAccent, 170), 1.5);
    DrawGlyph(p, pic.icon, QRectF(20, 60, 40, 40), 22, look::kAccent);
    FitText(p, QRectF(74, 46, r.width() - 74 - 18, 118), words, 15, QFont::Normal, look::kText,
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
  }
  p.setPen(QPen(look::kLine, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void DrawLogin(QPainter& p, const Picture& pic, const QString& words) {
  QRectF r(0, 0, pic.width, pic.height);
  p.fillRect(r, look::kWindow);
  // The brand panel on the left (the message strip starts at x 228).
  QRectF side(0, 0, 212, r.height());
  QLinearGradient g(side.topLeft(), side.bottomRight());
  g.setColorAt(0, QColor(0x1B, 0x3A, 0x66));
  g.setColorAt(1, QColor(0x0F, 0x1A, 0x2A));
  p.fillRect(side, g);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(side);
  for (int i = 0; i < 5; ++i) {  // concentric lens rings, very faint
    p.setPen(QPen(Alpha(look::kAccent, 26 - 4 * i), 1.2));
    p.drawEllipse(QPointF(40, 360), 60.0 + 38 * i, 60.0 + 38 * i);
  }
  p.restore();
  Brand(p, QRectF(28, 92, 176, 64), 52, Qt::white, QColor(0xA9, 0xC8, 0xF0), true);
  FitText(p, QRectF(28, 170, 170, 40), "Video Surveillance", 13, QFont::Normal, QColor(0xA9, 0xC8, 0xF0),
          Qt::AlignLeft | Qt::AlignTop);
  // The form column: heading, and quiet wells under the two edits and the button.
  FitText(p, QRectF(320, 86, 225, 40), words, 22, QFont::DemiBold, look::kText, Qt::AlignLeft | Qt::AlignVCenter);
  p.fillRect(QRectF(320, 128, 40, 3), look::kAccent);
  for (int y : {150, 192}) RoundRect(p, QRectF(316, y - 4, 228, 34), 6, look::kSurface, look::kLine);
  p.setPen(QPen(look::kLine, 1));
  p.drawLine(QPointF(228, 380.5), QPointF(r.width() - 16, 380.5));
  FitText(p, QRectF(228, 388, r.width() - 244, 30), "Corvane Trelo", 11, QFont::Normal, look::kFaint,
          Qt::AlignRight | Qt::AlignVCenter);
}

void DrawMap(QPainter& p, const Picture& pic) {
  QRectF r(0, 0, pic.width, pic.height);
  p.fillRect(r, QColor(0x16, 0x1C, 0x24));
  p.setPen(QPen(QColor(0x1F, 0x27, 0x31), 1));
  for (int x = 0; x < pic.width; x += 32) p.drawLine(x, 0, x, pic.height);
  for (int y = 0; y < pic.height; y += 32) p.drawLine(0, y, pic.width, y);
  p.setRenderHint(QPainter::Antialiasing);
  // A floor: outer wall, a corridor, rooms with door openings.
  QColor wall(0x6B, 0x7A, 0x8E), room(0x1E, 0x26, 0x30);
  const QRectF rooms[] = {{64, 64, 280, 200},  {344, 64, 200, 200}, {544, 64, 416, 200},
                          {64, 376, 200, 200}, {264, 376, 320, 200}, {584, 376, 376, 200}};
  p.fillRect(QRectF(64, 264, 896, 112), QColor(0x19, 0x20, 0x29));
  for (const auto& rm : rooms) p.fillRect(rm, room);
  p.setPen(QPen(wall, 4, Qt::SolidLine, Qt::SquareCap));
  p.setBrush(Qt::NoBrush);
  for (const auto& rm : rooms) p.drawRect(rm);
  p.setPen(QPen(wall, 6, Qt::SolidLine, Qt::SquareCap));
  p.drawRect(QRectF(64, 64, 896, 512));
  // Door openings: gaps with a quarter swing.
  p.setPen(QPen(QColor(0x16, 0x1C, 0x24), 8));
  const QPointF doors[] = {{180, 264}, {430, 264}, {700, 264}, {150, 376}, {420, 376}, {760, 376}};
  for (auto d : doors) p.drawLine(d - QPointF(18, 0), d + QPointF(18, 0));
  p.setPen(QPen(Alpha(look::kMuted, 120), 1.5));
  for (auto d : doors) p.drawArc(QRectF(d.x() - 18, d.y() - 36, 36, 72), 0, 90 * 16);
  // Furniture blocks, kept faint so camera icons stand out.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x27, 0x30, 0x3C));
  const QRectF desks[] = {{100, 110, 90, 40}, {210, 110, 90, 40}, {100, 180, 90, 40}, {600, 110, 120, 60},
                          {780, 110, 120, 60}, {320, 430, 200, 70}, {640, 430, 100, 100}, {820, 430, 100, 100}};
  for (const auto& d : desks) p.drawRoundedRect(d, 6, 6);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Alpha(look::kAccent, 90), 2, Qt::DashLine));
  p.drawLine(QPointF(80, 320), QPointF(944, 320));
}

void DrawRowMark(QPainter& p, const Picture& pic, int cell, bool bound) {
  for (int i = 0; i < 4; ++i) {
    QRectF sq(2 + (i % 2) * 9, 2 + (i / 2) * 9, 8, 8);
    QColor c = i == cell ? (bound ? look::kAccent : look::kMuted) : (bound ? QColor(0x4A, 0x55, 0x64) : look::kRaised);
    RoundRect(p, sq, 1.5, c);
  }
  (void)pic;
}

void DrawPlayhead(QPainter& p, const Picture& pic) {
  p.setRenderHint(QPainter::Antialiasing);
  qreal cx = pic.width / 2.0;
  p.fillRect(QRectF(cx - 1, 12, 2, pic.height - 12), look::kAccent);
  QPainterPath tab;
  tab.moveTo(3, 1);
  tab.lineTo(pic.width - 3, 1);
  tab.lineTo(pic.width - 3, 10);
  tab.lineTo(cx, 17);
  tab.lineTo(3, 10);
  tab.closeSubpath();
  p.setPen(QPen(Qt::white, 1.2));
  p.setBrush(look::kAccent);
  p.drawPath(tab);
}

void Draw(const Picture& pic, const QString& words, QImage* out) {
  const QStringList look = pic.look.split(':');
  const QString kind = look.value(0), arg = look.value(1);
  Canvas c(QSize(pic.width * pic.frames, pic.height), pic.type == "jpg" ? look::kBase : QColor(Qt::transparent));
  QPainter p(&c.img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (kind == "button" || kind == "cellbutton") {
    Tone tone = arg == "primary" ? Tone::Primary : arg == "header" ? Tone::Header : Tone::Neutral;
    for (int f = 0; f < pic.frames; ++f) {
      QRectF cell(f * pic.width, 0, pic.width, pic.height);
      if (kind == "button")
        ButtonFrame(p, cell, std::min(f, 4), tone, pic, words);
      else
        CellButtonFrame(p, cell, std::min(f, 4), arg);
    }
  } else if (kind == "tool") {
    DrawTool(p, pic, arg);
  } else if (kind == "layout") {
    DrawLayout(p, pic, arg);
  } else if (kind == "small") {
    DrawSmall(p, pic, arg);
  } else if (kind == "icon") {
    QColor ink = arg == "record" ? look::kDanger : arg == "muted" ? look::kWarn : look::kText;
    DrawGlyph(p, pic.icon, QRectF(0, 0, pic.width, pic.height), std::min(pic.width, pic.height), ink);
  } else if (kind == "tree") {
    QRectF r(0, 0, pic.width, pic.height);
    if (arg == "group") {
      DrawGlyph(p, pic.icon, r, 24, look::kAccent);
    } else {
      DrawGlyph(p, pic.icon, r, 24, arg == "offline" ? look::kFaint : look::kText);
      if (arg == "offline") Disc(p, QPointF(25, 25), 5, look::kDanger, look::kWindow, 1.5);
      else Disc(p, QPointF(25, 25), 4, look::kOk, look::kWindow, 1.5);
    }
  } else if (kind == "menuitem") {
    QRectF r(0, 0, pic.width, pic.height);
    if (arg == "pressed") {
      p.fillRect(r, Alpha(look::kAccent, 40));
      p.fillRect(QRectF(0, 0, 3, pic.height), look::kAccent);
    } else {
      p.fillRect(QRectF(10, pic.height - 1, pic.width - 20, 1), look::kRaised);
    }
  } else if (kind == "message") {
    DrawMessage(p, pic, arg, words);
  } else if (kind == "notice") {
    DrawNotice(p, pic, arg, words);
  } else if (kind == "login") {
    DrawLogin(p, pic, words);
  } else if (kind == "logo") {
    Brand(p, QRectF(8, 4, pic.width - 16, pic.height - 8), 48, look::kText, look::kMuted, true);
  } else if (kind == "headerlogo") {
    // The header bands are accent blue: the mark goes white on them, as the name does.
    Brand(p, QRectF(4, 6, pic.width - 8, pic.height - 12), 44, Qt::white, Alpha(Qt::white, 190), true, Qt::white);
  } else if (kind == "clock") {
    QRectF r(0, 0, pic.width, pic.height);
    RoundRect(p, r, 8, look::kSurface, look::kLine);
    p.fillRect(QRectF(8, pic.height - 3, pic.width - 16, 2), Alpha(look::kAccent, 150));
  } else if (kind == "strip") {
    p.fillRect(QRectF(0, 0, pic.width, pic.height), look::kSurface);
    p.fillRect(QRectF(0, 0, pic.width, 1), look::kLine);
    p.fillRect(QRectF(0, 0, 3, pic.height), look::kAccent);
  } else if (kind == "map") {
    DrawMap(p, pic);
  } else if (kind == "emapcam") {
    QRectF r(0, 0, pic.width, pic.height);
    Disc(p, r.center(), pic.width / 2.0 - 1.5, look::kAccentLo, Qt::white, 2);
    DrawGlyph(p, pic.icon, r, int(pic.width * 0.56), Qt::white);
  } else if (kind == "emapbtn") {
    QRectF r(0, 0, pic.width, pic.height);
    Disc(p, r.center(), pic.width / 2.0 - 0.5, look::kAccentLo);
    DrawGlyph(p, pic.icon, r, int(pic.width * 0.6), Qt::white);
  } else if (kind == "rowmark") {
    DrawRowMark(p, pic, arg.toInt(), look.value(2) == "bound");
  } else if (kind == "playhead") {
    DrawPlayhead(p, pic);
  } else if (kind == "track") {
    RoundRect(p, QRectF(0, 0, pic.width, pic.height), pic.width / 2.0, arg == "filled" ? look::kAccent : look::kLine);
  } else if (kind == "thumb") {
    QRectF r(0, 0, pic.width, pic.height);
    Disc(p, r.center(), pic.width / 2.0 - 1.5, Qt::white, look::kAccent, 3);
  } else if (kind == "tile") {
    QLinearGradient g(0, 0, 0, pic.height);
    g.setColorAt(0, look::kAccentHi);
    g.setColorAt(1, look::kAccentLo);
    p.fillRect(QRectF(0, 0, pic.width, pic.height), g);
    p.fillRect(QRectF(pic.width - 1, 0, 1, pic.height), Alpha(Qt::white, 40));
  } else if (kind == "band") {
    QLinearGradient g(0, 0, 0, pic.height);
    g.setColorAt(0, look::kRaised);
    g.setColorAt(1, look::kSurface);
    p.fillRect(QRectF(0, 0, pic.width, pic.height), g);
    p.fillRect(QRectF(0, pic.height - 2, pic.width, 2), look::kAccent);
  } else {
    Fail(QStringLiteral("picture %1: unknown look %2").arg(pic.id).arg(pic.look));
  }
  p.end();
  *out = c.img;
}

QString WordsOf(const Picture& pic, const std::vector<catalogue::Entry>& texts, int language) {
  if (pic.words.isEmpty()) return {};
  const QString module = pic.words.section(':', 0, 0);
  const uint32_t id = pic.words.section(':', 1).toUInt();
  for (const auto& e : texts)
    if (QString::fromStdString(e.module) == module && e.id == id) return QString::fromStdString(e.text[language]);
  Fail(QStringLiteral("picture %1: words %2 are not in the catalogue").arg(pic.id).arg(pic.words));
}

void Save(const QImage& img, const QString& path, const QString& type) {
  QDir().mkpath(QFileInfo(path).path());
  const QByteArray format = type == "jpg" ? "JPG" : "PNG";
  QImage out = type == "jpg" ? img.convertToFormat(QImage::Format_RGB32) : img.convertToFormat(QImage::Format_ARGB32);
  if (!out.save(path, format.constData(), type == "jpg" ? 88 : -1)) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser cli;
  cli.addOptions({{"table", "picture table", "file"},
                  {"strings", "text catalogue", "file"},
                  {"icons", "folder of our own SVG icons", "dir"},
                  {"theme", "folder of the Adwaita theme's scalable icons", "dir"},
                  {"out", "output folder", "dir"},
                  {"only", "draw only these ids (comma separated)", "ids"}});
  cli.process(app);
  g_src.icons = cli.value("icons");
  g_src.theme = cli.value("theme");
  const QString out = cli.value("out");
  try {
    std::vector<Picture> pictures;
    QString why;
    if (!picgen::LoadTable(cli.value("table"), &pictures, &why)) Fail(why);
    std::vector<catalogue::Entry> texts;
    std::string cwhy;
    if (!catalogue::Load(cli.value("strings").toStdString(), &texts, &cwhy)) Fail(QString::fromStdString(cwhy));
    QSet<UINT> only;
    for (const QString& s : cli.value("only").split(',', Qt::SkipEmptyParts)) only.insert(s.toUInt());

    QStringList files;
    for (const auto& pic : pictures) {
      if (!only.isEmpty() && !only.contains(pic.id)) continue;
      const int languages = pic.words.isEmpty() ? 1 : 3;
      for (int l = 0; l < languages; ++l) {
        QImage img;
        Draw(pic, WordsOf(pic, texts, l), &img);
        QString rel = l == 0 ? QStringLiteral("%1/%2.%1").arg(pic.type).arg(pic.id)
                             : QStringLiteral("%1/%2/%3.%1").arg(pic.type, catalogue::kLanguageCodes[l]).arg(pic.id);
        Save(img, out + "/" + rel, pic.type);
        files << rel;
      }
    }
    // The resource list, written only when it changed.
    QString qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& f : files) qrc += "  <file>" + f + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    QFile list(out + "/pictures.qrc");
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(qrc.toUtf8()) < 0)
      Fail("cannot write " + list.fileName());
    std::printf("trelo-picgen: %d pictures, %d files\n", int(pictures.size()), int(files.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trelo-picgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
