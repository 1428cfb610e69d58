// Environment variables for one scope. Tests that point the program at a folder, a zone or a
// display of their own share the process with the tests after them: what a test set is put back
// however it ends (an ASSERT returns early, and a restore written at a test's end is skipped).
#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

// Sets a variable (nullptr removes it) and puts back what was there, or its absence.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Put(value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { Put(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Put(const char* value) {
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

// TZ for one scope; the C library reads the zone again on the way in and on the way out.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
  ~ScopedZone() {
    env_.reset();
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace testsupport
