#pragma once
#include <atomic>

// Counts live payloads, so a test sees each one freed exactly once.
struct Counted {
  static inline std::atomic<int> alive{0};
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
};
