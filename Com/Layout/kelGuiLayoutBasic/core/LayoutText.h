// A text of the layout component's string table, in the language chosen now. Units say
// `using layout::Text;` rather than defining their own, so they can compile together.
#pragma once
#include <QString>

#include <string>

#include "platform/gui/string_table.h"

namespace layout {
// The string table the layout component's texts are in.
inline constexpr char kTextModule[] = "kelGuiLayoutBasic";
inline QString Text(UINT id) { return gui::LoadString(id, kTextModule); }
inline std::u16string TextU16(UINT id) { return gui::LoadStringU16(id, kTextModule); }
}  // namespace layout
