// The host's main window: a frameless full-screen dialog whose child 1003 is the
// parent of everything the components show.
#pragma once
#include <QDialog>
#include <QString>
#include <deque>
#include <string>

#include "platform/com/com.h"
#include "common/spine/IkaFilter.h"

class QWidget;

namespace host {

struct HostedComponent {
  ComPtr<IkaFilter> filter;
  ComPtr<IkaFilterMgr> manager;
};

class HostDialog : public QDialog {
  Q_OBJECT
 public:
  // program: the absolute path of the running program; project: the project file.
  HostDialog(QString program, QString project_file);
  ~HostDialog() override;

  // Creates the container and loads the project; false (after telling the user)
  // when the program cannot go on. Runs once.
  bool StartContainer();
  // The window value handed to the container (the child's handle, 64 bits).
  int64_t HostValue() const { return host_value_; }
  // Shown over the whole screen at once: without a window manager nobody else sizes it, and a
  // resize later (once the start is under way) costs the GUI thread a display-server round trip
  // then.
  void ShowOnWholeScreen();
  // Another instance asked for our window.
  void BringToFront();
  // What closing the window does: the components unload (the layout component ends the
  // process in answer), else the event loop ends with the exit code. Once.
  void EndInOrder();
  int exitCode() const { return exit_code_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override {}  // Escape never ends the dialog
  void accept() override {}  // nor does Enter

 private:
  bool CreateContainer(const GUID& clsid, const std::u16string& working_path);
  void Fail(uint32_t string_id);
  // The window and its child over the whole screen (unchanged when they are already).
  void FillScreen();

  QString program_;
  QString project_file_;
  QWidget* child_ = nullptr;
  HWND child_handle_ = nullptr;
  int64_t host_value_ = 0;
  std::deque<HostedComponent> hosted_;
  ComPtr<IkaFilterMgr> container_;
  bool started_ = false;
  int exit_code_ = 0;
  bool ending_ = false;
};

// The working folder: TRELO_HOME when set, else <XDG data home>/<company>/<project>,
// created when missing. Empty when no folder can be had.
std::string MakeWorkingPath(const std::string& company, const std::string& project);

}  // namespace host
