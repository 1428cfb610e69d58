// Test helper: writes to the hive under TRELO_REGISTRY_ROOT without end; says "r" on standard
// output after its first write, so the test kills it at a moment when it is busy writing.
#include <unistd.h>

#include <string>

#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  std::string tag = argc > 1 ? argv[1] : "w";
  auto w = reg::Key::Create(HKEY_CURRENT_USER, "W");
  if (!w) return 1;
  std::string filler(256, 'x');
  for (unsigned i = 0;; ++i) {
    if (w->SetString("n" + tag + "_" + std::to_string(i % 8), filler) != 0) return 1;
    if (i == 0 && write(1, "r\n", 2) != 2) return 1;
  }
}
