// A small disk of a test's own: a tmpfs mounted in a mount namespace of the test process,
// so it is gone with the process and nobody else sees it. Needs root; the namespace must
// be entered before the process has a second thread.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class SmallDisk {
 public:
  // Enters a mount namespace of this process's own; false and why when it may not.
  static bool EnterNamespace(std::string* why) {
    if (::geteuid() != 0) return *why = "needs root for a mount namespace", false;
    if (::unshare(CLONE_NEWNS) != 0) return *why = std::string("unshare: ") + std::strerror(errno), false;
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return *why = std::string("private mounts: ") + std::strerror(errno), false;
    return true;
  }

  // Mounts a tmpfs of `megabytes` on `dir` (made when missing).
  bool Mount(const std::filesystem::path& dir, int megabytes) {
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(megabytes) + "m";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    dir_ = dir;
    return true;
  }
  ~SmallDisk() {
    if (!dir_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  // Takes all the room that is left with a file of its own.
  void Fill() {
    const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(1 << 16, 'x');
    for (size_t size = block.size(); size;) {
      if (::write(fd, block.data(), size) < 0) size /= 2;  // down to the last bytes
    }
    ::close(fd);
  }
  // Gives the room back.
  void Free() { std::filesystem::remove(dir_ / "filler"); }

 private:
  std::filesystem::path dir_;
};
