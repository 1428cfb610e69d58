// A dialog's message strip: a text along the bottom of a dialog that blinks for a few
// seconds and then disappears, on the strip's background with an accent edge; nothing is
// drawn while it has no text. Pages show short notices there instead of message boxes.
//
//   auto* strip = new CMsger(0xC0C0C0, 0x808080, 0x000000);   // background, shadow, text
//   strip->Attach(placeholder);     // takes the place of a static control of the dialog (210)
//   strip->ShowStringId(txt::kForbiddenCharacters, 0, 30);  // 30 ticks of 300 ms: 9 s
//   strip->ShowControlText(txt::kFieldEmpty, nameLabel, 30); // "%s" of the text filled with the field's text
//
// The text is kept to 259 characters. While it counts down it alternates every 300 ms
// between the text colour over a shadow and grey.
#pragma once
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/wintypes.h"

class QPainter;

// Fills the inside of the rectangle (one pixel in from each edge) row by row with a
// vertical gradient through the colour stops (COLORREF), top to bottom; rows left
// over by the integer division get the last stop. Fewer than two stops: nothing.
// With gamma, each interpolated channel is raised to the exponent on a 0-1 scale.
void FillVerticalGradient(QPainter* painter, const RECT& rect, const COLORREF* stops, int count, bool gamma,
                          double exponent);
// The dialogs' stops: 0xFFA751, 0xFFE6AA, 0xFFA751.
inline constexpr COLORREF kDialogGradient[3] = {0xFFA751, 0xFFE6AA, 0xFFA751};

// A text of the catalogue with its arguments in place of "%s" and "%d" (in order;
// "%%" is a percent sign). Nothing else of the text is read as a format.
std::u16string FormatCatalogueText(std::u16string_view format, std::initializer_list<std::u16string> arguments);
std::u16string FormatCatalogueText(std::u16string_view format, const std::vector<std::u16string>& arguments);

class CMsger : public QWidget {
 public:
  static constexpr UINT kTimerId = 1002;
  static constexpr int kTickMs = 300;
  static constexpr size_t kMaxText = 259;

  CMsger(COLORREF background, COLORREF shadow, COLORREF text, QWidget* parent = nullptr);
  ~CMsger() override;

  // Takes the place and size of a static control and hides it.
  void Attach(QWidget* placeholder);

  void ShowText(const std::u16string& text, int32_t ignored, int32_t ticks);
  void ShowStringId(uint32_t stringId, int32_t ignored, int32_t ticks);
  void ShowFormattedStringId(uint32_t stringId, const std::u16string& text, int32_t ignored, int32_t ticks);
  void ShowFormattedStringId3(uint32_t stringId, const std::u16string& text, int32_t a, int32_t b, int32_t ticks);
  // The strip's height for `lines` lines of text; a strip that tall wraps a long text.
  int HeightForLines(int lines) const;
  // The control's text filled into the string; nothing when the control shows no text.
  void ShowControlText(uint32_t stringId, QWidget* control, int32_t ticks);
  void ShowControlTextEx(uint32_t stringId, QWidget* control, int32_t a, int32_t b, int32_t ticks);

  const std::u16string& Text() const { return text_; }
  int32_t Countdown() const { return countdown_; }
  bool Counting() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Tick();
  static std::u16string ControlText(QWidget* control);

  std::u16string text_;
  RECT client_{}, outer_{}, textArea_{}, shadowArea_{};
  QTimer timer_;
  int32_t countdown_ = 0;
  COLORREF background_, shadow_, textColour_;
  QFont font_;
};
