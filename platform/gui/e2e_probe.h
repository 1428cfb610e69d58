// The test probe: where a named control is on the screen, for the whole-program scenarios
// (tests/e2e), so that they click a control by its name with real X input instead of at a
// screen point a restyle moves.
//
//   auto probe = gui::E2eProbe::FromEnvironment();   // in main, after the QApplication
//
// Off unless TRELO_E2E_PROBE names a socket path: then nothing else of the probe runs, no
// socket is made and no widget is looked at. When set, a Unix-domain socket at that path
// (mode 0600) is served on the GUI thread by Qt's event loop, never blocking it. The folder
// holding the socket must belong to this user and be writable by nobody else; otherwise the
// probe refuses to start (a warning in the trace) and the program runs on without it. A
// socket left at the path by an earlier run is replaced; any other kind of file is left alone
// and the probe does not start.
//
// Requests are one line each (at most 1024 bytes, UTF-8, "\n" ended); each gets one line back.
//   where NAME        "ok X Y W H": the screen rectangle of the first visible control named NAME;
//                     "error missing NAME", "error hidden NAME" (none of those found is visible),
//                     "error disabled NAME" (the first visible one takes no input).
//   item VIEW TEXT    "ok X Y W H": the screen rectangle of the row of the item view VIEW (found as
//                     by `where`) whose text (any column, trees searched whole) is TEXT exactly,
//                     else the first row whose text holds TEXT;
//                     "error no-row VIEW TEXT", "error hidden VIEW TEXT" (its row is collapsed or
//                     scrolled out of view), "error not-a-view VIEW", or `where`'s errors for VIEW.
//   text NAME         "ok TEXT": what the control found as by `where` shows (an edit's or label's
//                     text, a combo box's current entry, a button's text; line breaks as spaces);
//                     "error no-text NAME" for a control without text, or `where`'s errors.
//   window NAME       "ok WINDOW": the native window id (X's, as xdotool takes it) of the window
//                     holding the first visible control named NAME, enabled or not; "error missing
//                     NAME", "error hidden NAME".
//   box TEXT          "ok WINDOW": the native window id of the first visible window (searched in
//                     the order below) with a visible label whose words (line breaks as spaces)
//                     hold TEXT; "error no-box TEXT". Finds a message box by what it says where
//                     its title is the program's name, as every box's is.
//   list              "ok NAME<TAB>NAME...": the names of the visible named controls.
//   outside           "ok" when every visible control (a button, an edit, a box, a label with
//                     words, a part a window draws) of every visible window lies within its
//                     window; else "error outside " and, for each one cut by its window's edge,
//                     "NAME X Y W H in TITLE", tab-separated (rows of a scrolled view are left out).
//                     A part that draws less than its rect (a margin kept for its hover line) says
//                     so with "drawn" beside "rect"; only what it draws counts.
//   idle              "ok", once the GUI thread has handled the input the X server had sent the
//                     program when the request came (a scenario's click that xdotool made before
//                     asking has reached its widget, and what the widget does at once is done; a
//                     modal dialog it opens is open); without X, once the events posted before
//                     the request are handled. Later requests of the connection wait for it.
//   anything else     "error unknown-request".
// A NAME is a widget's objectName or accessible name (its accessibleName, else a button's text
// without its "&"), a menu's entry (its action's objectName or text), or a part a window draws
// itself (below).
// "A/B" is B inside a widget or window named A (A may also be a window's title). Windows are
// searched the active modal dialog first, then the active window, then the others.
//
// Windows that draw controls without widgets of their own (title buttons, tool panels, side
// menus) list them through a child QObject named "e2eParts" with the invokable method
// `QVariantList parts()`; each element a QVariantMap: "name" (QString), "accessibleName"
// (QString, may be empty), "rect" (QRect in the window's coordinates), "visible" and "enabled"
// (bool). Such a child is made only when the probe is asked for (ProbeRequested).
//
// The probe only reads: it never clicks, focuses, scrolls or changes anything; the scenarios'
// clicks stay real input through the X server. Contract: construct, use and destroy on the GUI
// thread with the QApplication alive.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace gui {

inline constexpr const char* kE2eProbeVariable = "TRELO_E2E_PROBE";
inline constexpr const char* kE2ePartsName = "e2eParts";

// Whether the probe is asked for (the variable is set and not empty). Inline: windows that
// list their parts ask it without linking the probe.
inline bool ProbeRequested() { return !qEnvironmentVariableIsEmpty(kE2eProbeVariable); }

class E2eProbe : public QObject {
 public:
  // The probe at the path TRELO_E2E_PROBE names, listening; null when the variable is unset or
  // the socket cannot be made safely.
  static std::unique_ptr<E2eProbe> FromEnvironment();
  // The probe at a socket path (the same checks).
  static std::unique_ptr<E2eProbe> Listen(const QString& path, QString* why);
  ~E2eProbe() override;

  // One request's answer (without the line end), over the application's windows now.
  static QString Answer(const QString& request);
  // Runs `done` on the GUI thread once it has handled the input the X server had sent the
  // program by now (the `idle` request).
  void WhenIdle(std::function<void()> done);

 private:
  class InputMarks;
  E2eProbe();
  void Serve(QLocalSocket* socket);
  void ReadRequests(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  QString path_;
  std::unique_ptr<InputMarks> marks_;  // null without X
};

}  // namespace gui
