// Holds the shared connection on a thread of its own, as a long write elsewhere would, until
// Release or the limit: a test makes sure what it runs meanwhile does not wait for it.
//
//   SharedConnectionHolder held;
//   MakeThePage();
//   EXPECT_TRUE(held.Release()) << "the page waited for the shared connection";
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"

class SharedConnectionHolder {
 public:
  // Returns once the connection is held (at once, without one: then Release answers false).
  explicit SharedConnectionHolder(std::chrono::seconds limit = std::chrono::seconds(30)) : db_(SharedDatabase()) {
    if (!db_) return;
    holder_ = std::thread([this, limit] {
      auto held = db_->lock();
      std::unique_lock<std::mutex> l(m_);
      holding_ = true;
      cv_.notify_all();
      heldThrough_ = cv_.wait_for(l, limit, [this] { return released_; });
    });
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return holding_; });
  }
  ~SharedConnectionHolder() { Release(); }
  SharedConnectionHolder(const SharedConnectionHolder&) = delete;
  SharedConnectionHolder& operator=(const SharedConnectionHolder&) = delete;

  // Lets the connection go; true when it was held until now (the limit did not run out).
  bool Release() {
    {
      std::lock_guard<std::mutex> l(m_);
      released_ = true;
    }
    cv_.notify_all();
    if (holder_.joinable()) holder_.join();
    return heldThrough_;
  }

 private:
  std::shared_ptr<CppSQLite3DB> db_;
  std::mutex m_;
  std::condition_variable cv_;
  bool holding_ = false, released_ = false, heldThrough_ = false;
  std::thread holder_;
};
