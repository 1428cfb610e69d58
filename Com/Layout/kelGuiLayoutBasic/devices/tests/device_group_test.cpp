// The group dialog: what a name may be.
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"

namespace {

// Puts names through CdDeviceGroup's edit box and TryOk and checks what comes back: the return
// value, the caller's string, the notice strip and the message boxes raised. A row of -1 adds a
// group and a row of 0 or more renames that one, which also decides the caption and the starting
// text. A refusal shows either as a string id on the strip or as a box naming the offending
// character. The second test shows the dialog and sends key events, to check the length limit and
// Escape.
TEST(CameraGroupDialog, NamesItAccepts) {
  const QStringList groups = {"Lobby", "Yard"};
  auto duplicate = [&](const QString& n, int skip) {
    // With skip at -1 no row is left out, so "yard" meets "Yard"; renaming row 1 skips that row,
    // so its own name passes while "LOBBY" still meets row 0.
    for (int i = 0; i < groups.size(); ++i)
      if (i != skip && groups[i].compare(n, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  struct Case {
    int row;
    const char* typed;
    bool taken;
    int notice;            // string id on the strip, 0 none
    const char* boxChar;   // the character a message box names, or null
  } cases[] = {
      {-1, "Parking", true, 0, nullptr},
      {-1, "", false, 10002, nullptr},
      {-1, "east_gate", false, 0, "_"},   // camera names may hold these, group names not
      {-1, "east-gate", false, 0, "-"},
      {-1, "a.b/c", false, 0, "."},
      {-1, "Yard \u202Egpj", false, 0, "U+202E"},  // a direction override: named, not shown
      {-1, "yard", false, 10006, nullptr},
      {1, "Yard", true, 0, nullptr},       // its own name again
      {1, "LOBBY", false, 10006, nullptr},
  };
  for (const Case& c : cases) {
    QString name = c.row >= 0 ? groups[c.row] : QString("untouched");
    CdDeviceGroup dialog(nullptr, &name, c.row, duplicate);
    EXPECT_EQ(dialog.windowTitle(), gui::LoadString(c.row >= 0 ? 5082 : 5083, "kelGuiLayoutBasic"));
    if (c.row >= 0) {
      EXPECT_EQ(dialog.NameEdit()->text(), groups[c.row]);
    }
    dialog.NameEdit()->setText(c.typed);
    std::vector<QString> boxes;
    // In place before TryOk, which raises its box from within the call.
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      boxes.push_back(q.text);
      return IDOK;
    });
    EXPECT_EQ(dialog.TryOk(), c.taken) << c.typed;
    // A refused name must leave the caller's string as it was.
    EXPECT_EQ(name, c.taken ? QString(c.typed) : (c.row >= 0 ? groups[c.row] : QString("untouched"))) << c.typed;
    EXPECT_EQ(dialog.Strip()->Text(),
              c.notice ? gui::LoadStringU16(c.notice, "kelGuiLayoutBasic") : std::u16string())
        << c.typed;
    if (c.boxChar) {
      ASSERT_EQ(boxes.size(), 1u) << c.typed;
      EXPECT_EQ(boxes[0], gui::LoadString(13004, "kelGuiLayoutBasic") + c.boxChar);
    } else {
      EXPECT_TRUE(boxes.empty()) << c.typed;
    }
  }
}

TEST(CameraGroupDialog, SeventeenCharactersCannotBeTyped) {
  QString name;
  CdDeviceGroup dialog(nullptr, &name, -1, nullptr);
  dialog.show();
  // Seventeen letters, a to q: the q is dropped and sixteen remain.
  QTest::keyClicks(dialog.NameEdit(), "abcdefghijklmnopq");
  EXPECT_EQ(dialog.NameEdit()->text(), "abcdefghijklmnop");
  gui::ScopedDialogAnswerer esc([](QDialog* d) -> int {
    QTest::keyClick(d, Qt::Key_Escape);
    return d->result();
  });
  EXPECT_EQ(dialog.Run(), IDCANCEL);
  EXPECT_TRUE(name.isEmpty());
}

}  // namespace
