#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "NSISToolsPlugin/InstallerStack.h"
#include "NSISToolsPlugin/tests/plugin.h"
#include "tests/support/test_support.h"

namespace {

using installer::Stack;
using installer::stack_t;

TEST(InstallerStack, PluginLoadsWithItsThreeExports) {
  installer_test::Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  for (const char* name : {"ActivateBrowserPlugIn", "WaitForAllBrowsers", "LoadStringFromEXE"})
    EXPECT_NE(plugin.Find(name), nullptr) << name;
  // Nothing else: the code it links in cannot stand in for the setup program's own symbols.
  auto nm = testsupport::RunProcess({"nm", "-D", "--defined-only", getenv("TOOLS_PLUGIN")});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::istringstream lines(nm.out);
  std::vector<std::string> functions;
  for (std::string address, kind, name; lines >> address >> kind >> name;)
    if (kind == "T") functions.push_back(name);
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions, (std::vector<std::string>{"ActivateBrowserPlugIn", "LoadStringFromEXE", "WaitForAllBrowsers"}));
}

TEST(InstallerStack, PushPopAndCuts) {
  struct Case {
    const char* what;
    int size;
    std::string pushed;
    size_t pop_max;  // 0: a plain pop
    std::string popped;
  };
  const Case cases[] = {
      {"fits", 16, "abc", 0, "abc"},
      {"cut to the string size, terminator included", 8, "abcdefghij", 0, "abcdefg"},
      {"never inside a character", 6, "\xC3\xA9\xC3\xA9\xC3\xA9", 0, "\xC3\xA9\xC3\xA9"},
      {"pop of at most n bytes", 64, "abcdefghij", 4, "abcd"},
      {"empty text", 16, "", 0, ""},
  };
  for (const Case& c : cases) {
    stack_t* top = nullptr;
    Stack stack(&top, c.size);
    stack.Push("below");
    stack.Push(c.pushed);
    auto got = c.pop_max ? stack.Pop(c.pop_max) : stack.Pop();
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.popped) << c.what;
    EXPECT_EQ(stack.Pop().value_or("?"), "below") << c.what;
    EXPECT_FALSE(stack.Pop()) << c.what << ": pop on empty";
    EXPECT_EQ(stack.PopInt(), 0) << c.what << ": integer from empty";
    EXPECT_EQ(top, nullptr);
  }
}

TEST(InstallerStack, UnterminatedEntryIsReadOnlyToTheStringSize) {
  // A setup program's entry filled to the last byte: nothing past the field is read (ASan).
  constexpr int kSize = 16;
  auto* entry = static_cast<stack_t*>(calloc(1, offsetof(stack_t, text) + kSize));
  memset(entry->text, 'x', kSize);
  stack_t* top = entry;
  Stack stack(&top, kSize);
  EXPECT_EQ(stack.Pop().value_or(""), std::string(kSize, 'x'));
}

TEST(InstallerStack, IntegerRules) {
  const std::pair<const char*, int> cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"017", 15},  {"-5", -5},   {"42abc", 42}, {"09", 0},
      {"0", 0},     {"", 0},      {"abc", 0},   {"-", 0},     {"0x", 0},     {"-0x10", 0},
      {"4294967295", -1},  // wraps like the setup program's own reader
      {"2147483647", 2147483647},
  };
  for (auto [text, value] : cases) {
    EXPECT_EQ(installer::ParseInstallerInt(text), value) << text;
    stack_t* top = nullptr;
    Stack stack(&top, 1024);
    stack.Push(text);
    EXPECT_EQ(stack.PopInt(), value) << text;
  }
  stack_t* top = nullptr;
  Stack stack(&top, 1024);
  stack.PushInt(-123);
  EXPECT_EQ(stack.Pop().value_or(""), "-123");
}

}  // namespace
