// flowgate-probe: drives the stream-control component headless. Each mode lives in
// its own file and registers itself with TRELO_PROBE_MODE; the main program picks
// the mode by the first argument.
#pragma once
#include <string>
#include <vector>

namespace probe {

// argv holds the arguments after the program name, the mode flag first.
using ModeFn = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* flag, const char* usage, ModeFn run);
};

// Prepares the component model: the build's registry (or $TRELO_REGISTRY_ROOT) and COM.
void InitComponents();
// The value after `name` in args, or `fallback`.
std::string Option(const std::vector<std::string>& args, const std::string& name, const std::string& fallback = "");
bool Flag(const std::vector<std::string>& args, const std::string& name);
std::u16string Wide(const std::string& s);

}  // namespace probe

#define TRELO_PROBE_MODE(id, flag, usage, fn) static ::probe::Registrar probe_mode_##id(flag, usage, fn)
