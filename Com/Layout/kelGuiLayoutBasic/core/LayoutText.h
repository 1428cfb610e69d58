// A text of the layout component's string table, in the language chosen now. Units say
// `using layout::Text;` rather than defining their own, so they can compile together.
#pragma once
#include <QString>

#include "platform/gui/string_table.h"

namespace layout {
inline QString Text(UINT id) { return gui::LoadString(id, "kelGuiLayoutBasic"); }
}  // namespace layout
