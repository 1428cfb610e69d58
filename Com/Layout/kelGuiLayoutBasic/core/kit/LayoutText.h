// A text of the layout component's string table, in the language chosen now. Units say
// `using layout::Text;` rather than defining their own, so they can compile together.
#pragma once
#include <QString>

#include <string>

#include "platform/gui/string_table.h"
#include "res/text_ids.h"

namespace layout {
// The string table the layout component's texts are in.
inline constexpr char kTextModule[] = "kelGuiLayoutBasic";
inline QString Text(UINT id) { return gui::LoadString(id, kTextModule); }
inline std::u16string TextU16(UINT id) { return gui::LoadStringU16(id, kTextModule); }
// A camera group's name as the operator sees it: the group every installation starts with is
// stored as "Default" (settings files carry it so) and shown in the operator's language; a name
// the operator gave stays as typed, and so does the stored name where no string table is there to
// translate it (a program built without the layout's texts): a group is never shown nameless.
inline QString GroupCaption(const QString& stored, int group) {
  if (group != 1 || stored != QLatin1String("Default")) return stored;
  const QString shown = Text(txt::kDefaultGroupName);
  return shown.isEmpty() ? stored : shown;
}
}  // namespace layout
