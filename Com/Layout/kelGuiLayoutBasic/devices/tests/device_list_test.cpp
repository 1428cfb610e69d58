// The found-camera list: its order by each column (addresses as numbers), the mark of known
// cameras, and picking one.
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceListDlg.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"

namespace {

// Runs the found-camera dialog over a list filled by hand, so no network search takes part. Found
// inherits the search's list and stores its records through AddOrUpdate, and its searching flag
// plays the part of a pass under way. The dialog takes up the cameras present when it is built;
// for one added later the test calls Refresh. Header and row clicks are sent as the widgets' own
// signals, and the choice comes back through the record given to the constructor.
class Found : public CkaDevSearchBase {
 public:
  bool searching = false;
  bool Searching() const override { return searching; }
  void Add(const char16_t* udn, const char16_t* name, const char16_t* model, const char16_t* host, int port,
           const char16_t* description, int known = 0) {
    FoundDeviceRecord r;
    text::CopyToField(r.udn, udn);
    text::CopyToField(r.friendlyName, name);
    text::CopyToField(r.modelName, model);
    text::CopyToField(r.host, host);
    text::CopyToField(r.description, description);
    r.port = port;
    r.known = known;
    AddOrUpdate(r);
  }
};

// Reads the rows from top to bottom as they stand in the tree, so comparing the result checks the
// sort order as well as the texts.
std::vector<std::string> Column(QTreeWidget* list, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column).toStdString());
  return out;
}

TEST(FoundCameraList, SortsByEachColumn) {
  Found found;
  found.Add(u"uuid:1", u"gate", u"CV-2", u"10.0.0.20", 80, u"IP camera b");
  // Known, so it carries the mark. Sorted by the shown text, "* Yard" would follow "   gate",
  // since a space comes before an asterisk; by name it stays third, because capitals come before
  // small letters.
  found.Add(u"uuid:2", u"Yard", u"CV-10", u"10.0.0.3", 8080, u"IP camera a", 1);
  found.Add(u"uuid:3", u"Hall", u"AX", u"camera.local", 80, u"IP camera c");
  found.Add(u"uuid:4", u"Back", u"CV-2", u"9.255.0.1", 80, u"IP camera d");
  CdDeviceList dialog(&found, nullptr, nullptr);
  CLcDeviceList& lc = dialog.ListCtrl();
  QTreeWidget* list = lc.List();
  ASSERT_NE(list, nullptr);
  // The mark of a known camera; its name still sorts by the name.
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"   Back", "   Hall", "* Yard", "   gate"}));

  // The steps share one dialog and depend on their order: a click on another column sorts it
  // ascending, a second click on the same column turns it round. The host without a numeric
  // address stays last both ways. Models compare as text, so CV-10 comes before CV-2.
  struct Step {
    int click;
    bool ascending;
    int column;
    std::vector<std::string> order;
  } steps[] = {
      {2, true, 2, {"9.255.0.1 [80]", "10.0.0.3 [8080]", "10.0.0.20 [80]", "camera.local [80]"}},
      {2, false, 2, {"10.0.0.20 [80]", "10.0.0.3 [8080]", "9.255.0.1 [80]", "camera.local [80]"}},
      {1, true, 1, {"AX", "CV-10", "CV-2", "CV-2"}},
      {3, true, 3, {"IP camera a", "IP camera b", "IP camera c", "IP camera d"}},
      {3, false, 3, {"IP camera d", "IP camera c", "IP camera b", "IP camera a"}},
      {0, true, 0, {"   Back", "   Hall", "* Yard", "   gate"}},
  };
  for (const Step& s : steps) {
    list->header()->sectionClicked(s.click);
    EXPECT_EQ(lc.SortColumn(), s.column);
    EXPECT_EQ(lc.Ascending(), s.ascending);
    EXPECT_EQ(list->header()->sortIndicatorSection(), s.column);
    EXPECT_EQ(Column(list, s.column), s.order) << "after a click on column " << s.click;
  }
}

TEST(FoundCameraList, AddressKeys) {
  struct Case {
    const char* text;
    uint32_t key;
  } cases[] = {{"10.0.0.3 [80]", 0x0A000003}, {"192.168.1.200", 0xC0A801C8}, {"1.2.3", 0},
               {"camera.local [80]", 0},    {"1.2.3.256", 0},            {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(CLcDeviceList::Ipv4Key(c.text), c.key) << c.text;
}

TEST(FoundCameraList, PicksACameraOrAsksForOne) {
  Found found;
  found.Add(u"uuid:1", u"Gate", u"CV-2", u"10.0.0.20", 80, u"IP camera");
  found.Add(u"uuid:2", u"Yard", u"CV-10", u"10.0.0.3", 8080, u"IP camera");
  FoundDeviceRecord picked;
  // Planted so that the check after the constructor can see the record being cleared.
  text::CopyToField(picked.udn, u"stale");
  CdDeviceList dialog(&found, nullptr, &picked);
  EXPECT_EQ(picked.udn[0], 0) << "the buffer starts empty";
  dialog.show();
  // OK without a pick: the strip asks for one and the dialog stays.
  auto* ok = dialog.findChild<QAbstractButton*>(DlgItemName(IDOK));
  ASSERT_NE(ok, nullptr);
  ok->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Strip()->Text(), gui::LoadStringU16(10021, "kelGuiLayoutBasic"));

  // A click on a row, then OK.
  gui::ScopedDialogAnswerer answer([&](QDialog* d) -> int {
    auto* list = static_cast<CdDeviceList*>(d)->ListCtrl().List();
    // Rows are in name order, Gate then Yard, so row 1 is uuid:2 on port 8080.
    emit list->itemClicked(list->topLevelItem(1), 0);
    d->findChild<QAbstractButton*>(DlgItemName(IDOK))->click();
    return d->result();
  });
  EXPECT_EQ(dialog.Run(), IDOK);
  EXPECT_EQ(text::Utf16ToUtf8(picked.udn), "uuid:2");
  EXPECT_EQ(picked.port, 8080);

  // A double click takes the row at once.
  CdDeviceList again(&found, nullptr, &picked);
  gui::ScopedDialogAnswerer twice([&](QDialog* d) -> int {
    auto* list = static_cast<CdDeviceList*>(d)->ListCtrl().List();
    // No OK click follows: the double click alone must set the result.
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    return d->result();
  });
  // The record held uuid:2 from the run before, so uuid:1 can only come from this pick.
  EXPECT_EQ(again.Run(), IDOK);
  EXPECT_EQ(text::Utf16ToUtf8(picked.udn), "uuid:1");

  Found none;
  CdDeviceList empty(&none, nullptr, &picked);
  gui::ScopedDialogAnswerer cancel([&](QDialog* d) -> int {
    // With no rows there is nothing to pick, and OK gives the same notice as a list without a
    // selection.
    d->findChild<QAbstractButton*>(DlgItemName(IDOK))->click();
    EXPECT_EQ(static_cast<CdDeviceList*>(d)->Strip()->Text(), gui::LoadStringU16(10021, "kelGuiLayoutBasic"));
    return IDCANCEL;
  });
  EXPECT_EQ(empty.Run(), IDCANCEL);
}

// An empty list says why: the search is still on its first pass, or a whole pass brought no
// answer on the interfaces it searched. A camera that answers takes the words away.
TEST(FoundCameraList, AnEmptyListSaysSearchingThenWhereNothingAnswered) {
  Found found;
  // Set before the dialog is built, because the first check comes without a Refresh.
  found.searching = true;
  FoundDeviceRecord picked;
  CdDeviceList dialog(&found, nullptr, &picked);
  dialog.show();
  auto* state = dialog.findChild<QLabel*>(QStringLiteral("searchState"));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->isVisible());
  EXPECT_EQ(state->text(), "Searching\u2026");

  found.searching = false;
  dialog.Refresh();
  // The interfaces depend on the machine running the test, so the expected words are built from
  // the same call, with a separate sentence when none is up.
  const QString interfaces = CdDeviceList::SearchedInterfaces();
  if (interfaces.isEmpty()) {
    EXPECT_EQ(state->text(), "No camera answered: no network connection is up.");
  } else {
    EXPECT_EQ(state->text(), "No camera answered on " + interfaces);
  }
  EXPECT_FALSE(interfaces.contains(QStringLiteral("127.0.0.1"))) << "loopback is not searched";

  found.Add(u"uuid:1", u"Gate", u"CV-2", u"10.0.0.20", 80, u"IP camera");
  dialog.Refresh();
  EXPECT_FALSE(state->isVisible()) << "the words stay over a found camera";
}

}  // namespace
