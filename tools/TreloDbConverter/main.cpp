// TreloDbConverter '<JSON>': converts the old recording index (master.db) of the recording
// folder "workPath" into masterConverted.db and moves the clip files into week folders
// (storage/DbConvert.h), resuming where an earlier run stopped. Then it posts "MsgSucceeded" or,
// when a step failed, "MsgFailed" to the endpoint "callerWndName", and ends: 0 converted, 1 a
// step failed, 2 a missing or bad argument (nothing is posted then). A second converter of the
// same user ends at once with 0.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvert.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "platform/win/trace.h"

namespace {

// The answer to the caller's endpoint (what was its window, found by title).
void PostToWindowByTitle(const std::string& title, UINT message) {
  DWORD err = 0;
  if (!ipc::Post(title, message, 0, 0, nullptr, 0, 5000, &err))
    TRELO_TRACE(trace::kWarn, "the caller did not take the answer (%u)", err);
}

class TraceProgress : public DbConvert::ConvertProgress {
 public:
  void OnStepDone(uint32_t step) override { TRELO_TRACE(trace::kInfo, "step %u done", step); }
  void OnClipMoved(size_t done, size_t total) override {
    if (done == total || done % 1000 == 0) TRELO_TRACE(trace::kInfo, "%zu of %zu clip files", done, total);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ipc::SingleInstance instance(helpers::kConverterInstance);
  if (!instance.held()) {
    TRELO_TRACE(trace::kInfo, "another converter is at work");
    return 0;
  }
  helpers::ConverterParams args;
  HRESULT parsed = argc >= 2 ? args.Parse(argv[1]) : helpers::kArgsMissing;
  if (parsed != 0) {
    TRELO_TRACE(trace::kError, "%s", parsed == helpers::kArgsMissing ? "no argument" : "bad argument");
    return 2;
  }
  struct stat st;
  if (args.workPath[0] != '/' || stat(args.workPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    TRELO_TRACE(trace::kError, "%s is not a folder", args.workPath.c_str());
    return 2;
  }
  const std::string backup = helpers::InFolder(args.workPath, helpers::kBackupFolderName);
  if (mkdir(backup.c_str(), 0755) != 0 && errno != EEXIST)
    TRELO_TRACE(trace::kWarn, "cannot make %s: %s", backup.c_str(), std::strerror(errno));

  TraceProgress progress;
  const HRESULT hr = DbConvert::ConvertStepMachine(args.workPath, args.keepReadWriteFields, &progress);
  if (hr == 0) {
    // The restarted client logs the same operator in, if it also finds the one-time token its
    // restart writes; this value alone logs nobody in.
    helpers::CopyCurrentUserToAutoLogin(args.userKeyRoot, args.curUserValue, args.autoLoginValue);
    TRELO_TRACE(trace::kInfo, "%s converted", args.workPath.c_str());
  } else {
    TRELO_TRACE(trace::kError, "converting %s failed (0x%X); the next start resumes", args.workPath.c_str(),
                static_cast<unsigned>(hr));
  }
  const int32_t answer = hr == 0 ? args.msgSucceeded : args.msgFailed;
  if (!args.callerWndName.empty() && answer != 0) PostToWindowByTitle(args.callerWndName, static_cast<UINT>(answer));
  return hr == 0 ? 0 : 1;
}
