#include "Com/Layout/kelGuiLayoutBasic/core/services/LoginThrottle.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"

namespace {

class DatabaseStore final : public ILoginFailureStore {
 public:
  bool Read(const QString& name, LoginFailures* out) override {
    CDbSqlite_LoginFailure table;
    return table.Read(name.toStdU16String().c_str(), &out->count, &out->last);
  }
  void Write(const QString& name, const LoginFailures& f) override {
    CDbSqlite_LoginFailure table;
    table.Write(name.toStdU16String().c_str(), f.count, f.last);
  }
};

}  // namespace

LoginThrottle::LoginThrottle() : store_(new DatabaseStore), owned_(store_) {}

LoginThrottle::~LoginThrottle() { delete owned_; }

int64_t LoginThrottle::WaitAfter(int32_t count) {
  if (count <= kFreeFailures) return 0;
  if (count >= kLockFailures) return kLockSeconds;
  int64_t wait = kFirstWaitSeconds;
  for (int32_t n = kFreeFailures + 1; n < count && wait < kMaxWaitSeconds; ++n) wait *= 2;
  return std::min(wait, kMaxWaitSeconds);
}

LoginFailures LoginThrottle::Get(const QString& name, int64_t now) {
  auto it = known_.find(name);
  LoginFailures f;
  if (it != known_.end()) {
    f = *it;
  } else {
    // Read once per name; what a damaged database cannot say counts from now on in memory.
    if (store_) store_->Read(name, &f);
    known_.insert(name, f);
  }
  if (f.count > 0 && now - f.last >= kForgetSeconds) f = LoginFailures{};
  return f;
}

void LoginThrottle::Put(const QString& name, const LoginFailures& f) {
  known_.insert(name, f);
  if (store_) store_->Write(name, f);
}

int64_t LoginThrottle::SecondsToWait(const QString& name, int64_t now) {
  const LoginFailures f = Get(name, now);
  const int64_t wait = WaitAfter(f.count);
  if (wait == 0) return 0;
  // A clock set back counts as if the failure had just been.
  const int64_t since = std::max<int64_t>(0, now - f.last);
  return std::max<int64_t>(0, wait - since);
}

bool LoginThrottle::Locked(const QString& name, int64_t now) {
  return Get(name, now).count >= kLockFailures && SecondsToWait(name, now) > 0;
}

int32_t LoginThrottle::Failed(const QString& name, int64_t now) {
  LoginFailures f = Get(name, now);
  f.count = std::min(f.count + 1, kLockFailures);
  f.last = now;
  Put(name, f);
  return f.count;
}

void LoginThrottle::Succeeded(const QString& name) { Put(name, LoginFailures{}); }
