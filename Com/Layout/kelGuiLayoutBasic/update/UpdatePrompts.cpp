#include "Com/Layout/kelGuiLayoutBasic/update/UpdatePrompts.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "platform/gui/dialogs.h"

namespace update {

int DialogPrompts::AskToDownload(const std::u16string& version) {
  CAutoUpgradeSelection selection(shell_.MessageOwner(nullptr), QString::fromStdU16String(version));
  return gui::ExecDialog(&selection);
}

void DialogPrompts::TellNoNewer() {
  QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : shell_.MessageOwner(nullptr);
  CAutoUpgradeVersionCheckResult result(over);
  gui::ExecDialog(&result);
}

void DialogPrompts::Tell(const layout::Outcome& outcome) { layout::TellOutcome(shell_.MessageOwner(nullptr), outcome); }

void DialogPrompts::ShowDownload(const std::u16string& version, std::function<void()> onCancel) {
  if (!downloadDialog_) {
    downloadDialog_ = new CAutoUpgradeDownload(shell_.MessageOwner(nullptr));
    downloadDialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  downloadDialog_->SetOnCancel(std::move(onCancel));
  downloadDialog_->Begin(QString::fromStdU16String(version));
}

void DialogPrompts::DownloadProgress(uint64_t done, uint64_t total) {
  if (downloadDialog_) downloadDialog_->OnDownloadProgress(done, total);
}

void DialogPrompts::HideDownload() {
  if (downloadDialog_) downloadDialog_->hide();
}

}  // namespace update
