// Modal message boxes and dialogs go through one service that tests can answer, so a
// headless test never hangs on a modal loop.
//
//   int r = gui::ShowMessageBox(parent, tr("Delete the camera?"), caption, MB_YESNO | MB_ICONQUESTION);
//   if (r == IDYES) ...
//   int d = gui::ExecDialog(&dialog);           // instead of dialog.exec()
//
// Tests:
//   gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) { seen.push_back(q); return IDYES; });
//   gui::ScopedDialogAnswerer dlg([](QDialog* d) -> int { fill(d); return QDialog::Accepted; });
// Without an answerer under the offscreen platform, a message box answers its default button
// and a dialog is rejected, each with a trace line; on a real screen they are shown modally.
#pragma once
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "platform/com/wintypes.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace gui {

struct MessageBoxRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;
  UINT flags = MB_OK;
};

// The buttons of a flags value, in order, and the default one.
std::vector<int> MessageBoxButtons(UINT flags);
int MessageBoxDefault(UINT flags);

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT flags);
// The box ShowMessageBox shows on a screen (its text plain, whatever it holds), and which
// answer each of its buttons gives.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request, std::map<QAbstractButton*, int>* ids);
int ExecDialog(QDialog* dialog);

using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
using DialogAnswerer = std::function<int(QDialog*)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);  // empty: none
void SetDialogAnswerer(DialogAnswerer answerer);

class ScopedMessageBoxAnswerer {
 public:
  explicit ScopedMessageBoxAnswerer(MessageBoxAnswerer a) { SetMessageBoxAnswerer(std::move(a)); }
  ~ScopedMessageBoxAnswerer() { SetMessageBoxAnswerer(nullptr); }
};
class ScopedDialogAnswerer {
 public:
  explicit ScopedDialogAnswerer(DialogAnswerer a) { SetDialogAnswerer(std::move(a)); }
  ~ScopedDialogAnswerer() { SetDialogAnswerer(nullptr); }
};

}  // namespace gui

// Win32 shape; the HWND may name a GUI object window (window.h) whose object is a QWidget.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
