// The product's per-user registry key and the names of its values that the layout
// core reads and writes. The helper programs read them too: the names they share are
// theirs (common/helpers/helper_args.h).
#pragma once
#include "common/helpers/helper_args.h"

namespace layout {
inline constexpr const char* kProductKey = helpers::kUserKeyPath;
inline constexpr const char* kValueLoginUser = helpers::kValueLoginUser;
inline constexpr const char* kValueAutoLoginUser = helpers::kValueAutoLoginUser;
inline constexpr const char* kValueRecordingPath = helpers::kValueRecordingPath;
inline constexpr const char* kValueRestarter = helpers::kValueRestarter;
inline constexpr const char* kValueHideConfigButtons = "HideSysToolbarConfigBtns";
}  // namespace layout
