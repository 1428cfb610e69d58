#include "appserver/WebSocketSession.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "appserver/AppServerApi.h"
#include "platform/win/trace.h"

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest a reader sleeps before it looks at the stop flag again.
constexpr milliseconds kStopCheck{200};
// A peer that takes none of a frame for this long is given up.
constexpr milliseconds kSendTimeout{5000};

int PollMs(milliseconds left) { return int(std::max<int64_t>(0, std::min(left, kStopCheck).count())); }

}  // namespace

FrameMemory& FrameMemory::Process() {
  static FrameMemory memory(kWsFrameMemoryBytes);
  return memory;
}

bool FrameMemory::Take(uint64_t n, milliseconds wait, const std::atomic<bool>& stop) {
  if (n > limit_) return false;
  const auto until = Clock::now() + wait;
  std::unique_lock<std::mutex> l(lock_);
  while (used_ + n > limit_) {
    if (stop.load() || Clock::now() >= until) return false;
    freed_.wait_for(l, kStopCheck);
  }
  used_ += n;
  return true;
}

void FrameMemory::Give(uint64_t n) {
  {
    std::lock_guard<std::mutex> l(lock_);
    used_ -= std::min(used_, n);
  }
  freed_.notify_all();
}

uint64_t FrameMemory::InUse() {
  std::lock_guard<std::mutex> l(lock_);
  return used_;
}

std::string WebSocketAccept(std::string_view key) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string text(key);
  text += kGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(out), size_t(n));
}

std::string WebSocketFrame(int opcode, std::string_view payload) {
  std::string f;
  f.reserve(payload.size() + 10);
  f.push_back(char(0x80 | (opcode & 0x0F)));
  const uint64_t n = payload.size();
  if (n < 126) {
    f.push_back(char(n));
  } else if (n <= 0xFFFF) {
    f.push_back(char(126));
    f.push_back(char(n >> 8));
    f.push_back(char(n & 0xFF));
  } else {
    f.push_back(char(127));
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(char((n >> shift) & 0xFF));
  }
  f.append(payload);
  return f;
}

bool WebSocketSocket::Send(int opcode, std::string_view payload) {
  const std::string frame = WebSocketFrame(opcode, payload);
  std::lock_guard<std::mutex> l(sendLock_);
  size_t sent = 0;
  auto last = Clock::now();
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
      last = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = kSendTimeout - std::chrono::duration_cast<milliseconds>(Clock::now() - last);
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, int(left.count()));
  }
  return true;
}

WebSocketSocket::Read WebSocketSocket::ReadFully(char* out, size_t n, milliseconds firstByteWait,
                                                 milliseconds progressWait) {
  size_t got = 0;
  auto last = Clock::now();
  while (got < n) {
    if (stop_.load()) return Read::kStopped;
    const milliseconds wait = got ? progressWait : firstByteWait;
    const auto left = wait - std::chrono::duration_cast<milliseconds>(Clock::now() - last);
    if (left.count() <= 0) return Read::kTimeout;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, PollMs(left));
    if (ready <= 0) continue;
    const ssize_t r = ::recv(fd_, out + got, n - got, MSG_DONTWAIT);
    if (r > 0) {
      got += size_t(r);
      last = Clock::now();
    } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return Read::kClosed;
    }
  }
  return Read::kOk;
}

uint16_t WebSocketSocket::Close(uint16_t code) {
  const char body[2] = {char(code >> 8), char(code & 0xFF)};
  Send(8, std::string_view(body, 2));
  ::shutdown(fd_, SHUT_WR);
  return code;
}

uint16_t WebSocketSocket::Serve(const Limits& limits, const OnFrame& onFrame) {
  for (;;) {
    unsigned char h[14];
    Read r = ReadFully(reinterpret_cast<char*>(h), 2, limits.idle, limits.midFrame);
    if (r == Read::kClosed) return 0;
    if (r != Read::kOk) return Close(kWsCloseGoingAway);
    const bool fin = h[0] & 0x80, masked = h[1] & 0x80;
    const int opcode = h[0] & 0x0F, lengthBits = h[1] & 0x7F;
    // No extension was agreed, so no reserved bit may be set; a client masks every frame.
    if ((h[0] & 0x70) || !masked) return Close(kWsCloseProtocol);
    const size_t extra = lengthBits == 126 ? 2 : lengthBits == 127 ? 8 : 0;
    if ((r = ReadFully(reinterpret_cast<char*>(h + 2), extra + 4, limits.midFrame, limits.midFrame)) != Read::kOk)
      return r == Read::kClosed ? 0 : Close(kWsCloseGoingAway);
    uint64_t length = lengthBits;
    if (extra) {
      length = 0;
      for (size_t i = 0; i < extra; ++i) length = length << 8 | h[2 + i];
    }
    const unsigned char* mask = h + 2 + extra;
    const bool control = opcode & 0x08;
    if (control && (length > 125 || !fin)) return Close(kWsCloseProtocol);
    if (length > kWsMaxFrameBytes) {
      TRELO_TRACE(trace::kWarn, "app server: a WebSocket frame of %llu bytes refused (at most %u)",
                  static_cast<unsigned long long>(length), kWsMaxFrameBytes);
      return Close(kWsCloseTooBig);
    }
    if (!memory_.Take(length, limits.memoryWait, stop_)) {
      if (stop_.load()) return Close(kWsCloseGoingAway);
      TRELO_TRACE(trace::kWarn, "app server: no memory for a WebSocket frame of %llu bytes; connection closed",
                  static_cast<unsigned long long>(length));
      return Close(kWsCloseTryLater);
    }
    std::string payload(size_t(length), '\0');
    r = ReadFully(payload.data(), payload.size(), limits.midFrame, limits.midFrame);
    if (r != Read::kOk) {
      memory_.Give(length);
      return r == Read::kClosed ? 0 : Close(kWsCloseGoingAway);
    }
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i & 3]);
    uint16_t ended = 0;
    switch (opcode) {
      case 0x0:
      case 0x1:
      case 0x2: onFrame(opcode, payload); break;
      case 0x8:
        // The closing handshake: the peer's code goes back to it.
        Send(8, std::string_view(payload).substr(0, 2));
        ::shutdown(fd_, SHUT_WR);
        ended = kWsCloseNormal;
        break;
      case 0x9: Send(0xA, payload); break;
      default: break;  // a pong or a reserved opcode: never data
    }
    memory_.Give(length);
    if (ended) return ended;
  }
}

}  // namespace appserver
