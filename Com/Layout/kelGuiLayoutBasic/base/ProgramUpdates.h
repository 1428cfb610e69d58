// The program's updates: the scheduled and asked checks for a newer version (the setting
// "UpdateServer" names the server; without it no check reaches anyone), the offer to the
// operator, the download into a private folder under the data folder with its progress
// shown, its check against the maker's key (setting "UpdatePublicKey") and the start of
// the verified installer through the launcher once this process has ended.
//
//   layout::ProgramUpdates updates(shell, settings, prompts);
//   updates.Start();                  // after the login
//   updates.SignalCheck();            // the operator asks (any thread)
//   updates.Stop();                   // the end: the check under way finishes first
//
// Contract.
// - Thread: the GUI thread for Start, OfferNewVersion, InstallUpdate and
//   ResumeLiveAfterDownload; SignalCheck from any thread; DownloadUpdate on a worker
//   only (it blocks for the whole transfer). The scheduler's own thread asks the server
//   and queues offers and answers to the GUI thread; the download runs on a worker
//   whose progress reaches the dialog one message per whole percent.
// - Waits: Stop waits for the check under way (bounded by the HTTP client's time
//   limits) and for nothing else; the GUI thread never waits for the server. An offer
//   and the messages wait for the operator in the prompts (modal there).
// - Dialogs: none of its own: the offer, the answers, the failures (as layout::Outcome) and
//   the download's progress go to the IUpdatePrompts it was given.
// - Locks: the scheduler's own (its state); the download's cancel flag is atomic.
// - Units: times in ms.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/ISettings.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IUpdatePrompts.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpgradeScheduler.h"

namespace layout {

class ProgramUpdates final : public IUpdates {
 public:
  // The shell gives the program version, the main window (its live video stops during a
  // download), the GUI thread and the restart; the settings the update server and the
  // maker's key; the prompts show the operator the offers, answers and the download. Each
  // outlives this.
  ProgramUpdates(IShell& shell, ISettings& settings, IUpdatePrompts& prompts)
      : owner_(shell), settings_(settings), prompts_(prompts) {}
  // Stops the checks and the download first.
  ~ProgramUpdates() override { Stop(); }
  ProgramUpdates(const ProgramUpdates&) = delete;
  ProgramUpdates& operator=(const ProgramUpdates&) = delete;

  // Starts the checks once (the server and AutoUpgrade are read now).
  void Start();
  // Idempotent: a download under way is cancelled, the scheduler's thread ends.
  void Stop();
  // The operator asks for a check: a failure and "no newer version" are told.
  void SignalCheck() override { upgrades_.CheckNow(); }
  // The setting "AutoUpgrade" changed: the automatic checks follow it from their next pass.
  // Any thread.
  void SetAutoUpgrade(bool on) override { autoUpgrade_ = on; }
  // The offer to the operator; a download taken runs on a worker with the prompts showing
  // its progress.
  void OfferNewVersion(const update::Offer& offer);
  // The offered installer, downloaded and verified; deleted again unless it verifies.
  update::Download DownloadUpdate(const std::string& url, const update::Offer& offer,
                                  const update::Transfer& transfer = {});
  // A verified installer is started by the launcher once this process has ended (the
  // restart notice, then the process ends inside; true in a test). A failed download is
  // told, the live video comes back and the next check may offer it again. False when
  // nothing runs.
  bool InstallUpdate(const update::Download& download, const update::Offer& offer);
  // The download's cancel flag := flag; the live video of every tile comes back.
  void ResumeLiveAfterDownload(int32_t flag);

  update::UpgradeScheduler& Scheduler() { return upgrades_; }
  IUpdatePrompts& Prompts() { return prompts_; }
  // The pause between the scheduler's passes (tests shorten it).
  void SetWait(uint32_t ms) { waitMs_ = ms; }

 private:
  update::UpgradeScheduler::Answer AskLatestVersion();
  void FinishDownload(const update::Download& download, const update::Offer& offer);

  IShell& owner_;
  ISettings& settings_;
  IUpdatePrompts& prompts_;
  std::atomic<int32_t> downloadCancel_{0};
  update::UpgradeScheduler upgrades_;
  std::atomic<bool> autoUpgrade_{true};
  std::string server_;  // read once at the start of the checks
  uint32_t waitMs_ = 10000;
  GuiWorkers jobs_;
};

}  // namespace layout
