// What the operator sees of the program's updates, as layout::ProgramUpdates asks for it: the
// offer of a newer version, "no newer version", a failure to tell, the download's progress.
// ProgramUpdates opens no dialog itself; update::DialogPrompts (update/UpdatePrompts.h) shows
// these in the update dialogs, a test answers them itself.
//
//   if (prompts.AskToDownload(u"2.1.0") == update::kCmdDownload) ...
//   prompts.Tell(outcome);               // a message box when outcome.Tells()
//
// Contract.
// - Thread: the GUI thread, for every operation.
// - Waits: AskToDownload and Tell wait for the operator (modal); the rest return at once.
// - Locks: none.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/Outcome.h"

namespace layout {

class IUpdatePrompts {
 public:
  virtual ~IUpdatePrompts() = default;
  // The offer of `version`: update::kCmdDownload (confirmed), update::kCmdRemindLater, or
  // anything else (declined).
  virtual int AskToDownload(const std::u16string& version) = 0;
  // The operator's check found no newer version.
  virtual void TellNoNewer() = 0;
  // A failure the operator is told of (nothing when the outcome tells nothing).
  virtual void Tell(const Outcome& outcome) = 0;
  // The download of `version` starts: its progress is shown; onCancel when the operator
  // cancels it.
  virtual void ShowDownload(const std::u16string& version, std::function<void()> onCancel) = 0;
  // Bytes so far and the total (nothing while either is 0).
  virtual void DownloadProgress(uint64_t done, uint64_t total) = 0;
  // The download ended (arrived, failed or cancelled).
  virtual void HideDownload() = 0;
};

}  // namespace layout
