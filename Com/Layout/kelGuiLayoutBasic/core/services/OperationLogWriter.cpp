#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"

#include <ctime>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace {


QString LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                           tm.tm_min, tm.tm_sec);
}

template <size_t N>
void Put(char16_t (&field)[N], const QString& value) {
  text::CopyToField(field, value.toStdU16String());
}

}  // namespace

QString OperationLogWriter::CurrentUser() const {
  if (!owner_.shell) return QString();
  const UserRecord& u = owner_.shell->CurrentUser();
  return QString::fromStdU16String(std::u16string(u.sName, text::U16Length(u.sName, 128)));
}

HRESULT OperationLogWriter::Write(int32_t type, const QString& event, const QString& user, bool automatic,
                                  int32_t channel, const QString& source, std::function<void()> written) {
  LogRecord r;
  Put(r.sTime, LocalTimeText());
  r.iTypeID = type;
  Put(r.sEvent, event);
  r.iChl = channel;
  QString app = owner_.settings ? QString::fromStdU16String(owner_.settings->SysEnv().systemName) : QString();
  if (automatic) app += QLatin1Char('*');
  Put(r.sApp, app);
  Put(r.sIp, source);
  Put(r.sUser, user);
  if (!writer_) {
    const bool ok = CDbSqlite_Log().Insert(r) > 0;
    if (written) written();
    return ok ? S_OK : E_FAIL;
  }
  writer_->Post([r, written = std::move(written)] {
    if (CDbSqlite_Log().Insert(r) <= 0)
      TRELO_TRACE(trace::kWarn, "operation-log entry of type %d not written", int(r.iTypeID));
    if (written) written();
  });
  return S_OK;
}

HRESULT OperationLogWriter::LogUserLogin(const QString& user, bool automatic) {
  return Write(kTypeLogin, FormatLogText(txt::kLogUserLogin), user, automatic);
}

HRESULT OperationLogWriter::LogLoginFailed(const QString& user) {
  return Write(kTypeLogin, FormatLogText(txt::kLoginFailed), user, false);
}

HRESULT OperationLogWriter::LogUserLogout(const QString& user) {
  return Write(kTypeLogin, FormatLogText(txt::kLogUserLogout), user, false);
}

HRESULT OperationLogWriter::LogProgramStartStop(int number, bool start) {
  return Write(kTypeRecording, FormatLogText(start ? txt::kLogTurnOn : txt::kLogTurnOff), QString(), false, number);
}

HRESULT OperationLogWriter::LogCameraEvent(const __kasXMsg_CameraEventEx& event) {
  int id = 0;
  if (event.md == 1)
    id = 10026;
  else if (event.ad == 1)
    id = 10027;
  else if (event.td == 1)
    id = 10028;
  else if (event.di == 1)
    id = 10029;
  if (id == 0) return E_FAIL;
  const QString source = QString::fromStdU16String(
      std::u16string(event.requestText, text::U16Length(event.requestText, std::size(event.requestText))));
  return Write(kTypeEvent, FormatLogText(id), QString(), false, event.channel, source);
}

HRESULT OperationLogWriter::LogAccountAdded(const QString& name) {
  return Write(kTypeSystem, FormatLogText(txt::kLogAccountAdded, name), CurrentUser(), false);
}

HRESULT OperationLogWriter::LogAccountChanged(const QString& name) {
  return Write(kTypeSystem, FormatLogText(txt::kLogAccountModified, name), CurrentUser(), false);
}

HRESULT OperationLogWriter::LogAccountDeleted(const QString& name) {
  return Write(kTypeSystem, FormatLogText(txt::kLogAccountDeleted, name), CurrentUser(), false);
}

HRESULT OperationLogWriter::LogRecordingFolderMove(const QString& folder) {
  return Write(kTypeSystem, FormatLogText(txt::kLogRecordFolder, folder), CurrentUser(), false);
}

QString OperationLogWriter::SizeText(int64_t bytes) {
  const int64_t kib = bytes / 1024;
  const int64_t mib = kib >> 10;
  const int64_t gib = mib >> 10;
  const int64_t rest = mib - gib * 1024;
  if (gib != 0) return QString::asprintf("%d.%03d", static_cast<int>(gib), static_cast<int>(rest));
  return QString::asprintf("0.%03d", static_cast<int>(rest));
}

HRESULT OperationLogWriter::LogStorageInitialSize(uint64_t recorded, uint64_t free_bytes, uint64_t maximum) {
  // Only the figures are stored; the words come from the table in the language the log is read in.
  const QString figures = SizeText(static_cast<int64_t>(recorded)) + QLatin1Char(',') +
                          SizeText(static_cast<int64_t>(free_bytes)) + QLatin1Char(',') +
                          SizeText(static_cast<int64_t>(maximum));
  return Write(kTypeSystem, FormatLogText(txt::kLogStorageSizes, figures), QString(), false);
}

HRESULT OperationLogWriter::LogWebServerPort(int port) {
  return Write(kTypeSystem, FormatLogText(txt::kLogWebServerPort, static_cast<int64_t>(port)), CurrentUser(), false);
}

HRESULT OperationLogWriter::LogMaxRecordSize(int gigabytes) {
  return Write(kTypeSystem, FormatLogText(txt::kLogMaxRecordSize, static_cast<int64_t>(gigabytes)), CurrentUser(),
               false);
}

HRESULT OperationLogWriter::LogOverwriteThreshold(int percent) {
  return Write(kTypeSystem, FormatLogText(txt::kLogOverwriteAt, static_cast<int64_t>(percent)), CurrentUser(), false);
}

HRESULT OperationLogWriter::LogStorageCleanupStarted(uint64_t bytes) {
  return Write(kTypeSystem, FormatLogText(txt::kLogSweeperActive, SizeText(static_cast<int64_t>(bytes))), QString(),
               false);
}

HRESULT OperationLogWriter::LogStorageCleanupPaused() {
  return Write(kTypeSystem, FormatLogText(txt::kLogSweeperSuspended), QString(), false);
}

HRESULT OperationLogWriter::LogMessage(int type_id, int string_id) {
  layout::IDevices* devices = owner_.devices;
  layout::IShell* shell = owner_.shell;
  auto notice = [devices, type_id] {
    if (devices) devices->ExecDeviceDataCommand(nullptr, kDevLogWritten, static_cast<uint64_t>(type_id), 0, 0, 0);
  };
  if (!writer_) return Write(type_id, FormatLogText(string_id), CurrentUser(), false, 0, QStringLiteral("@5150"), notice);
  return Write(type_id, FormatLogText(string_id), CurrentUser(), false, 0, QStringLiteral("@5150"),
               [shell, notice] {
                 if (shell) shell->RunOnGuiThread(notice);
               });
}

void OperationLogWriter::FlushWrites() {
  if (writer_) writer_->Flush();
}
