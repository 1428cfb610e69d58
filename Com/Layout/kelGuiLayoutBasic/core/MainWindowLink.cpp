#include "Com/Layout/kelGuiLayoutBasic/core/MainWindowLink.h"

namespace layout {
namespace {
MainWindowFactory& Factory() {
  static MainWindowFactory f;
  return f;
}
LoginRunner& Runner() {
  static LoginRunner r;
  return r;
}
}  // namespace

void SetMainWindowFactory(MainWindowFactory factory) { Factory() = std::move(factory); }
const MainWindowFactory& GetMainWindowFactory() { return Factory(); }
void SetLoginRunner(LoginRunner runner) { Runner() = std::move(runner); }
const LoginRunner& GetLoginRunner() { return Runner(); }
}  // namespace layout
