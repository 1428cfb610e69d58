// What the core asks of the configuration pages and windows (the system configuration
// subsystem): the page behaviour every multi-page window switches, and the services the core's
// windows call. The layout component implements the service interfaces; the core only calls them.
//
//   class CpConfigLog : public QWidget, public __iWindowBehavior {
//     HRESULT Show(int mode, intptr_t arg) override;   // 0 hide, 5 show, 10 another page is shown
//     int PageId() const override { return 312; }
//     bool NotifyOnSwitch() const override { return false; }
//   };
//   QString text = FormatLogText(txt::kLogWebServerPort, 8080);  // "@10031,#8080"
#pragma once
#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/com/com.h"

// Show modes of a page.
inline constexpr int kPageHide = 0;
inline constexpr int kPageShow = 5;
inline constexpr int kPageOtherShown = 10;

struct __iWindowBehavior {
  virtual ~__iWindowBehavior() = default;
  // 0 hides the page (moved to (-2000, -2000), 1 x 1, hidden: HidePage), 5 shows it, 10 tells it
  // that another page is being shown (each page decides).
  virtual HRESULT Show(int mode, intptr_t argument) = 0;
  virtual int PageId() const = 0;
  // Whether the page hears mode 10 when another page is shown.
  virtual bool NotifyOnSwitch() const = 0;
};

// What mode 0 does to a page's window, for every page base.
void HidePage(QWidget* page);

// Operation-log event texts refer to the string table: "@<id>", "@<id>,#<number>" or
// "@<id>,<text>", so the log view shows them in the language of the day it is read.
QString FormatLogText(int string_id);
QString FormatLogText(int string_id, int64_t number);
QString FormatLogText(int string_id, const QString& text);

// The operation log, as the core's windows write it (one row of table Log each).
struct IOperationLog {
  virtual ~IOperationLog() = default;
  virtual HRESULT LogUserLogin(const QString& user, bool automatic) = 0;
  virtual HRESULT LogUserLogout(const QString& user) = 0;
  virtual HRESULT LogProgramStartStop(int number, bool start) = 0;
  virtual HRESULT LogRecordingFolderMove(const QString& folder) = 0;
  virtual HRESULT LogStorageInitialSize(uint64_t recorded, uint64_t free_bytes, uint64_t maximum) = 0;
  virtual HRESULT LogWebServerPort(int port) = 0;
  virtual HRESULT LogStorageCleanupStarted(uint64_t bytes) = 0;
  virtual HRESULT LogStorageCleanupPaused() = 0;
  virtual HRESULT LogMessage(int type_id, int string_id) = 0;
};

// The account page's list, for the account editor's check of a new name.
struct IAccountList {
  virtual ~IAccountList() = default;
  // Whether another account (not the one at `index`) already has the name.
  virtual bool IsUserNameUsed(const QString& name, int index) const = 0;
};

// The configuration window, as the main window drives it.
struct IConfigWindow {
  virtual ~IConfigWindow() = default;
  virtual bool Initialize(QWidget* parent) = 0;
  // Shows (show != 0) or hides the window; a page id other than 0 selects that page.
  virtual void ShowConfig(int show, int page, int tool_button) = 0;
};
