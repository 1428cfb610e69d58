// The playback window: the full-screen view in which the operator plays back
// recordings of up to four channels in step. A tree of the channels that have
// recordings, the video wall, the time bar, start and end pickers of the searched
// range, transport buttons (slower, play, pause, stop, faster), the speaker, a
// snapshot button and the export button that opens the clip export dialog.
//
//   CPlaybackWindow pb(PlaybackHostOf(base));
//   pb.Initialize(mainWindow);
//   pb.onClosed = [&](int32_t tool) { mainWindow.ResetToolButton(tool); };
//   pb.ShowPlayback(1, 0, 302);  // channels loaded, the last 24 hours
//
// Controls keep their numbers as object names ("ctl261" is play). Everything
// runs on the GUI thread but what asks the archive or waits on the playback's lock (the
// opening's channels, streams and rows; play, pause, stop, a new range; the closing's stop and
// streams): that runs on the time bar's worker in the order asked, and the window shows it is
// busy until the answers are back.
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackHost.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TransportRules.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/VideoWall.h"

class QDateEdit;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QLabel;

namespace playback {

class CTimeBarControl;
class CMediaExporter;

// A snapshot file's name without its extension: the channel and the local time of the
// picture (µs since 1970), "CH03-20261217-041502". The time is the picture's, so the
// name says when the camera saw it, not when someone clicked.
QString SnapshotStem(uint16_t channel, int64_t pictureUs);

class CPlaybackWindow : public QWidget {
  Q_OBJECT
 public:
  enum Id {
    kLayout1 = 263, kLayout4 = 265, kClose = 8, kTree = 250, kSpeaker = 203, kSnapshot = 256, kExport = 266,
    kStartDate = 251, kStartTime = 253, kEndDate = 252, kEndTime = 254, kApply = 204, kPrevious = 259,
    kSlower = 257, kPlay = 261, kPause = 264, kStop = 262, kFaster = 258, kNext = 260,
  };

  explicit CPlaybackWindow(std::unique_ptr<PlaybackHost> host);
  ~CPlaybackWindow() override;

  // Builds the window's controls under `parent` (null: a top-level window).
  void Initialize(QWidget* parent);
  // Makes the first show as cheap as the later ones, while the window is still hidden: lays it
  // out at the size it will show in and draws it and each of its controls once off the screen,
  // so that its styles, fonts and pictures are met before the operator's click. One part a
  // call, each a few milliseconds on a quiet machine, for idle turns of the GUI thread; true
  // when there is nothing more to do (all drawn, or the window shown meanwhile). GUI thread,
  // after Initialize.
  bool WarmUpStep();
  // Shows (non-zero; full screen unless the window was given a size) or hides. The
  // tool button that opened the window is handed back to onClosed when the operator
  // closes it.
  void ShowPlayback(int show, int32_t reserved = 0, int32_t toolButton = 0);
  std::function<void(int32_t toolButton)> onClosed;

  // The operator's commands, as the buttons run them.
  void Command(int id);
  // Puts a channel into a cell as a double click or a drop does.
  void PutChannel(uint16_t channel, uint16_t cell, const QString& caption);
  // Saves a snapshot of the selected cell; the path written (empty on failure or cancel).
  std::u16string TakeSnapshot();

  CVideoWall* Wall() const { return wall_; }
  CTimeBarControl* TimeBar() const { return timeBar_; }
  CMediaExporter* Exporter() const { return exporter_.get(); }
  double Rate() const { return rate_; }
  QString RateLabel() const { return rateText_; }
  int64_t RangeStart() const { return rangeStart_; }
  int64_t RangeEnd() const { return rangeEnd_; }
  // Start or end pickers in local time, as microseconds (0 before 1900).
  int64_t ReadPickers(bool end) const;
  void WritePickers(bool end, int64_t t);
  // Which pickers changed last: 0 start, 1 end, 3 none.
  int LastPickerChanged() const { return lastPickerChanged_; }
  void SetLastPickerChanged(int v) { lastPickerChanged_ = v; }
  int QueryCount() const { return queryCount_; }
  // Commands handed to the worker (or a seek of the bar) whose answers have not come back.
  bool Busy() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* MakeButton(int id, UINT png, COLORREF ground, bool checkable = false);
  void LayOut();
  // Whether the window fills its screen, decided once, and its size then.
  void DecideSize();
  // Covers the screen of the main window (the primary screen without one).
  void FitScreen();
  void QueueFollowScreens();
  void FollowScreens();
  void OnShown();
  void OnHidden();
  void ApplyRange();
  // The channels with recordings in the range (the clips being written included), in the
  // tree's order. Any thread.
  static std::vector<uint16_t> ReadChannels(IChannelManager* channels, int64_t start, int64_t end);
  // The opening's answer: the tree lists `ids`, the first screens show those whose stream is
  // `open`, and their rows are read for [start, end] on the worker.
  void ShowOpened(const std::vector<uint16_t>& ids, const std::vector<bool>& open, int64_t start, int64_t end);
  // On the worker: the channel's playback stream open (opened here, muted, when it was not);
  // false when it could not be.
  bool OpenStream(IChannelManager* channels, uint16_t channel);
  // On the worker (or once it is gone): closes the streams OpenStream opened.
  void CloseStreams(IChannelManager* channels);
  void ShowChannels(const std::vector<uint16_t>& ids);
  void Play();
  void StartPlay();
  void Pause();
  void Stop();
  // Hands work to the time bar's worker (through handOver when given) and counts it pending
  // until its answer comes back; `state` (when given) is what State() says meanwhile.
  void Command(std::function<std::function<void()>()> work, std::optional<playback_state_t> state,
               const std::function<void(std::function<std::function<void()>()>)>& handOver = {});
  void Answered();
  void ShowBusy();
  void StepRate(bool faster);
  void SpeakerRule();
  void ShowSpeaker(const SpeakerState& s);
  void Close();
  void OpenExport();
  void OnScreenChanged(const ScreenChange& c, uint32_t code);
  // A drop's screens changed once the channel's stream is open: `channel` from screen `src`
  // (kNone: from the tree) into `cell`, whose channel `old` goes to `src` (or off the wall).
  // `open`: the channel's stream is open.
  void Arrange(uint16_t channel, uint16_t cell, const QString& caption, uint16_t src, uint16_t old, bool open);
  // Closes a playback stream no screen shows any more, on the worker.
  void CloseStream(uint16_t channel);
  void SetRate(double r);
  void SetPickersEnabled(bool on);
  uint16_t SelectedChannel() const;
  playback_state_t State() const;
  QPushButton* Button(int id) const;

  std::unique_ptr<PlaybackHost> host_;
  CVideoWall* wall_ = nullptr;
  CTimeBarControl* timeBar_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QDateEdit* startDate_ = nullptr;
  QDateEdit* endDate_ = nullptr;
  QTimeEdit* startTime_ = nullptr;
  QTimeEdit* endTime_ = nullptr;
  std::vector<std::unique_ptr<CWTLAdvButton>> skins_;
  std::vector<std::unique_ptr<CWTLTextCtrl>> hoverLabels_;
  std::unique_ptr<CMediaExporter> exporter_;
  int64_t rangeStart_ = 0, rangeEnd_ = 0;
  int lastPickerChanged_ = 3;
  int32_t savedAudioChannel_ = 0;
  int32_t toolButton_ = 0;
  double rate_ = 1.0;
  QString rateText_;
  QImage logo_;  // the header logo on the header's colour
  int queryCount_ = 0;
  int pending_ = 0;                       // commands whose answers are not back
  playback_state_t commanded_ = ps_stop;  // the state the last of them asked for
  int rangesAsked_ = 0;                   // applied ranges not shown yet
  bool playAfterRange_ = false;           // Play pressed meanwhile: it starts once they are
  std::set<uint16_t> streams_;  // playback streams the worker opened and has not closed: its own
  bool sized_ = false;
  bool sizeDecided_ = false, fillScreen_ = false;
  // The warm-up's parts still to draw (the window itself first), null once all are drawn.
  std::optional<std::vector<QPointer<QWidget>>> unwarmed_;
  // Tree drag: 0 idle, 1 dragging a channel, 2 over a cell.
  int dragState_ = 0;
  uint16_t dragChannel_ = kNone;
  uint16_t dropCell_ = kNone;
};

}  // namespace playback
