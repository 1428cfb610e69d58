// What the system, general and settings-file pages of the configuration window use of the
// program: the settings in use and their rows, the web-server port, the folders, the restart,
// hardware decoding, the update checks and the settings backup. The program's implementation
// is made in config/ProgramPages.cpp over the component's narrow interfaces; a test gives its
// own, usually a SettingsObjectHost over a settings database of its own.
//
//   SystemSettingsModel model(&host);
//   if (host.StoreInt(&CDbSqlite_SysEnv::autoUpgrade, 0, u"AutoUpgrade")) host.AutoUpgradeChanged(false);
//
// Contract.
// - Thread: the GUI thread, for every operation (the settings object is the GUI thread's).
// - Waits: StoreInt and StoreText write one row through the shared database connection (its
//   lock; well under a second on a local disk). SetWebServerPort starts the listener on the
//   new port before the old one stops (well under a second) and, when that fails, shows a
//   modal message box over `owner` and returns once the operator closed it. The folder
//   setters make the folder and write its row; a new recording folder restarts the program
//   (after 3 s, through the launcher). ProbeHardwareDecoding opens and closes a decoder
//   (milliseconds). Restart, AutoUpgradeChanged and CheckForUpdates return at once: their work
//   runs later or on the program's own threads.
// - Locks: the shared connection's lock in each table call; nothing held across calls.
// - Errors: a store answers false when the row was not written, the member then keeps its
//   value; SetWebServerPort answers 1 (the listener runs on that port already), 0 (it runs
//   there now, stored) or the start's failure (listener and setting keep the old port).
#pragma once
#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/com/com.h"

class CDbSqlite_SysEnv;
struct SettingsRestoreKeeper;

class ISystemSettingsHost {
 public:
  virtual ~ISystemSettingsHost() = default;

  // The settings in use (the settings object: its members are the values the program uses);
  // null without a settings database, when the pages show and store nothing.
  virtual const CDbSqlite_SysEnv* Stored() const = 0;
  // Writes the row `name` (made when it is missing) and then the settings object's `member`.
  virtual bool StoreInt(int32_t CDbSqlite_SysEnv::*member, int32_t value, const char16_t* name) = 0;
  virtual bool StoreText(std::u16string CDbSqlite_SysEnv::*member, const std::u16string& value,
                         const char16_t* name) = 0;

  // The program's version text.
  virtual std::u16string Version() const = 0;
  virtual HRESULT SetWebServerPort(int32_t port, QWidget* owner) = 0;
  // The host window's title from the stored system name.
  virtual void RefreshTitle() = 0;
  // Through the launcher after 3000 ms; keepOperator: the operator is logged in again at once.
  virtual void Restart(bool keepOperator) = 0;
  // 1 when hardware decoding can work on this computer.
  virtual int32_t ProbeHardwareDecoding() = 0;
  virtual HRESULT SetStorageFolder(const std::u16string& folder) = 0;
  virtual HRESULT SetExportFolder(const std::u16string& folder) = 0;
  virtual HRESULT SetSnapshotFolder(const std::u16string& folder) = 0;
  virtual void AutoUpgradeChanged(bool on) = 0;
  // The answer is told by the update dialogs.
  virtual void CheckForUpdates() = 0;
  // Where the settings backup and restore read and write; null: no backup.
  virtual const SettingsRestoreKeeper* Backup() const = 0;
  // The settings database's path.
  virtual std::string Database() const = 0;
};

// The settings part of the contract over one settings object; the program's host and the
// tests' derive from it and add the rest.
class SettingsObjectHost : public ISystemSettingsHost {
 public:
  explicit SettingsObjectHost(CDbSqlite_SysEnv* settings) : settings_(settings) {}
  const CDbSqlite_SysEnv* Stored() const override { return settings_; }
  bool StoreInt(int32_t CDbSqlite_SysEnv::*member, int32_t value, const char16_t* name) override;
  bool StoreText(std::u16string CDbSqlite_SysEnv::*member, const std::u16string& value, const char16_t* name) override;

 private:
  CDbSqlite_SysEnv* settings_;
};
