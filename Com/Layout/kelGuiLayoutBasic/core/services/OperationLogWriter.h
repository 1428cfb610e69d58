// The operation log, the system's audit trail: logins and logouts, recording turned on
// and off, camera events and changes of the system settings, one row of table Log each.
// An entry keeps no display text: its event is a reference to the string table ("@id",
// "@id,#number" or "@id,text"), so the log view shows it in the language of the day it
// is read.
//
//   OperationLogWriter log(services, &writes);
//   log.LogUserLogin(u"admin", false);
//   log.LogWebServerPort(8888);      // "@10031,#8888", the current user
//
// Texts longer than their field are cut at the field, never inside a character.
//
// Contract. Any operation on the thread that owns the writer object (the GUI thread for
// CBase's); the entry's time, user and system name are taken at the call. Made with a writer
// (CBase's), the row is inserted on the writer's thread in the order of the calls and the
// operation answers 0 at once: the GUI thread never waits on the database's fdatasync (the
// insert takes the shared connection's own lock, on the writer's thread). A row that could not
// be written is traced there (warning level); nobody retries. Readers of the log flush the
// writer first, off the GUI thread (the log view's workers). Made without a writer, the row is
// written at once and the operation answers 0 when it was, else E_FAIL.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/base/ILog.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ConfigServices.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "common/evtclient/CameraEvent.h"

namespace layout {
class SerialWriter;
}

class OperationLogWriter : public layout::ILog {
 public:
  static constexpr int32_t kTypeLogin = 1000;
  static constexpr int32_t kTypeRecording = 2000;
  static constexpr int32_t kTypeEvent = 3000;
  static constexpr int32_t kTypeSystem = CDbSqlite_Log::kTypeSystem;

  // The owner's shell names the current operator and queues the written notice, its settings
  // the system name, its devices hear the notice; each may be null (a dialog alone): entries
  // then name no system and no current user, and no notice goes out.
  explicit OperationLogWriter(const layout::Services& owner, layout::SerialWriter* writer = nullptr)
      : owner_(owner), writer_(writer) {}

  HRESULT LogUserLogin(const QString& user, bool automatic) override;
  HRESULT LogUserLogout(const QString& user) override;
  // A wrong password (or an unknown name): the name as typed and the time; the password never.
  HRESULT LogLoginFailed(const QString& user) override;
  // Recording turned on (start) or off for a channel.
  HRESULT LogProgramStartStop(int number, bool start) override;
  HRESULT LogRecordingTurnOnOff(int channel, bool on) { return LogProgramStartStop(channel, on); }
  HRESULT LogCameraEvent(const __kasXMsg_CameraEventEx& event) override;
  HRESULT LogAccountAdded(const QString& name) override;
  HRESULT LogAccountChanged(const QString& name) override;
  HRESULT LogAccountDeleted(const QString& name) override;
  HRESULT LogRecordingFolderMove(const QString& folder) override;
  HRESULT LogStorageInitialSize(uint64_t recorded, uint64_t free_bytes, uint64_t maximum) override;
  HRESULT LogWebServerPort(int port) override;
  HRESULT LogMaxRecordSize(int gigabytes) override;
  HRESULT LogOverwriteThreshold(int percent) override;
  HRESULT LogStorageCleanupStarted(uint64_t bytes) override;
  HRESULT LogStorageCleanupPaused() override;
  // Also tells the device-data listeners (command 15 with the type), so the log view
  // shows the entry at once: once the row is written (with a writer, from the GUI thread by
  // the shell's RunOnGuiThread); the notice goes out even when the row was not written.
  HRESULT LogMessage(int type_id, int string_id) override;

  // Waits until the writer wrote every row handed over (none: at once).
  void FlushWrites() override;

  // "%d.%03d" of whole gibibytes and the mebibytes beyond them ("1.512" for 1.5 GiB).
  static QString SizeText(int64_t bytes);

 private:
  HRESULT Write(int32_t type, const QString& event, const QString& user, bool automatic, int32_t channel = 0,
                const QString& source = QStringLiteral("@5150"), std::function<void()> written = {});
  QString CurrentUser() const;

  layout::Services owner_;
  layout::SerialWriter* writer_;
};
