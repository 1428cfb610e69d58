// Stands in for the watchdog in the tests: writes its argument beside itself
// (mtrelo.arg) and waits to be ended.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  std::string dir(self);
  dir.resize(dir.rfind('/'));
  const std::string out = dir + "/mtrelo.arg";
  const std::string temp = out + ".tmp";
  if (FILE* f = std::fopen(temp.c_str(), "w")) {
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? "\n" : "", argv[i]);
    std::fclose(f);
    std::rename(temp.c_str(), out.c_str());
  }
  for (;;) pause();
}
