#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvertMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace DbConvert {

using helpers::InFolder;
using helpers::IsPresentFile;

CDbConvertMgr::CDbConvertMgr(std::function<void()> restart) : restart_(std::move(restart)) {}

CDbConvertMgr::~CDbConvertMgr() {
  listener_.reset();
  watch_.reset();
}

HRESULT CDbConvertMgr::Start(const std::string& programFolder, bool keepFields, int niceValue) {
  action_ = Action::None;
  struct stat st;
  if (programFolder.empty() || stat(programFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 87;
  keepFields_ = keepFields;
  nice_ = niceValue;
  programFolder_ = programFolder;
  systemDbPath_ = storage::SystemDatabasePath();
  converterPath_ = helpers::ProgramPath(programFolder, helpers::kConverterProgram);

  // A converter started by an earlier start of the client is still at work.
  if (ipc::Exists(helpers::kConvertListenerEndpoint)) {
    action_ = Action::AlreadyRunning;
    return 0;
  }
  if (HRESULT hr = PrepareConverterCommand(systemDbPath_)) return hr;
  if (recordingFolder_.empty()) return 0;  // the storage-folder check sets one and restarts

  if (IsPresentFile(convertedPath_)) {
    HRESULT hr = UpgradeMaster2();
    if (hr == 0) {
      action_ = Action::Merged;
      if (::unlink(convertedPath_.c_str()) != 0)
        TRELO_TRACE(trace::kError, "merged, but %s stays", convertedPath_.c_str());
    } else {
      action_ = Action::MergeFailed;  // kept for the next start
      TRELO_TRACE(trace::kError, "merging %s into %s failed", convertedPath_.c_str(), indexPath_.c_str());
    }
    return hr;
  }
  if (helpers::ConversionPending(recordingFolder_)) {
    HRESULT hr = LaunchConverter();
    action_ = hr == 0 ? Action::Launched : Action::LaunchFailed;
    return hr;
  }
  return 0;
}

HRESULT CDbConvertMgr::PrepareConverterCommand(const std::string& systemDbPath) {
  std::string folder;
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(systemDbPath));
    CppSQLite3Query q =
        db.execQuery(u"SELECT Value FROM SysEnv WHERE Name = ? ORDER BY iInd LIMIT 1;", {std::u16string(u"StorageFolder")});
    if (!q.eof()) folder = q.getUtf8Field(0);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kError, "the recording folder cannot be read from %s: %s", systemDbPath.c_str(),
                e.errorMessage());
    return E_FAIL;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  recordingFolder_ = folder;
  oldPath_ = InFolder(folder, helpers::kOldIndexName);
  tempPath_ = InFolder(folder, helpers::kTempIndexName);
  convertedPath_ = InFolder(folder, helpers::kConvertedIndexName);
  indexPath_ = InFolder(folder, helpers::kIndexName);

  argument_ = helpers::ConverterParams::ForClient(folder, keepFields_).ToJson();
  return 0;
}

HRESULT CDbConvertMgr::LaunchConverter() {
  answered_ = false;
  converterPid_ = 0;
  watch_.reset();
  listener_.reset();
  DWORD err = 0;
  // Only the converter this object started is heard: the known pid, or, should it answer before
  // Spawn has returned here, a child of this process running the converter.
  auto pid = std::make_shared<std::atomic<pid_t>>(0);
  listener_ = ipc::Listener::Create(
      helpers::kConvertListenerEndpoint,
      [this, pid](ipc::Message& m) {
        const bool ours = m.sender == pid->load() || (ipc::ParentProcess(m.sender) == getpid() &&
                                                      helpers::IsHelperRunning(m.sender, helpers::kConverterProgram));
        if (!ours) {
          TRELO_TRACE(trace::kWarn, "message %u from process %d ignored", m.message, m.sender);
          return;
        }
        if (m.message == helpers::kMsgConvertSucceeded || m.message == helpers::kMsgConvertFailed) answered_ = true;
        OnConvertMessage(m.message);
      },
      &err);
  if (!listener_) {
    TRELO_TRACE(trace::kError, "no listener for the converter (%u)", err);
    return E_FAIL;
  }
  pid_t child = ipc::Spawn(converterPath_, {argument_}, nice_, &err);
  if (child <= 0) {
    TRELO_TRACE(trace::kError, "%s cannot be started (%u)", converterPath_.c_str(), err);
    listener_.reset();
    return E_FAIL;
  }
  pid->store(child);
  converterPid_ = child;
  watch_ = std::make_unique<ipc::ProcessWatch>(child, [this](int code) {
    if (!answered_) TRELO_TRACE(trace::kWarn, "the converter ended (%d) without an answer", code);
  });
  TRELO_TRACE(trace::kInfo, "converting the recording index in %s (process %d)", recordingFolder_.c_str(), child);
  return 0;
}

HRESULT CDbConvertMgr::UpgradeMaster2() {
  // The merge runs on the shared connection: never on one opened on another database.
  if (IsSharedDatabaseOpen()) {
    TRELO_TRACE(trace::kError, "the shared connection is in use; the merge waits for the next start");
    return E_FAIL;
  }
  if (!OpenSharedDatabase(text::Utf8ToUtf16(indexPath_).c_str())) return E_FAIL;
  CDbMaster2 master;
  HRESULT hr = master.AttachAndMerge(text::Utf8ToUtf16(convertedPath_).c_str(), text::Utf8ToUtf16(indexPath_).c_str());
  CloseSharedDatabase();
  return hr;
}

void CDbConvertMgr::OnConvertMessage(UINT id) {
  if (id == helpers::kMsgConvertSucceeded) {
    TRELO_TRACE(trace::kInfo, "the recording index is converted; the client restarts to merge it");
    if (restart_) restart_();
  } else if (id == helpers::kMsgConvertFailed) {
    TRELO_TRACE(trace::kError,
                "converting the recording index in %s failed; the old index stays and the next start "
                "tries again",
                recordingFolder_.c_str());
  }
}

}  // namespace DbConvert
