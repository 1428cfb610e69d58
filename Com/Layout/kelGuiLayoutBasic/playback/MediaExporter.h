// The clip export dialog: writes a stretch of one channel's recording into an
// MP4 or AVI file in the export folder. The operator picks the channel, the
// format, the start and a duration of 1 to 30 minutes and presses Convert; the
// export runs on a worker thread through the synchronized playback and ends with
// a message: "converted", "nothing recorded in this duration" (only when the
// archive holds nothing there) or a failure. An export whose minutes reach into the
// clip still being written takes what is written when the export starts and says where
// it ends.
//
//   CMediaExporter exporter(host);
//   exporter.Open(playbackWindow, folder, channel, start, end);   // owner disabled meanwhile
//
// The archive range the dialog locks while playback is stopped is unlocked again
// when it closes. What the dialog asks of the archive (its channels, the lock, a channel's
// recorded times) goes to the hand-over the window gives (its playback worker), or runs at
// once without one; the dialog shows it is busy until the answer is back.
#pragma once
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ProgressST.h"
#include "common/media/stream_control.h"
#include "platform/gui/dialog.h"

class QComboBox;
class QDateEdit;
class QTimeEdit;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;

namespace playback {

class PlaybackHost;

// How far an export of [start, asked] reaches over the clips the archive lists there now (µs):
// to the end of what is recorded, at most `asked`. `recorded`: something lies in it. `cut`: it
// ends before `asked` because the recording that makes its end is still being written (listed
// under its ticket, as far as its recorder has written it), or because `asked` lies after
// `recordingAt`, a time at which the channel was recording (0: it was not): a clip the recorder
// has just begun is not listed until its first blocks reach the file, and the export then ends
// with the clip before it while the recording goes on.
struct ExportReach {
  int64_t end = 0;
  bool recorded = false;
  bool cut = false;
};
ExportReach ReachOf(const std::vector<clip_t>& listed, int64_t start, int64_t asked, int64_t recordingAt = 0);

// A message made of one picture and an OK button (the picture carries the words).
int ShowPictureMessage(QWidget* parent, UINT picture);

class CMediaExporter : public QObject {
  Q_OBJECT
 public:
  enum Id {
    kChannel = 246, kFormat = 247, kDuration = 248, kStartDate = 284, kStartTime = 287, kPath = 233,
    kOpenFolder = 289, kConvert = 203, kClose = 204, kProgress = 290, kDaylight = 318,
  };
  // How an export ended.
  enum class Outcome { None, Converted, NothingRecorded, Failed };

  explicit CMediaExporter(PlaybackHost* host);
  ~CMediaExporter() override;

  // Work asking the archive goes to `handOver`; the function the work returns runs on the GUI
  // thread (after the dialog closed too: it checks).
  using HandOverFn = std::function<void(std::function<std::function<void()>()>)>;
  void SetHandOver(HandOverFn handOver) { handOver_ = std::move(handOver); }
  void Open(QWidget* owner, const std::u16string& folder, uint16_t channel, int64_t start, int64_t end);
  void Close();
  gui::Dialog* Dialog() const { return dialog_; }
  bool IsOpen() const { return dialog_ != nullptr; }
  // Convert as the button does: the export runs on a worker; the answer comes later.
  void Convert();
  bool Busy() const { return busy_; }
  // The dialog's channels (at opening) or a channel's recorded times are still being read.
  bool Reading() const { return reading_; }
  Outcome LastOutcome() const { return outcome_; }
  // The export's range after Convert read the pickers, its end once the export began (µs).
  int64_t ExportStart() const { return exportStart_; }
  int64_t ExportEnd() const { return exportEnd_; }
  // Where the last export ended for the recording still being written; 0 when it was whole.
  int64_t CutAt() const { return cutAt_; }
  uint16_t Channel() const;
  void SetStart(int64_t t);
  HWND ProgressWindow() const { return progressWindow_; }

 signals:
  void Finished(int outcome);

 private:
  void Build();
  void OnChannelChanged();
  // What the opening read of the archive (any thread).
  struct Opening {
    std::vector<uint16_t> ids;  // the channels listed
    bool locked = false;        // it locked the range
    bool recorded = false;      // the channel shown has recorded times
  };
  static Opening ReadOpening(IChannelManager* channels, ICrossChannelControl* cross, uint16_t channel, int64_t start,
                             int64_t end);
  void ShowOpening(const Opening& found, uint16_t channel, int64_t start, int64_t end);
  static bool ReadClipsTime(IChannelManager* channels, uint16_t channel, int64_t* first, int64_t* last);
  void Done(Outcome outcome);
  // Any thread: locks [start, end] when the playback is stopped (a running one keeps its lock).
  static bool LockIfStopped(ICrossChannelControl* cross, int64_t start, int64_t end);
  void Unlock();
  void HandOver(std::function<std::function<void()>()> work);
  void OpenFolder();

  PlaybackHost* host_;
  QPointer<QWidget> owner_;
  gui::Dialog* dialog_ = nullptr;
  QComboBox* channel_ = nullptr;
  QComboBox* format_ = nullptr;
  QComboBox* duration_ = nullptr;
  QDateEdit* date_ = nullptr;
  QTimeEdit* time_ = nullptr;
  QLineEdit* path_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QCheckBox* daylight_ = nullptr;
  std::unique_ptr<CProgressBarCtrlST> progressSkin_;
  std::vector<std::unique_ptr<CWTLAdvButton>> skins_;
  HWND progressWindow_ = nullptr;
  std::u16string folder_;
  uint16_t givenChannel_ = 0xFFFF;
  int64_t rangeStart_ = 0, rangeEnd_ = 0;
  int64_t exportStart_ = 0, exportEnd_ = 0;
  int64_t cutAt_ = 0;
  std::atomic<bool> locked_{false};  // set by the workers, read when the dialog closes
  bool lockAsked_ = false;             // the opening's lock is on its way
  bool reading_ = false;
  uint64_t openings_ = 0;              // Open and Close calls: a late answer finds its dialog gone
  HandOverFn handOver_;
  std::thread worker_;
  std::atomic<bool> busy_{false};
  Outcome outcome_ = Outcome::None;
};

}  // namespace playback
