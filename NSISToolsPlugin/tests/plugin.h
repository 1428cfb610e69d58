// The installer plug-in loaded as the setup program loads it: by path, its exports looked up by
// name, each called with a stack the test builds and reads back.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NSISToolsPlugin/InstallerStack.h"
#include "platform/com/wintypes.h"

namespace installer_test {

using Export = void (*)(HWND, int, char*, installer::stack_t**);

class Plugin {
 public:
  Plugin() {
    const char* path = getenv("TOOLS_PLUGIN");
    handle_ = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  }
  ~Plugin() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  Export Find(const char* name) const { return handle_ ? reinterpret_cast<Export>(dlsym(handle_, name)) : nullptr; }

  // Pushes `args` (the last one ends on top, as the setup script pushes them in reverse), calls
  // the export and returns what it left on the stack, top first.
  std::vector<std::string> Call(const char* name, const std::vector<std::string>& args, int string_size = 1024) const {
    installer::stack_t* top = nullptr;
    installer::Stack stack(&top, string_size);
    for (const std::string& a : args) stack.Push(a);
    Export f = Find(name);
    EXPECT_NE(f, nullptr) << name;
    if (f) f(nullptr, string_size, nullptr, &top);
    std::vector<std::string> left;
    while (auto s = stack.Pop()) left.push_back(*s);
    return left;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace installer_test
