// The product's per-user registry key and the names of its values that the layout
// core reads and writes (the watchdog and the launcher read them too).
#pragma once

namespace layout {
inline constexpr const char* kProductKey = "SOFTWARE\\Corvane\\Trelo\\Trelo-Lite";
inline constexpr const char* kValueLoginUser = "LoginUserDbIndex";
inline constexpr const char* kValueAutoLoginUser = "AutoLoginUserDbIndex";
inline constexpr const char* kValueRecordingPath = "RecordingPath";
inline constexpr const char* kValueHideConfigButtons = "HideSysToolbarConfigBtns";
inline constexpr const char* kValueRestarter = "TreloRestarterProcessHandle";
}  // namespace layout
