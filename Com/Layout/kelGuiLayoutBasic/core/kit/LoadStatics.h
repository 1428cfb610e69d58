// Values the layout component sets up once when it is loaded: its two registered window
// messages, the character sets its dialogs check typed text against, and a few constants.
//
//   PostMessageW(hwnd, WM_POST_SELECT, index, 0);
//   if (!CheckForbiddenChars(this, name, kForbiddenChars4)) return;   // message box, as the dialogs do
//   if (!IsPasswordText(password)) ShowMessageBoxId(txt::kUnknownFormat, this);  // "Unknown data format."
//
// Sets 1 to 4 are characters a field must not hold; set 5 is every character a password may
// hold. The order of the characters is part of the data: the message names the first character
// of the set, in set order, that the text holds.
#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <string_view>

#include "platform/gui/color.h"

extern const UINT WM_POST_SELECT;
extern const UINT WM_SCREEN_CHANGED;

// Camera dialog, one text field (no "_" or "-").
inline constexpr std::u16string_view kForbiddenChars1 = u"~`!@#$%^&*()+={}|[]\\':;<>?,./\"";
// Camera dialog, one text field (no ".").
inline constexpr std::u16string_view kForbiddenChars2 = u"~`!@#$%^&*()_+-={}|[]\\':;<>?,/\"";
// Camera dialog, two text fields.
inline constexpr std::u16string_view kForbiddenChars3 = u"`#&_[]\\':/\"";
// Camera group dialog, user-account dialog (name and passwords), system configuration page.
inline constexpr std::u16string_view kForbiddenChars4 = u"~`!@#$%^&*()_+-={}|[]\\':;<>?,./\"";
// The only characters a password may hold.
inline constexpr std::u16string_view kPasswordChars =
    u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ~`!@#$%^&*()-_=+[{]}\\|;:',<.>?";

// The first character of `set`, in set order, that `text` holds, else its first direction
// control (U+202E and its kin, which no entry takes); 0 when none.
char16_t FirstForbiddenChar(const QString& text, std::u16string_view set);
// String 13004 followed by the character (one that shows nothing, a direction control or
// U+200B, as "U+202E").
QString ForbiddenCharText(char16_t c);
// True when the text holds none of the set; otherwise a message box (ForbiddenCharText,
// caption "Trelo") and false.
bool CheckForbiddenChars(QWidget* owner, const QString& text, std::u16string_view set);
// True when every character of the text is one of kPasswordChars.
bool IsPasswordText(const QString& text);

// The natural logarithm of 2 (the time bar's scale).
inline constexpr double kLn2 = 0.69314718055994530942;
// The e-map camera view cone: fill and edge (ARGB).
inline constexpr gui::ARGB kViewConeFill = 0x80968EF1;
inline constexpr gui::ARGB kViewConeEdge = 0x80DB4268;
// The product name, captions of message boxes.
inline constexpr const char* kProductCaption = "Trelo";
// The string-table module of the layout component's texts.
inline constexpr const char* kLayoutModule = "kelGuiLayoutBasic";
