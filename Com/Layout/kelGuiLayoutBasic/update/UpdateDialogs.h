// The small dialogs of the update conversation, all of one face: the client's dark page in a frame,
// a blue band with the title, the question or notice, and a row of picture buttons 46 px above
// the bottom edge. The answer of each is its button's command.
//
//   update::CAutoUpgradeSelection offer(owner, u"2.1.0");    // Download / Remind me later / Cancel
//   switch (gui::ExecDialog(&offer)) { case 1: ...; case 203: ...; default: ... }
//   update::CAutoUpgradeDownload progress(owner);             // modeless, made hidden once
//   progress.Begin(u"2.1.0");  progress.OnDownloadProgress(done, total);
//
// GUI thread.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ProgressST.h"
#include "platform/gui/dialog.h"

class QProgressBar;
class QPushButton;

namespace update {

inline constexpr int kCmdDownload = 1;
inline constexpr int kCmdCancel = 2;
inline constexpr int kCmdRemindLater = 203;

// The common face. Subclasses name their strings and buttons; Esc answers Cancel.
class CUpgradeDialog : public gui::Dialog {
 public:
  struct Face {
    UINT title;
    UINT body;
    const char* titleFamily;  // the title's font (11 pt)
    double bodyPoints;
    bool bodyCentred;         // full width and centred, else left-aligned from bodyLeft
    double bodyLeft;          // fraction of the width
  };
  struct ButtonSpec {
    int command;
    UINT picture;
    double centre;  // fraction of the width
  };
  CUpgradeDialog(QWidget* parent, const char* name, Face face, const std::vector<ButtonSpec>& buttons,
                 QString version = {});
  QPushButton* Button(int command) const;
  QString BodyText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Over the middle of the window it answers for, as a question about that window should be.
  void showEvent(QShowEvent* e) override;
  void reject() override { OnCommand(kCmdCancel); }
  virtual void OnCommand(int command) { done(command); }
  void SetVersion(const QString& version) {
    version_ = version;
    update();
  }

 private:
  Face face_;
  QString version_;
  std::vector<std::pair<int, QPushButton*>> buttons_;
  std::vector<std::unique_ptr<CWTLAdvButton>> skins_;
};

// "New software detected!": Download (1, after the confirmation; a cancelled confirmation is
// Remind me later), Remind me later (203), Cancel (2).
class CAutoUpgradeSelection : public CUpgradeDialog {
 public:
  CAutoUpgradeSelection(QWidget* parent, const QString& version);

 protected:
  void OnCommand(int command) override;
};

// "All current activities will be stopped. Will you continue?": OK (1) or Cancel (2).
class CAutoUpgradeSelectionConfirm : public CUpgradeDialog {
 public:
  explicit CAutoUpgradeSelectionConfirm(QWidget* parent);
};

// "There is no new version.": OK (1).
class CAutoUpgradeVersionCheckResult : public CUpgradeDialog {
 public:
  explicit CAutoUpgradeVersionCheckResult(QWidget* parent);
};

// The download under way: its progress, Cancel while it runs and Finish once all has arrived.
// Made once, hidden; Begin shows it for a download.
class CAutoUpgradeDownload : public CUpgradeDialog {
 public:
  explicit CAutoUpgradeDownload(QWidget* parent);
  // Cancel pressed (or Esc): the download is to stop; the dialog hides itself after.
  void SetOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
  // Centres the dialog on its owner, the bar at 0, Cancel shown, and shows it for `version`.
  void Begin(const QString& version);
  // Bytes so far and the total: nothing while either is 0 (the size is not known yet).
  void OnDownloadProgress(uint64_t done, uint64_t total);
  int Position() const { return bar_.Position(); }
  QProgressBar* Bar() const { return barWidget_; }

 protected:
  void OnCommand(int command) override;

 private:
  QProgressBar* barWidget_;
  CProgressBarCtrlST bar_;
  std::function<void()> onCancel_;
};

}  // namespace update
