// How long a user name must wait before its next login attempt. Two wrong passwords in a
// row cost nothing (typing happens); from the third each failure doubles the wait, from 2 s
// up to 30 s; the tenth locks the name for five minutes, and every failure after a lock
// locks it again. A right password clears the name's count; a count whose last failure is
// an hour old starts over. Counts are kept per typed name in the settings database, so a
// restart of the program does not clear them.
//
//   LoginThrottle throttle;                      // or LoginThrottle(&store) in tests
//   if (int64_t s = throttle.SecondsToWait(name, now)) show(s, throttle.Locked(name, now));
//   else if (right) throttle.Succeeded(name); else throttle.Failed(name, now);
//
// Times are wall-clock seconds since 1970; a clock set back never makes a wait longer than
// the lock.
#pragma once
#include <QHash>
#include <QString>
#include <cstdint>

struct LoginFailures {
  int32_t count = 0;  // failures in a row
  int64_t last = 0;   // the last one, seconds since 1970
};

// Where the counts are kept beyond the program's run.
class ILoginFailureStore {
 public:
  virtual ~ILoginFailureStore() = default;
  virtual bool Read(const QString& name, LoginFailures* out) = 0;
  virtual void Write(const QString& name, const LoginFailures& failures) = 0;
};

class LoginThrottle {
 public:
  static constexpr int32_t kFreeFailures = 2;
  static constexpr int32_t kLockFailures = 10;
  static constexpr int64_t kFirstWaitSeconds = 2;
  static constexpr int64_t kMaxWaitSeconds = 30;
  static constexpr int64_t kLockSeconds = 5 * 60;
  static constexpr int64_t kForgetSeconds = 60 * 60;

  // The settings database's table; a store of the caller's own (tests).
  LoginThrottle();
  explicit LoginThrottle(ILoginFailureStore* store) : store_(store) {}
  ~LoginThrottle();

  // The wait that `count` failures in a row impose after the last of them, in seconds.
  static int64_t WaitAfter(int32_t count);
  // Seconds until `name` may try again at `now`; 0 when it may now.
  int64_t SecondsToWait(const QString& name, int64_t now);
  // Whether the wait of `name` is a lock (ten failures or more).
  bool Locked(const QString& name, int64_t now);
  // A wrong password for `name`: its count after this failure.
  int32_t Failed(const QString& name, int64_t now);
  void Succeeded(const QString& name);

 private:
  LoginFailures Get(const QString& name, int64_t now);
  void Put(const QString& name, const LoginFailures& f);

  ILoginFailureStore* store_ = nullptr;
  ILoginFailureStore* owned_ = nullptr;
  QHash<QString, LoginFailures> known_;
};
