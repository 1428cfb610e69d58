// Modal message boxes go through this service so that headless runs never hang:
// a test installs an answerer, and a process started with TRELO_MSGBOX_ANSWER=<id>
// answers every box with that id without showing it (TRELO_MSGBOX_LOG=<file>
// appends "caption|text" lines there, for the test that started it).
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace gui {

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using MessageBoxAnswerer = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
// Null restores the real dialog.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Shows the box modally (GUI thread only) and answers IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);

}  // namespace gui
