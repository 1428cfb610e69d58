// When the program asks the update server for a newer version: once right after start, at one
// minute of three days a month that depends on the machine (so that not every client asks at
// once), at a reminder the operator chose, and whenever the operator asks. Automatic checks
// happen only with the setting "AutoUpgrade" on; the operator's check always runs.
//
//   update::UpgradeScheduler s;
//   s.Start(update::MachineSlot(machineId, hostName), hooks);   // its own thread
//   s.CheckNow();                                                // any thread: the operator asks
//   s.OfferAnswered(update::OfferAnswer::kRemindLater);          // the offer's answer (GUI thread)
//   s.Stop();                                                    // bounded by the check under way
//
// One check at a time: from a check until its offer is declined or postponed, or its download
// fails, no other check starts (a download that succeeds ends the program).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"

namespace update {

// The machine's minute in a nine-day cycle (0..12959) from two texts that tell machines apart
// (the machine id and the host name): the first six UTF-16 units of each count, weighted 1, 10,
// ..., 100000, summed modulo 2^32.
uint32_t MachineSlot(std::u16string_view machineId, std::u16string_view hostName);
// Whether the local time's minute (day of month x 1440 + hour x 60 + minute) is the slot, or the
// slot ten or twenty days later.
bool SlotMatches(uint32_t slot, const std::tm& local);
// Six hours after `now`, carried into the next day (and month) when needed.
std::tm RemindAt(const std::tm& now);
// The same year, month, day of week, day, hour and minute.
bool SameMinute(const std::tm& a, const std::tm& b);
// The model the server is asked for: "dev_Trelo" when the program folder holds a writable
// "developing_model", else "test_Trelo" for a writable "qa_testing_model", else "Trelo-STD".
std::string ModelName(const std::string& programFolder);
// The form the version question sends.
std::string VersionQuery(std::string_view model, std::string_view programVersion);

enum class OfferAnswer : int32_t { kDownload = 1, kCancel = 2, kRemindLater = 203 };

class UpgradeScheduler {
 public:
  // What one check found.
  struct Answer {
    int32_t result = kHttpFailedCode;  // the client's result: 0 when the server answered
    ReplyKind kind = ReplyKind::kIgnored;
    Offer offer;
  };
  static constexpr int32_t kHttpFailedCode = 6700;

  // Each runs on the scheduler's thread and must not wait for the GUI thread.
  struct Hooks {
    std::function<bool()> autoUpgrade;
    std::function<Answer()> ask;                  // the version question
    std::function<void(const Offer&)> offer;      // a newer version with a package to offer
    std::function<void()> noNewer;                // the operator asked: there is none
    std::function<void(int32_t result)> failed;   // the operator asked: the server was not reached
                                                  // (the client's result; kNoServer: none is set)
    std::function<std::tm()> localTime;           // empty: the system's local time
  };

  UpgradeScheduler() = default;
  ~UpgradeScheduler() { Stop(); }
  UpgradeScheduler(const UpgradeScheduler&) = delete;
  UpgradeScheduler& operator=(const UpgradeScheduler&) = delete;

  // Starts the thread; the first pass checks at once. `waitMs`: the pause between passes.
  void Start(uint32_t slot, Hooks hooks, uint32_t waitMs = 10000);
  // Ends the thread after the pass under way (a check is bounded by the client's time limits).
  void Stop();
  // Any thread: the operator asks; the thread wakes at once.
  void CheckNow();
  // GUI thread: the offer's answer. Cancel and remind-later end the check (remind-later brings
  // the offer back six hours from now, with automatic checks on); download keeps it going.
  void OfferAnswered(OfferAnswer answer);
  // GUI thread: the download failed or was cancelled; the next slot may try again.
  void DownloadFailed();
  bool Busy() const { return busy_.load(); }
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();
  std::tm Now() const;

  Hooks hooks_;
  uint32_t slot_ = 0;
  uint32_t waitMs_ = 10000;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = false;
  std::atomic<bool> busy_{false};
  std::atomic<bool> checkNow_{false};
  // Guarded by mutex_: written on the GUI thread, read by the scheduler.
  bool reminderSet_ = false;
  std::tm reminder_{};
};

}  // namespace update
