#include "Com/Layout/kelGuiLayoutBasic/update/UpgradeScheduler.h"

#include <cstdio>

#include "platform/win/trace.h"

namespace update {
namespace {

constexpr uint32_t kCycleSeconds = 777600;  // nine days
constexpr int kDayMinutes = 1440;
constexpr int kTenDaysMinutes = 14400;
constexpr int kRemindHours = 6;

uint32_t Weighted(std::u16string_view text) {
  uint32_t sum = 0, weight = 1;
  for (char16_t c : text) {
    sum += static_cast<uint32_t>(c) * weight;
    weight = (weight * 10) % 1000000;
  }
  return sum;
}

bool Writable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

uint32_t MachineSlot(std::u16string_view machineId, std::u16string_view hostName) {
  const uint32_t w = Weighted(machineId) + Weighted(hostName);
  return (w % kCycleSeconds) / 60;
}

bool SlotMatches(uint32_t slot, const std::tm& local) {
  const int index = local.tm_mday * kDayMinutes + local.tm_hour * 60 + local.tm_min;
  const int s = static_cast<int>(slot);
  return index == s || index == s + kTenDaysMinutes || index == s + 2 * kTenDaysMinutes;
}

std::tm RemindAt(const std::tm& now) {
  std::tm t = now;
  t.tm_hour += kRemindHours;
  t.tm_isdst = -1;
  std::mktime(&t);  // carries the hours into the day, month and year, and sets the day of week
  return t;
}

bool SameMinute(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_wday == b.tm_wday && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

std::string ModelName(const std::string& programFolder) {
  if (Writable(programFolder + "/developing_model")) return "dev_Trelo";
  if (Writable(programFolder + "/qa_testing_model")) return "test_Trelo";
  return "Trelo-STD";
}

std::string VersionQuery(std::string_view model, std::string_view programVersion) {
  return "model=" + std::string(model) + "&type=sw&ver=v" + std::string(programVersion);
}

std::tm UpgradeScheduler::Now() const {
  if (hooks_.localTime) return hooks_.localTime();
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void UpgradeScheduler::Start(uint32_t slot, Hooks hooks, uint32_t waitMs) {
  if (thread_.joinable()) return;
  hooks_ = std::move(hooks);
  slot_ = slot;
  waitMs_ = waitMs;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void UpgradeScheduler::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    woken_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpgradeScheduler::CheckNow() {
  checkNow_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void UpgradeScheduler::OfferAnswered(OfferAnswer answer) {
  if (answer == OfferAnswer::kDownload) return;
  if (answer == OfferAnswer::kRemindLater) {
    std::lock_guard<std::mutex> lock(mutex_);
    reminder_ = RemindAt(Now());
    reminderSet_ = true;
  }
  busy_ = false;
}

void UpgradeScheduler::DownloadFailed() { busy_ = false; }

void UpgradeScheduler::Run() {
  bool slotDue = true;  // a check right after start
  bool reminderDue = false;
  // The minute whose slot or reminder was checked: both stay true for a whole minute, and an
  // offer declined within it must not come back at the next pass.
  std::tm lastDue{};
  bool dueTaken = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    const bool asked = checkNow_.load();
    const bool automatic = (slotDue || reminderDue) && hooks_.autoUpgrade && hooks_.autoUpgrade();
    if (!busy_ && (automatic || asked)) {
      busy_ = true;
      if (automatic) {
        lastDue = Now();
        dueTaken = true;
      }
      const Answer a = hooks_.ask ? hooks_.ask() : Answer{};
      if (a.result != 0) {
        TRELO_TRACE(trace::kInfo, "update check: the server was not reached (%d)", a.result);
        if (asked && hooks_.failed) hooks_.failed(a.result);
        busy_ = false;
      } else if (a.kind == ReplyKind::kOffer && !a.offer.id.empty()) {
        // Only an offer the thread hands on keeps the check going until it is answered.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          reminderSet_ = false;
        }
        if (hooks_.offer) hooks_.offer(a.offer);
      } else {
        if (a.kind == ReplyKind::kNoNewer && asked && hooks_.noNewer) hooks_.noNewer();
        busy_ = false;
      }
      checkNow_ = false;
    }
    const std::tm now = Now();
    const bool sameMinute = dueTaken && SameMinute(now, lastDue);
    slotDue = !sameMinute && SlotMatches(slot_, now);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reminderDue = !sameMinute && reminderSet_ && SameMinute(now, reminder_);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs_), [this] { return woken_; });
    woken_ = false;
  }
}

}  // namespace update
