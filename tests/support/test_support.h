// What tests repeat, once: a temporary folder, programs run by argument vector (never
// through a shell) with their output read back, child processes (test peers) started
// and stopped by process id, and the tools people use to read what the client wrote:
// sqlite3, ffprobe and sox.
//
//   testsupport::TempDir dir;
//   auto r = testsupport::RunProcess({"ffmpeg", "-v", "error", ...});
//   EXPECT_EQ(testsupport::StreamCodecs(dir / "out.mp4"), "h264 aac ");
//   testsupport::SoxStats s = testsupport::SoxStatsOfRaw(file, 48000, 2);
//   EXPECT_NEAR(s.Value("RMS     amplitude"), 0.09, 0.02);
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace testsupport {

// A point where code under test stops until the test lets it go, so that the test can ask
// what else still answers meanwhile. Hold() on the held thread (it returns once opened, or
// after a minute, so that a failed test ends); WaitHeld() on the test's thread (false when
// nothing arrived within the limit); Open() lets every holder go, and every later Hold() pass.
class Gate {
 public:
  void Hold() {
    std::unique_lock lk(lock_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lk, std::chrono::minutes(1), [&] { return open_; });
  }
  bool WaitHeld(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(lock_);
    return changed_.wait_for(lk, limit, [&] { return held_; });
  }
  void Open() {
    std::lock_guard lk(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false, open_ = false;
};

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// ---------------------------------------------------------------- programs
struct ProcessResult {
  int exit_code = -1;  // -1 when it could not start, did not exit normally or ran out of time
  std::string out;     // standard output
  std::string err;     // standard error
};

struct ProcessOptions {
  std::string cwd;                               // empty: the test's own
  std::string input;                             // written to its standard input
  std::vector<std::string> env;                  // "NAME=value", over the test's own environment
  std::chrono::seconds timeout{600};             // killed (SIGKILL) after this
};

// Runs argv[0] (looked up on PATH) with the arguments and waits for it, collecting both
// outputs.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd);

// Where a program running beside the test reads and writes (ChildProcess).
enum class ChildOutput { kPipe, kInherit, kDiscard };
// Every member has its default here, so options name only what differs ({.out = kDiscard}).
struct ChildOptions {
  bool input = false;                    // a pipe to its standard input (Send, CloseInput); else /dev/null
  ChildOutput out = ChildOutput::kPipe;  // its standard output: a pipe the test reads, the test's own, /dev/null
  std::string out_file{};                // ... or appended to this file
  bool discard_err = false;              // its standard error to /dev/null instead of the test's own
  std::string err_file{};                // ... or appended to this file
  std::vector<std::string> env{};        // "NAME=value", over the test's own environment
  std::string cwd{};                     // empty: the test's own
};

// A program running beside the test (a test peer, a server, a process holding a lock or a
// namespace): its standard output is read line by line while the test waits for one, its
// standard error goes to the test's (unless the options say otherwise); stopped by its
// process id (SIGTERM, then SIGKILL after 5 s) when the object goes.
//   testsupport::ChildProcess holder({"unshare", "-n", "sleep", "600"},
//                                     {.out = testsupport::ChildOutput::kDiscard, .discard_err = true});
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads its output until a line for which `match` answers true (that line), or until
  // the bound or the end of its output (empty).
  std::string WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds bound);
  // The next line of its output, or empty after the bound.
  std::string ReadLine(std::chrono::milliseconds bound);
  // For a program that says it is ready in a file: the file's content once `complete`
  // answers true for it; empty when the program ended first or the bound passed.
  std::string WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& complete,
                          std::chrono::milliseconds bound);
  // Writes to its standard input (options.input); CloseInput gives it the end of its input.
  bool Send(const std::string& text);
  void CloseInput();
  // Whether it has ended (reaped if so); never waits.
  bool Exited();
  // Waits for it to end by itself: its exit code, -1 when a signal ended it.
  int Wait();
  int Kill();  // SIGKILL at once and reaped (a camera losing power): its exit code, -1 when the signal ended it
  void Stop();  // SIGTERM, SIGKILL after 5 s, reaped

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Moves this process's thread (and the threads and programs it starts afterwards) into a
// network namespace of its own whose loopback is up: addresses, links and rules a test makes
// there reach nothing outside. Needs root; false, with the reason in *why, when it cannot
// (a loopback that does not come up also fails the test).
// Call before the test starts threads of its own.
bool EnterOwnNetwork(std::string* why = nullptr);

// Waits up to `bound` until process `pid` (one started as "unshare -n ...") is in a network
// namespace other than this process's. Until unshare has made its own, what is done "in its
// namespace" (a link moved there, an address added with nsenter) lands in this one, and the
// next step then finds no link: on a loaded machine that start can take a while.
bool WaitForOwnNetwork(pid_t pid, std::chrono::milliseconds bound);

// The Python a test starts: the system's own, which scripts/install-deps.sh installs with the
// modules the peers import (python3-gi, python3-websockets, ...). A python3 earlier on PATH, a
// version manager's, lacks them, and its stand-in script takes about 0.4 CPU-s to start.
inline constexpr const char* kPython = "/usr/bin/python3";

// Whether a program of that name is on PATH (tests skip what needs a missing tool).
bool OnPath(const std::string& program);

// The build's program folder (TRELO_BIN_DIR, else "bin").
std::string BinDir();

// The calendar second of a local wall time (daylight saving decided by the zone, TZ).
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

// ---------------------------------------------------------------- files and ports
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// A TCP port on 127.0.0.1 that was free a moment ago, outside the range the system hands to
// outgoing connections (so tests running beside this one do not take it meanwhile).
int FreeLoopbackPort();
// A port another program holds: a socket listening on every address, until it goes.
class ListeningPort {
 public:
  ListeningPort();
  ~ListeningPort();
  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;
  int port() const { return port_; }  // 0 when no socket could listen

 private:
  int fd_ = -1;
  int port_ = 0;
};
// Writes `python_literal` (a Python expression) as JSON with Python's own writer
// (ensure_ascii=False, UTF-8) to `path`.
bool WriteJsonWithPython(const std::string& path, const std::string& python_literal);

// An X server of the test's own: Xvfb on a display number nobody uses, ready for connections,
// ended when the object goes. Display() is ":<n>", or empty when Xvfb is missing or did not start.
//   testsupport::XvfbServer x;  ASSERT_FALSE(x.Display().empty());
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1280x800x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A system bus of the test's own (dbus-daemon) with the test login manager on it
// (trelo-fake-logind): a program given Address() as its system bus follows session "1"
// of a seat it shares with session "2". Address() is empty when either did not start.
//   testsupport::LoginManagerBus login;  ASSERT_FALSE(login.Address().empty());
//   login.SessionCall("1", "Lock");   // as `loginctl lock-session` does
class LoginManagerBus {
 public:
  // manager_options go to the login manager ("--no-session", "--invalidate"); without
  // with_manager the bus stays empty.
  explicit LoginManagerBus(const std::vector<std::string>& manager_options = {}, bool with_manager = true);
  ~LoginManagerBus();
  LoginManagerBus(const LoginManagerBus&) = delete;
  LoginManagerBus& operator=(const LoginManagerBus&) = delete;
  const std::string& Address() const { return address_; }
  // Calls a method of a session's object and waits for its answer: "Lock", "Unlock",
  // "Activate", or "SetLockedHint" with argument "boolean:true"; false when it failed.
  bool SessionCall(const std::string& session, const std::string& method, const std::string& argument = {});

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> bus_, manager_;
  std::string address_;
};

// A stand-in for the desktop's opener (xdg-open): while it lives, PATH names only its folder, so
// no real opener of the machine is started. It writes down its process id, its argument count
// and its first argument, then sleeps `seconds` and ends with `code`; without `install` there is
// no opener on PATH at all.
//   testsupport::StandInOpener opener;  ... click ...  EXPECT_EQ(opener.Argument(), "http://10.0.0.5/");
class StandInOpener {
 public:
  explicit StandInOpener(int seconds = 0, int code = 0, bool install = true);
  ~StandInOpener();
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;
  bool Ran() const;
  // The first argument once written down (empty after `bound` without one); its count.
  std::string Argument(std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
  std::string ArgumentCount() const;
  // True once it has ended and been reaped by its parent (a zombie keeps its /proc entry).
  bool Reaped(std::chrono::milliseconds bound = std::chrono::seconds(20)) const;

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_;  // after dir_: PATH is put back before the folder goes
};

// ---------------------------------------------------------------- the tools people use
// The argument vector of sqlite3 [options] <db> <sql>, run as a person reads a database that a
// program is writing: a writer's lock is waited out (up to a generous 30 s, a commit on a
// loaded machine under a sanitizer) instead of failing at once with "database is locked".
std::vector<std::string> SqliteCommand(const std::string& db, const std::string& sql,
                                       const std::vector<std::string>& options = {});

// sqlite3 [options] <db> <sql>: what the tool prints. A failure of the tool fails the test.
std::string Sqlite3(const std::string& db, const std::string& sql, const std::vector<std::string>& options = {});

// The rows sqlite3 prints for a query, columns separated by commas; none when the tool fails,
// as it does while a recorder has not made the table yet: for tests that poll what a running
// writer has written. A writer's lock is waited out, not answered with no rows.
std::vector<std::string> SqliteRows(const std::string& db, const std::string& sql);

// ffprobe -show_entries <entries> -of csv=p=0: what it prints ("" when it cannot read the file).
std::string FfprobeEntries(const std::string& file, const std::string& entries);
// The streams' codec names, each followed by a space ("h264 aac ").
std::string StreamCodecs(const std::string& file);
// The container's duration in seconds (0 when unknown).
double DurationSeconds(const std::string& file);

// What `sox ... -n stat` says about a sound.
struct SoxStats {
  std::string text;
  // The number after "key:" ("RMS     amplitude", "Length (seconds)"); -1 when absent.
  double Value(const std::string& key) const;
};
// Statistics of raw signed 16-bit PCM (channels interleaved), of its first channel, after
// the sox effects given ({"trim", "1.0"}: from the second second on).
SoxStats SoxStatsOfRaw(const std::string& file, int rate, int channels, const std::vector<std::string>& effects = {});

}  // namespace testsupport
