#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"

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
NoticeRunner& Notice() {
  static NoticeRunner n;
  return n;
}
}  // namespace

void SetMainWindowFactory(MainWindowFactory factory) { Factory() = std::move(factory); }
const MainWindowFactory& GetMainWindowFactory() { return Factory(); }
void SetLoginRunner(LoginRunner runner) { Runner() = std::move(runner); }
const LoginRunner& GetLoginRunner() { return Runner(); }
void SetNoticeRunner(NoticeRunner runner) { Notice() = std::move(runner); }
const NoticeRunner& GetNoticeRunner() { return Notice(); }
}  // namespace layout
