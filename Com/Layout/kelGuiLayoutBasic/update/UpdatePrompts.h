// The update prompts (layout::IUpdatePrompts) in the update dialogs: the offer, "no newer
// version", a failure's message box, the download's progress dialog. The layout component
// makes one and hands it to its layout::ProgramUpdates.
//
//   update::DialogPrompts prompts(shell);
//   layout::ProgramUpdates updates(shell, settings, prompts);
//
// Contract: IUpdatePrompts's (base/IUpdatePrompts.h). The dialogs go over the shell's
// message owner (the active window for "no newer version").
#pragma once
#include <QPointer>

#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IUpdatePrompts.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"

namespace update {

class DialogPrompts final : public layout::IUpdatePrompts {
 public:
  // The shell outlives this.
  explicit DialogPrompts(layout::IShell& shell) : shell_(shell) {}
  DialogPrompts(const DialogPrompts&) = delete;
  DialogPrompts& operator=(const DialogPrompts&) = delete;

  int AskToDownload(const std::u16string& version) override;
  void TellNoNewer() override;
  void Tell(const layout::Outcome& outcome) override;
  void ShowDownload(const std::u16string& version, std::function<void()> onCancel) override;
  void DownloadProgress(uint64_t done, uint64_t total) override;
  void HideDownload() override;

  // The download's dialog (made by the first download; null before and once its owner is gone).
  CAutoUpgradeDownload* DownloadDialog() const { return downloadDialog_; }

 private:
  layout::IShell& shell_;
  QPointer<CAutoUpgradeDownload> downloadDialog_;
};

}  // namespace update
