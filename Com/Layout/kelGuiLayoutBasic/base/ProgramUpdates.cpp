/*
 * Checks for a newer program version and carries an accepted offer through to its installer. Start
 * wires the scheduler's hooks: one asks the server, and those that show something pass it to the
 * GUI thread. An accepted offer stops the live views and downloads in a job, whose result comes
 * back through FinishDownload. InstallUpdate then hands the file to the launcher, or tells the
 * failure and resumes the live views. The dialog, the transfer and Stop share downloadCancel_,
 * where 1 asks the transfer to end.
 */
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"

#include <unistd.h>

#include <fstream>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateHttp.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace layout {
namespace {

// The installer starts a second after this process has gone.
constexpr int32_t kInstallerDelayMs = 1000;
constexpr char kVersionListPath[] = "/trelo/lastfwlist.php";
constexpr char kDownloadPath[] = "/trelo/download.php";

// The version question's client: the reply is read into the answer of the check.
class VersionClient : public update::CHttpCurlClientApiBase {
 public:
  // The answer is not owned and must outlive every request made through this client.
  explicit VersionClient(update::UpgradeScheduler::Answer* answer) : answer_(answer) {}

 protected:
  void OnResponse(std::string_view, std::string_view body) override {
    answer_->kind = update::ParseVersionReply(body, &answer_->offer);
  }

 private:
  update::UpgradeScheduler::Answer* answer_;
};

// What tells this machine from others for the check's minute: the machine id and the host name.
uint32_t ThisMachineSlot() {
  // An unreadable file leaves the id empty, and the slot then rests on the host name alone.
  std::string id;
  std::ifstream("/etc/machine-id") >> id;
  // Zero-filled, with the last byte held back from the call, so a truncated name still ends in a
  // null.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return update::MachineSlot(text::Utf8ToUtf16(id), text::Utf8ToUtf16(host));
}

}  // namespace

void ProgramUpdates::Start() {
  // A second call while the scheduler runs changes nothing, not even the settings copied below.
  if (upgrades_.Running()) return;
  const CDbSqlite_SysEnv& settings = settings_.SysEnv();
  server_ = text::Utf16ToUtf8(settings.updateServer);
  autoUpgrade_ = settings.autoUpgrade != 0;
  update::UpgradeScheduler::Hooks hooks;
  hooks.autoUpgrade = [this] { return autoUpgrade_.load(); };
  hooks.ask = [this] { return AskLatestVersion(); };
  // The offer is captured by value because the reference may be gone when the GUI thread gets to
  // it.
  hooks.offer = [this](const update::Offer& offer) {
    owner_.RunOnGuiThread([this, offer] { OfferNewVersion(offer); });
  };
  hooks.noNewer = [this] { owner_.RunOnGuiThread([this] { prompts_.TellNoNewer(); }); };
  hooks.failed = [this](int32_t result) {
    owner_.RunOnGuiThread([this, result] {
      Outcome failed;
      failed.result = E_FAIL;
      // With no server set nothing was sent: no network is at fault.
      failed.message = result == update::kNoServer ? txt::kNoUpdateServer : txt::kNetworkError;
      prompts_.Tell(failed);
    });
  };
  upgrades_.Start(ThisMachineSlot(), std::move(hooks), waitMs_);
}

void ProgramUpdates::Stop() {
  // Set before the scheduler is stopped, so a transfer under way is already told to end.
  downloadCancel_ = 1;
  upgrades_.Stop();
}

update::UpgradeScheduler::Answer ProgramUpdates::AskLatestVersion() {
  update::UpgradeScheduler::Answer answer;
  VersionClient client(&answer);
  client.SetServer(text::Utf8ToUtf16(server_));
  const std::string model = update::ModelName(storage::ProgramFolder());
  // OnResponse fills the kind and the offer during this call, while the result comes from its
  // return value.
  answer.result =
      client.Request(kVersionListPath, update::VersionQuery(model, text::Utf16ToUtf8(owner_.ModuleVersion())));
  return answer;
}

void ProgramUpdates::OfferNewVersion(const update::Offer& offer) {
  const std::u16string version = text::Utf8ToUtf16(offer.version);
  const int answer = prompts_.AskToDownload(version);
  // Only the operator's Download (confirmed) fetches anything: a dialog that failed or was
  // closed otherwise is not consent.
  if (answer != update::kCmdDownload) {
    // The scheduler hears of every outcome; whatever is neither Download nor Remind later counts
    // as Cancel.
    upgrades_.OfferAnswered(answer == update::kCmdRemindLater ? update::OfferAnswer::kRemindLater
                                                              : update::OfferAnswer::kCancel);
    TRELO_TRACE(trace::kInfo, "update %s %s", offer.version.c_str(),
                answer == update::kCmdRemindLater ? "postponed" : "declined");
    return;
  }
  upgrades_.OfferAnswered(update::OfferAnswer::kDownload);
  // Cleared before the dialog opens: cleared later, it could wipe out a cancel just made there.
  downloadCancel_ = 0;
  prompts_.ShowDownload(version, [this] {
    downloadCancel_ = 1;
    if (__ikaMainWindow* main = owner_.MainWindow()) main->ResumeAllLive();
  });
  if (__ikaMainWindow* main = owner_.MainWindow()) main->StopAllLive();
  // This client only builds the address. It must not send a request, since OnResponse would write
  // through the null answer.
  VersionClient client(nullptr);
  client.SetServer(text::Utf8ToUtf16(server_));
  const std::string url = client.Url(kDownloadPath, "?p=" + update::QueryValue(offer.id));
  QObject* context = jobs_.Context();
  jobs_.Run([this, url, offer, context]() -> std::function<void()> {
    update::Transfer transfer;
    transfer.cancel = &downloadCancel_;
    // The bar moves by whole percents: one message to the GUI thread per percent at most.
    auto shown = std::make_shared<int>(-1);
    transfer.progress = [this, context, shown](uint64_t done, uint64_t total) {
      // Without a known total there is no percentage, and the division below would be by zero.
      if (done == 0 || total == 0) return;
      // With 50 of 200 bytes done this gives 25; the next message goes out at 52 bytes, which
      // gives 26.
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == *shown) return;
      *shown = percent;
      win::RunOnGui(context, [this, done, total] { prompts_.DownloadProgress(done, total); });
    };
    const update::Download d = url.empty() ? update::Download{} : DownloadUpdate(url, offer, transfer);
    // Handed back as a function instead of called here, because FinishDownload works on the
    // prompts.
    return [this, d, offer] { FinishDownload(d, offer); };
  });
}

void ProgramUpdates::FinishDownload(const update::Download& download, const update::Offer& offer) {
  prompts_.HideDownload();
  if (!InstallUpdate(download, offer)) upgrades_.DownloadFailed();
}

update::Download ProgramUpdates::DownloadUpdate(const std::string& url, const update::Offer& offer,
                                                const update::Transfer& transfer) {
  return update::DownloadVerified(url, offer, text::Utf16ToUtf8(settings_.SysEnv().updatePublicKey),
                                  storage::DataFolder(), transfer);
}

// True only when the launcher took the installer; on false the message, if any, is told and live
// views are resumed, and the caller informs the scheduler.
bool ProgramUpdates::InstallUpdate(const update::Download& download, const update::Offer& offer) {
  if (download.failure != update::Failure::kNone) {
    Outcome failed;
    failed.result = E_FAIL;
    failed.message = update::MessageId(download.failure);
    prompts_.Tell(failed);
    ResumeLiveAfterDownload(0);
    return false;
  }
  TRELO_TRACE(trace::kInfo, "update %s verified; the launcher starts it", offer.version.c_str());
  // On success the file is kept for the launcher and the live views stay stopped.
  if (owner_.RestartThroughLauncher(text::Utf8ToUtf16(download.path).c_str(), kInstallerDelayMs, 1) > 0) return true;
  update::Discard(download);
  ResumeLiveAfterDownload(0);
  return false;
}

// The flag becomes the new cancel state; 0 leaves it clear after a failed download or launch.
void ProgramUpdates::ResumeLiveAfterDownload(int32_t flag) {
  downloadCancel_ = flag;
  if (__ikaMainWindow* main = owner_.MainWindow()) main->ResumeAllLive();
}

}  // namespace layout
