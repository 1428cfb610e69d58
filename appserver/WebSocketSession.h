// The WebSocket side of a server, read and written on the connection's own socket:
// the engine reads a whole frame into memory before anyone may look at its length, so
// a peer could make it hold gigabytes. Here a frame's length is known from its first
// bytes: a frame over kWsMaxFrameBytes closes the connection before any of it is read,
// and the frames being read by all connections together stay within
// kWsFrameMemoryBytes (a frame that does not fit waits, unread, in the peer's socket).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace appserver {

// Bytes of frames being read, shared by every connection of the process.
class FrameMemory {
 public:
  explicit FrameMemory(uint64_t limit) : limit_(limit) {}
  static FrameMemory& Process();
  // Takes n bytes when they are free within `wait`; false when they are not, or when
  // `stop` is set meanwhile.
  bool Take(uint64_t n, std::chrono::milliseconds wait, const std::atomic<bool>& stop);
  void Give(uint64_t n);
  uint64_t InUse();

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  const uint64_t limit_;
  uint64_t used_ = 0;
};

// The Sec-WebSocket-Accept answer to a Sec-WebSocket-Key.
std::string WebSocketAccept(std::string_view key);
// A whole frame as a server sends it (unmasked, FIN set).
std::string WebSocketFrame(int opcode, std::string_view payload);

// Close codes the server sends.
inline constexpr uint16_t kWsCloseNormal = 1000;
inline constexpr uint16_t kWsCloseGoingAway = 1001;
inline constexpr uint16_t kWsCloseProtocol = 1002;
inline constexpr uint16_t kWsCloseTooBig = 1009;
inline constexpr uint16_t kWsCloseTryLater = 1013;

// One upgraded connection's socket. Reads happen on one thread (Serve); Send may be
// called from any thread.
class WebSocketSocket {
 public:
  struct Limits {
    std::chrono::milliseconds idle;       // no frame begins for this long: the connection ends
    std::chrono::milliseconds midFrame;   // a frame under way makes no progress for this long: it ends
    std::chrono::milliseconds memoryWait; // a frame waits this long for memory before the connection ends
  };
  // Called with each text, binary or continuation frame's opcode and payload.
  using OnFrame = std::function<void(int opcode, const std::string& payload)>;

  WebSocketSocket(int fd, const std::atomic<bool>& stop, FrameMemory& memory) : fd_(fd), stop_(stop), memory_(memory) {}

  // Writes a frame; false when the socket is gone or the peer takes nothing for 10 s.
  bool Send(int opcode, std::string_view payload);
  // Reads frames until the peer closes, breaks a rule or a limit, or stop is set;
  // answers pings and the closing handshake. The close code it sent (0: none).
  uint16_t Serve(const Limits& limits, const OnFrame& onFrame);

 private:
  enum class Read { kOk, kClosed, kTimeout, kStopped };
  Read ReadFully(char* out, size_t n, std::chrono::milliseconds firstByteWait, std::chrono::milliseconds progressWait);
  uint16_t Close(uint16_t code);

  const int fd_;
  const std::atomic<bool>& stop_;
  FrameMemory& memory_;
  std::mutex sendLock_;
};

}  // namespace appserver
