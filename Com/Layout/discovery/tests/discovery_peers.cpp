/*
 * Builds a throwaway camera network out of veth links and network namespaces, runs Python peers in
 * it, and turns the records the discovery component posts into text lines a test can compare. A
 * sleeping process holds each link's far namespace, and peers enter it through the prefix naming
 * that process. Control goes to a peer as lines on its input, and its acknowledgements come back
 * as "ok ..." lines. Records take the other way: a queue thread describes and frees each one, then
 * shares only the text, under one mutex.
 */
#include "Com/Layout/discovery/tests/discovery_peers.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/gui/text.h"
#include "platform/win/msgqueue.h"
#include "tests/support/test_support.h"

namespace disctest {

namespace {

bool Run(const std::vector<std::string>& argv) { return testsupport::RunProcess(argv).exit_code == 0; }

template <size_t N>
std::string Narrow(const char (&field)[N]) {
  // A field filled to its last byte has no terminator, so the length search stops at N.
  return std::string(field, strnlen(field, N));
}
template <size_t N>
std::string Wide(const char16_t (&field)[N]) {
  return text::Utf16ToUtf8(std::u16string_view(field, text::U16Length(field, N)));
}
// A value that is absent or not a string becomes "-", so the line keeps its columns.
std::string Value(const PROPVARIANT& v) {
  return v.vt == VT_LPWSTR && v.pwszVal ? text::Utf16ToUtf8(v.pwszVal) : std::string("-");
}

// The kind alone decides what the record is cast to. The text is a copy, so the line outlives the
// record, which the caller still has to free.
std::string Describe(WPARAM kind, LPARAM record) {
  switch (kind) {
    case dnWsdDevice:
    case dnWsdMatch: {
      const auto* r = reinterpret_cast<const WsdDeviceRecord*>(record);
      return "device " + Narrow(r->address) + " | " + Narrow(r->types) + " | " + Narrow(r->scopes) + " | " +
             Narrow(r->xaddrs);
    }
    case dnWsdResolved:
      return "resolved " + Narrow(reinterpret_cast<const WsdDeviceRecord*>(record)->address);
    case dnWsdBye:
      return "bye " + Narrow(reinterpret_cast<const WsdByeRecord*>(record)->address);
    case dnWsdUnresolved:
      return "unresolved " + Narrow(reinterpret_cast<const WsdByeRecord*>(record)->address);
    case dnQvProbeReply: {
      const auto* r = reinterpret_cast<const QvProbeRecord*>(record);
      return "vendor " + Wide(r->name) + " " + Wide(r->ipaddr) + " " + std::to_string(r->httpport) + " " +
             Wide(r->model);
    }
    case dnSsdpAdd:
    case dnSsdpChange:
    case dnSsdpRemove: {
      const auto* r = reinterpret_cast<const SsdpDeviceRecord*>(record);
      const char* sign = kind == dnSsdpAdd ? "ssdp+ " : kind == dnSsdpChange ? "ssdp~ " : "ssdp- ";
      return sign + Value(r->values[SsdpDeviceRecord::kId]) + " " + Value(r->values[SsdpDeviceRecord::kFriendlyName]) +
             " " + Value(r->values[SsdpDeviceRecord::kPresentation]);
    }
    default:
      return "unknown " + std::to_string(kind);
  }
}

}  // namespace

// ---------------------------------------------------------------- the network

Network::~Network() {
  for (auto& h : holders_) h->Kill();
}

bool Network::Start(const std::vector<std::vector<std::string>>& links, std::string* why) {
  auto fail = [&](const std::string& what) {
    if (why) *why = what;
    return false;
  };
  // This comes first, so that the links, addresses and routes below are made in the test's own
  // namespace and not in the machine's.
  if (!testsupport::EnterOwnNetwork(why)) return false;
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string ours = Interface(i), theirs = "td" + std::to_string(i) + "b";
    if (!Run({"ip", "link", "add", ours, "type", "veth", "peer", "name", theirs}) ||
        !Run({"ip", "addr", "add", OurAddress(i) + "/24", "dev", ours}) || !Run({"ip", "link", "set", ours, "up"}))
      return fail("this computer's side of link " + std::to_string(i));
    // The cameras' side; the holder keeps none of the test's output open (see camtest::CameraNetwork).
    testsupport::ChildOptions quiet;
    quiet.out = testsupport::ChildOutput::kDiscard;
    quiet.discard_err = true;
    // A namespace without a name lasts only while something holds it, here the sleeper, which ends
    // by itself after ten minutes.
    holders_.push_back(std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"unshare", "-n", "sleep", "600"}, quiet));
    // Until unshare has taken effect the child is still in our namespace, and its pid would name
    // the wrong place to move the link to.
    const bool own = holders_.back()->started() &&
                     testsupport::WaitForOwnNetwork(holders_.back()->pid(), std::chrono::seconds(30));
    if (!own) return fail("unshare -n");
    const std::string pid = std::to_string(holders_.back()->pid());
    bool moved = false;
    for (int t = 0; t < 100 && !moved; ++t) {
      usleep(50000);
      moved = Run({"ip", "link", "set", theirs, "netns", pid}) &&
              Run({"nsenter", "-t", pid, "-n", "ip", "link", "set", "lo", "up"});
    }
    if (!moved) return fail("the cameras' namespace of link " + std::to_string(i));
    for (const std::string& a : links[i])
      if (!Run({"nsenter", "-t", pid, "-n", "ip", "addr", "add", a + "/24", "dev", theirs}))
        return fail("camera address " + a);
    // The link has to be up before a route through it is accepted. The namespace has no default
    // route, so multicast needs this one.
    if (!Run({"nsenter", "-t", pid, "-n", "ip", "link", "set", theirs, "up"}) ||
        !Run({"nsenter", "-t", pid, "-n", "ip", "route", "add", "224.0.0.0/4", "dev", theirs}))
      return fail("the cameras' side of link " + std::to_string(i));
  }
  return true;
}

// The closing "--" keeps nsenter from reading the program's options as its own. A link out of
// range gives pid -1, which names no process.
std::vector<std::string> Network::Prefix(size_t link) const {
  return {"/usr/bin/nsenter", "-t", std::to_string(link < holders_.size() ? holders_[link]->pid() : -1), "-n", "--"};
}

// ---------------------------------------------------------------- peers

Peer::Peer(const std::vector<std::string>& prefix, const std::string& script, const std::vector<std::string>& args) {
  const char* src = std::getenv("TRELO_SOURCE_DIR");
  const std::string ready = dir_ / "ready";
  std::vector<std::string> argv = prefix;
  for (const std::string& a : {std::string(testsupport::kPython), std::string("-B"),
                               std::string(src ? src : ".") + "/" + script, std::string("--ready-file"), ready})
    argv.push_back(a);
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildOptions withInput;
  withInput.input = true;
  process_ = std::make_unique<testsupport::ChildProcess>(argv, withInput);
  // The constructor reports no failure itself: a peer that has written nothing to its ready file
  // within 20 seconds leaves ready_ false, which callers check through Ready().
  ready_ = !process_->WaitForFile(ready, [](const std::string& t) { return !t.empty(); }, std::chrono::seconds(20))
                .empty();
}

Peer::~Peer() {
  // End of input asks the peer to finish. It gets about two seconds (40 waits of 50 ms) before it
  // is killed.
  process_->CloseInput();
  for (int i = 0; i < 40 && !process_->Exited(); ++i) usleep(50000);
  process_->Kill();
}

bool Peer::Command(const std::string& line) {
  // The acknowledgement repeats the whole command, "hello" being answered by "ok hello", so other
  // output of the peer is not mistaken for it.
  if (!process_->Send(line + "\n")) return false;
  return !process_->WaitForLine([&](const std::string& l) { return l == "ok " + line; }, std::chrono::seconds(10))
              .empty();
}

std::string Peer::Ask(const std::string& line) {
  if (!process_->Send(line + "\n")) return {};
  const std::string answer = process_->WaitForLine(
      [&](const std::string& l) { return l.rfind("ok " + line + " ", 0) == 0; }, std::chrono::seconds(10));
  // Cuts "ok ", the question and one blank: for "sent" that is 4 + 4 = 8 characters, so "ok sent
  // 10000 9" gives "10000 9".
  return answer.empty() ? answer : answer.substr(line.size() + 4);
}

// ---------------------------------------------------------------- the flood

Flood::Flood() {
  // The two ranges do not overlap, and they leave .1 to our end of link 0 and .2 to .9 to a test's
  // own cameras.
  for (int i = 10; i < 110; ++i) hellos.push_back("10.98.1." + std::to_string(i));
  for (int i = 200; i < 210; ++i) matches.push_back("10.98.1." + std::to_string(i));
}

std::vector<std::string> Flood::Link(std::vector<std::string> others) const {
  others.insert(others.end(), hellos.begin(), hellos.end());
  others.insert(others.end(), matches.begin(), matches.end());
  return others;
}

std::vector<std::string> Flood::PeerArgs(int matchesEach) const {
  std::vector<std::string> a = {"--matches", std::to_string(matchesEach), "--hello-from"};
  a.insert(a.end(), hellos.begin(), hellos.end());
  a.push_back("--match-from");
  a.insert(a.end(), matches.begin(), matches.end());
  return a;
}

// ---------------------------------------------------------------- the inbox

Inbox::Inbox() {
  DWORD id = 0;
  // Started in the body, when the mutex, the condition and the counters the thread uses are
  // already constructed, though they are declared after thread_.
  thread_ = win::StartQueueThread(
      [this] {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
          if (msg.message != kMessage) continue;
          // A mark carries no record, so it must be caught before the describing and freeing
          // below.
          if (msg.wParam == kDrainMark) {
            std::lock_guard<std::mutex> hold(lock_);
            ++marksSeen_;
            changed_.notify_all();
            continue;
          }
          // The text is taken before the record is freed, and both happen outside the lock, which
          // covers only the shared list.
          const std::string line = Describe(msg.wParam, msg.lParam);
          FreeScoutnetRecord(msg.wParam, msg.lParam);
          std::lock_guard<std::mutex> hold(lock_);
          lines_.push_back(line);
          changed_.notify_all();
        }
      },
      &id);
  threadId_ = id;
}

Inbox::~Inbox() {
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  // The thread uses this object's members, so it has to be gone before they are destroyed.
  thread_.join();
}

bool Inbox::WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
                    std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(lock_);
  // pred runs with lock_ held, so it must look only at the lines it is given: calling Lines() or
  // Count() from it would lock the same mutex twice. It is tried before any waiting, so lines
  // already there count.
  return changed_.wait_for(hold, bound, [&] { return pred(lines_); });
}

bool Inbox::Drain(std::chrono::milliseconds bound) {
  uint64_t mark = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mark = ++marksPosted_;
  }
  if (!PostThreadMessageW(threadId_, kMessage, kDrainMark, 0)) return false;
  std::unique_lock<std::mutex> hold(lock_);
  // Marks are numbered so that a late one does not satisfy a later call: if the first Drain timed
  // out with mark 1 still queued, the next waits for marksSeen_ to reach 2.
  return changed_.wait_for(hold, bound, [&] { return marksSeen_ >= mark; });
}

std::vector<std::string> Inbox::Lines() {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

int Inbox::Count(const std::string& start) {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  // A plain prefix test: "device urn:uuid:a" also counts a device "urn:uuid:ab", unless the text
  // ends with the blank that follows the address.
  for (const std::string& l : lines_) n += l.rfind(start, 0) == 0;
  return n;
}

bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!pred() && std::chrono::steady_clock::now() < until) usleep(20000);
  // pred is asked once more after the loop, even if it has just held, and this last answer is
  // returned. It must bear repeated calls, and a state that holds only briefly can be missed.
  return pred();
}

}  // namespace disctest
