// The growable byte buffer of every camera transfer: a length, a capacity and a
// block from the task allocator, always followed by a NUL so the bytes read as text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

class GrowBuffer {
 public:
  GrowBuffer() = default;
  explicit GrowBuffer(uint32_t initial) { Reserve(initial); }
  ~GrowBuffer();
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;

  // Grows to at least `needed` bytes: ((needed - 1) / 32 * 32) + 1056, the new tail zeroed.
  bool Reserve(uint32_t needed);
  // Appends and keeps a NUL behind the last byte. False when the room cannot be had.
  bool Append(const void* bytes, size_t count);
  bool Append(std::string_view text) { return Append(text.data(), text.size()); }
  void Clear();  // length 0, capacity kept

  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  const char* Text() const { return data_ ? data_ : ""; }
  std::string_view View() const { return {Text(), length_}; }
  bool Empty() const { return length_ == 0; }

 private:
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  char* data_ = nullptr;
};
