// Stands in for a helper program in the tests (the watchdog, the launcher): writes
// its argument beside itself (<its name>.arg) and its process id (<its name>.pid),
// then waits to be ended.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  // argv[0] keeps the name it was started by, also through a symbolic link.
  std::string dir(self);
  dir.resize(dir.rfind('/'));
  std::string name(argv[0]);
  name.erase(0, name.rfind('/') + 1);
  const std::string base = dir + "/" + name;
  if (FILE* f = std::fopen((base + ".pid.tmp").c_str(), "w")) {
    std::fprintf(f, "%d", int(getpid()));
    std::fclose(f);
    std::rename((base + ".pid.tmp").c_str(), (base + ".pid").c_str());
  }
  const std::string out = base + ".arg";
  const std::string temp = out + ".tmp";
  if (FILE* f = std::fopen(temp.c_str(), "w")) {
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? "\n" : "", argv[i]);
    std::fclose(f);
    std::rename(temp.c_str(), out.c_str());
  }
  for (;;) pause();
}
