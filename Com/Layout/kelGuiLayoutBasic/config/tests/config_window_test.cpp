// The configuration window's menu, opening and closing, and the camera page over a settings
// database of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTest>

#include <map>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ChannelPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageModel.h"
#include "Com/Layout/kelGuiLayoutBasic/config/tests/page_registry_support.h"
#include "platform/gui/dialog.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/testing/pump.h"
#include "res/text_ids.h"

namespace {

std::u16string Str(UINT id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }

// The live sound as the window silences it and gives it back: `audible` is the channel heard.
struct AudioLog : layout::IAudibleChannel {
  int32_t SelectAudioChannel(int32_t channel) override {
    selected.push_back(channel);
    return 1;
  }
  int32_t ReleaseAudioChannel() override {
    ++released;
    return audible;
  }
  int32_t AudibleChannel() const override { return audible; }
  std::vector<int32_t> selected;
  int released = 0;
  int32_t audible = 4;
};

// A click in the middle of a GUI object; its event arrives through the window's queue.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
void Click(CdConfig& window, const RECT& r) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // An object takes a click while it is hovered; the pointer comes from elsewhere.
  QTest::mouseMove(&window, QPoint(600, 600));
  QTest::mouseMove(&window, centre);
  Pump(50);
  QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
  Pump(200);
}

ConfigContext Context(bool admin, AudioLog* audio, int32_t audible = 4) {
  ConfigContext c;
  c.administrator = admin;
  c.pages = StandardConfigPages();
  audio->audible = audible;
  c.audio = audio;
  return c;
}

TEST(ConfigWindow, TheAccountEntryIsTheAdministratorsOnly) {
  AudioLog audio;
  for (bool admin : {true, false}) {
    QWidget main;
    CdConfig config(Context(admin, &audio));
    ASSERT_TRUE(config.Initialize(&main));
    EXPECT_EQ(config.MenuEntry(CdConfig::kAccount) != nullptr, admin);
    // Recording and Log View move up one row without Account.
    const int row = admin ? 5 : 4;
    ASSERT_NE(config.MenuEntry(CdConfig::kRecording), nullptr);
    EXPECT_EQ(config.MenuEntry(CdConfig::kRecording)->GetRect().top, 50 + row * 38) << admin;
    EXPECT_EQ(config.MenuEntry(CdConfig::kLogView)->GetRect().top, 50 + (row + 1) * 38) << admin;
    for (int item : {CdConfig::kSystem, CdConfig::kGeneral, CdConfig::kVideo, CdConfig::kCamera})
      EXPECT_NE(config.MenuEntry(item), nullptr) << item;
  }
}

TEST(ConfigWindow, OpensOnTheAskedPageAndClosingGivesEverythingBack) {
  AudioLog audio;
  // The main window is a child of the host's window, as in the program.
  QWidget host;
  auto* mainWidget = new QWidget(&host);
  QWidget& main = *mainWidget;
  host.show();
  CdConfig config(Context(true, &audio));
  ASSERT_TRUE(config.Initialize(&main));
  std::vector<int32_t> handedBack;
  config.onClosed = [&](int32_t v) { handedBack.push_back(v); };
  // Each close way in turn: Esc and the close button.
  for (int way = 0; way < 2; ++way) {
    config.OpenMenuItem(CdConfig::kRecording);  // the page left last time does not matter
    config.ShowConfig(true, CdConfig::kGeneral, 303);
    EXPECT_TRUE(config.isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(config.isEnabled());
    EXPECT_EQ(audio.released, way + 1);
    EXPECT_EQ(config.CurrentPage(), 149);
    EXPECT_TRUE(config.Page(kPageGeneral)->isVisible());
    EXPECT_FALSE(config.Page(kPageRecording)->isVisible());
    EXPECT_TRUE(config.MenuEntry(CdConfig::kGeneral)->IsChecked());
    if (way == 0)
      QTest::keyClick(&config, Qt::Key_Escape);
    else
      Click(config, config.closeButton.GetRect());
    EXPECT_FALSE(config.isVisible()) << way;
    EXPECT_TRUE(main.isEnabled()) << way;
    EXPECT_EQ(audio.selected, std::vector<int32_t>(way + 1, 4)) << way;
    EXPECT_EQ(handedBack, std::vector<int32_t>(way + 1, 303)) << way;
  }
  // A second close selects no channel again and hands nothing back.
  config.Close(2);
  EXPECT_EQ(audio.selected.size(), 2u);
  EXPECT_EQ(handedBack.size(), 2u);
}

// Esc closes the window in front only: a dialog over the configuration window takes the press
// and closes; the release that follows reaches the configuration window and leaves it open.
TEST(ConfigWindow, EscOverADialogClosesTheDialogOnly) {
  AudioLog audio;
  QWidget host;
  auto* main = new QWidget(&host);
  host.show();
  CdConfig config(Context(true, &audio));
  ASSERT_TRUE(config.Initialize(main));
  config.ShowConfig(true, CdConfig::kGeneral, 303);
  gui::Dialog over(&config, gui::Dialog::Escape::Reject);
  over.show();
  QTest::keyPress(&over, Qt::Key_Escape);
  EXPECT_FALSE(over.isVisible());
  QTest::keyRelease(&config, Qt::Key_Escape);
  EXPECT_TRUE(config.isVisible()) << "one Esc closed two windows";
  QTest::keyClick(&config, Qt::Key_Escape);
  EXPECT_FALSE(config.isVisible());
  EXPECT_TRUE(main->isEnabled());
}

TEST(ConfigWindow, ItemsAndTheirPages) {
  AudioLog audio;
  QWidget main;
  // The camera page cannot be made here: its item changes the menu only.
  ConfigContext c = Context(true, &audio, 0);
  c.pages.SetFactory(kPageCamera, nullptr);
  CdConfig config(c);
  ASSERT_TRUE(config.Initialize(&main));
  config.ShowConfig(true, CdConfig::kSystem, 0);
  EXPECT_EQ(audio.released, 1);
  struct Case {
    int item;
    int page;  // the page shown afterwards
  } const cases[] = {
      {CdConfig::kLogView, 117}, {304, 117}, {313, 117}, {CdConfig::kCamera, 117},
      {CdConfig::kIntelligent, 111}, {CdConfig::kEvent, 112}, {CdConfig::kEmap, 113}, {CdConfig::kBackup, 116},
      {CdConfig::kSystem, 109},
  };
  for (const Case& k : cases) {
    config.OpenMenuItem(k.item);
    EXPECT_EQ(config.CurrentItem(), k.item);
    EXPECT_EQ(config.CurrentPage(), k.page) << k.item;
    int visible = 0;
    for (int id : {109, 148, 149, 150, 111, 112, 113, 114, 115, 116, 117}) visible += config.Page(id)->isVisible();
    EXPECT_EQ(visible, 1) << k.item;
    EXPECT_TRUE(config.Page(k.page)->isVisible()) << k.item;
  }
  EXPECT_EQ(config.Page(kPageCamera), nullptr);
  // A click on an entry goes the same way.
  Click(config, config.MenuEntry(CdConfig::kVideo)->GetRect());
  EXPECT_EQ(config.CurrentPage(), 150);
  EXPECT_TRUE(config.MenuEntry(CdConfig::kVideo)->IsChecked());
  EXPECT_FALSE(config.MenuEntry(CdConfig::kGeneral)->IsChecked());
  // No channel was audible: none is selected on close.
  config.Close(1);
  EXPECT_TRUE(audio.selected.empty());
}

// A page that counts the times it is loaded for showing.
class CountingPage : public ConfigPage {
 public:
  CountingPage(CdConfig* w, int id) : ConfigPage(w, id) { new QLabel(QStringLiteral("page %1").arg(id), this); }
  int loads = 0;

 protected:
  void LoadPageData() override { ++loads; }
};

// Making every page before the window shows holds the GUI thread too long: the window shows
// with the page it opens on, the others follow one per turn of the event loop, and a page
// chosen before its turn is made at once. No page is made twice, however it is reached.
TEST(ConfigWindow, OpensWithItsOwnPageAndMakesTheOthersAfterwardsEachOnce) {
  AudioLog audio;
  QWidget main;
  ConfigContext c = Context(true, &audio);
  std::map<int, int> made;
  std::vector<int> order;
  c.pages = configtest::PagesFrom([&](CdConfig* w, int id) -> ConfigPage* {
    ++made[id];
    order.push_back(id);
    return id == kPageEmap ? nullptr : new CountingPage(w, id);  // 113 left out
  });
  CdConfig config(c);
  ASSERT_TRUE(config.Initialize(&main));
  EXPECT_TRUE(made.empty()) << "set up, not shown: nothing made yet";
  config.ShowConfig(true, CdConfig::kGeneral, 0);
  EXPECT_TRUE(config.isVisible());
  EXPECT_EQ(made, (std::map<int, int>{{149, 1}}));
  auto* general = dynamic_cast<CountingPage*>(config.Page(kPageGeneral));
  ASSERT_NE(general, nullptr);
  EXPECT_TRUE(general->isVisible());
  EXPECT_EQ(general->loads, 1);
  for (int id : {109, 115, 117}) EXPECT_FALSE(config.PageMade(id)) << id;

  // Recording chosen before its turn: made, loaded and shown at once.
  config.OnObjectEvent(CdConfig::kRecording, 0);
  EXPECT_EQ(made[115], 1);
  auto* recording = dynamic_cast<CountingPage*>(config.Page(kPageRecording));
  ASSERT_NE(recording, nullptr);
  EXPECT_TRUE(recording->isVisible());
  EXPECT_FALSE(general->isVisible());
  EXPECT_EQ(recording->loads, 1);
  EXPECT_EQ(config.CurrentPage(), 115);
  EXPECT_FALSE(config.PageMade(kPageLogView)) << "the others still wait for their turn";

  // One turn makes one page, the first of the menu's order not made yet.
  QApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{149, 115, 109}));
  EXPECT_FALSE(config.Page(kPageSystem)->isVisible()) << "made hidden";
  // Polished in its own turn, so that the press of its entry only shows it.
  EXPECT_TRUE(config.Page(kPageSystem)->findChild<QLabel*>()->testAttribute(Qt::WA_WState_Polished));

  ASSERT_TRUE(testing_pump::PumpUntil([&] { return config.PageMade(kPageLogView); }, 10000));
  EXPECT_EQ(order, (std::vector<int>{149, 115, 109, 148, 150, 110, 111, 112, 113, 114, 116, 117}));
  // Reached again by the menu, by a lookup and by the window shown again: made once each.
  for (int item : {CdConfig::kSystem, CdConfig::kEmap, CdConfig::kLogView, CdConfig::kRecording})
    config.OpenMenuItem(item);
  EXPECT_EQ(config.Page(kPageEmap), nullptr);
  config.Close(1);
  config.ShowConfig(true, 0, 0);
  testing_pump::PumpFor(50);
  for (const auto& [id, times] : made) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(made.size(), 12u);
  EXPECT_EQ(recording->loads, 2) << "loaded at each choice of its entry";
  EXPECT_TRUE(recording->isVisible()) << "shown again on the page it was left on";
}

// The registry refuses what would make two pages one: a second page of an id, a second page of
// a menu item, a page without an id.
TEST(ConfigPageRegistry, EachIdAndEachMenuItemHasOnePage) {
  ConfigPageRegistry pages;
  ASSERT_TRUE(pages.Register({kPageGeneral, CdConfig::kGeneral, txt::kGeneral, 0, PageRight::kOperator, {}}));
  struct Case {
    const char* what;
    ConfigPageEntry entry;
    bool taken;
  } const cases[] = {
      {"an id registered already", {kPageGeneral, 0, 0, 0, PageRight::kOperator, {}}, false},
      {"a menu item registered already", {kPageVideo, CdConfig::kGeneral, txt::kVideo, 0, PageRight::kOperator, {}}, false},
      {"no id", {0, CdConfig::kVideo, txt::kVideo, 0, PageRight::kOperator, {}}, false},
      {"a page without an item", {kPageSettingsFile, 0, 0, 0, PageRight::kOperator, {}}, true},
      {"an item without an entry in the menu", {kPageEvent, CdConfig::kEvent, 0, 0, PageRight::kOperator, {}}, true},
      {"an administrator's entry", {kPageAccount, CdConfig::kAccount, txt::kAccount, 0, PageRight::kAdministrator, {}}, true},
  };
  for (const Case& k : cases) EXPECT_EQ(pages.Register(k.entry), k.taken) << k.what;
  EXPECT_EQ(pages.PageOfItem(CdConfig::kGeneral), kPageGeneral) << "the first registration stays";
  EXPECT_EQ(pages.PageOfItem(CdConfig::kEvent), kPageEvent);
  EXPECT_EQ(pages.PageOfItem(CdConfig::kVideo), 0);
  EXPECT_EQ(pages.PageOfItem(0), 0);
  EXPECT_FALSE(pages.SetFactory(kPageVideo, [](CdConfig*) { return nullptr; })) << "not registered";
  const std::vector<SideMenuEntry> menu = pages.Menu();
  ASSERT_EQ(menu.size(), 2u) << "the page without an item and the item without a text have no entry";
  EXPECT_EQ(menu[0].id, CdConfig::kGeneral);
  EXPECT_FALSE(menu[0].administratorOnly);
  EXPECT_EQ(menu[1].id, CdConfig::kAccount);
  EXPECT_TRUE(menu[1].administratorOnly);
}

constexpr int kPageTrial = 901;

// A test-only page's model over a store of its own: a number, stored unless it is negative.
struct TrialStore {
  int value = 7;
};
class TrialModel {
 public:
  explicit TrialModel(TrialStore* store) : store_(store) {}
  int Load() { return shown = kept_ = store_->value; }
  bool IsDirty() const { return shown != kept_; }
  uint32_t Apply() {
    if (shown < 0) return txt::kDigitsOnly;
    store_->value = kept_ = shown;
    return txt::kDataSaved;
  }
  int shown = 0;

 private:
  TrialStore* store_;
  int kept_ = 0;
};
class TrialPage : public CountingPage {
 public:
  static constexpr int kPageId = kPageTrial;
  using PageModel = TrialModel;
  TrialPage(CdConfig* w, TrialStore* store) : CountingPage(w, kPageId), model(store) {}
  TrialModel model;

 protected:
  void LoadPageData() override {
    CountingPage::LoadPageData();
    model.Load();
  }
};

// A page the window never knew, added the documented way: a named id, an entry with its right,
// a model, a factory registered by id. It is made once, opened from its entry by a click, shows
// what its model loaded, is hidden when another entry is chosen, and an operator's menu leaves
// it out.
TEST(ConfigWindow, ANewPageIsRegisteredAndOpenedFromItsEntry) {
  constexpr int kTrialItem = 399;
  AudioLog audio;
  TrialStore store;
  for (bool admin : {true, false}) {
    QWidget main;
    ConfigContext c = Context(admin, &audio);
    int made = 0;
    ASSERT_TRUE(c.pages.Register({kPageTrial, kTrialItem, txt::kAccount, pic::kMenuAccount, PageRight::kAdministrator,
                                  nullptr}));
    ASSERT_TRUE(SetPageFactory<TrialPage>(c.pages, [&made, &store](CdConfig* w) {
      ++made;
      return new TrialPage(w, &store);
    }));
    CdConfig config(c);
    ASSERT_TRUE(config.Initialize(&main));
    config.ShowConfig(true, CdConfig::kGeneral, 0);
    EXPECT_EQ(config.PageOf(kTrialItem), kPageTrial);
    if (!admin) {
      EXPECT_EQ(config.MenuEntry(kTrialItem), nullptr) << "an operator's menu has no entry of the administrator's";
      continue;
    }
    // The last entry of the menu, under Log View.
    ASSERT_NE(config.MenuEntry(kTrialItem), nullptr);
    EXPECT_EQ(config.MenuEntry(kTrialItem)->GetRect().top, config.MenuEntry(CdConfig::kLogView)->GetRect().top + 38);
    Click(config, config.MenuEntry(kTrialItem)->GetRect());
    EXPECT_EQ(config.CurrentPage(), kPageTrial);
    auto* page = dynamic_cast<TrialPage*>(config.Page(kPageTrial));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->loads, 1);
    EXPECT_EQ(page->model.shown, 7) << "the model loaded from its store";
    EXPECT_FALSE(page->model.IsDirty());
    page->model.shown = -1;
    EXPECT_EQ(page->model.Apply(), uint32_t(txt::kDigitsOnly));
    EXPECT_EQ(store.value, 7) << "refused: nothing stored";
    page->model.shown = 9;
    EXPECT_TRUE(page->model.IsDirty());
    EXPECT_EQ(page->model.Apply(), uint32_t(txt::kDataSaved));
    EXPECT_EQ(store.value, 9);
    EXPECT_FALSE(page->model.IsDirty());
    store.value = 7;
    EXPECT_EQ(page->geometry(), config.PageArea());
    Click(config, config.MenuEntry(CdConfig::kVideo)->GetRect());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(config.Page(kPageVideo)->isVisible());
    ASSERT_TRUE(testing_pump::PumpUntil([&] { return config.PageMade(kPageLogView); }, 10000));
    EXPECT_EQ(made, 1);
  }
}

TEST(ConfigWindow, OkOnASettingsFreePageOnlyTellsItsListener) {
  AudioLog audio;
  QWidget main;
  CdConfig config(Context(true, &audio));
  ASSERT_TRUE(config.Initialize(&main));
  for (int id : {112, 113, 116}) {
    auto* page = dynamic_cast<CpConfigPlaceholder*>(config.Page(id));
    ASSERT_NE(page, nullptr);
    std::vector<int> events;
    page->onSlide = [&](int e) { events.push_back(e); };
    QTest::mouseClick(FindDlgItem(page, IDOK), Qt::LeftButton);
    QTest::mouseClick(FindDlgItem(page, IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(events, std::vector<int>{0}) << id;
  }
}

TEST(ConfigWindow, AWindowTallerThanTheScreenStartsAtTheTop) {
  AudioLog audio;
  QWidget main;
  ConfigContext c = Context(true, &audio);
  c.dpiY = 4.0;
  CdConfig config(c);
  ASSERT_TRUE(config.Initialize(&main));
  const QRect work = main.screen()->availableGeometry();
  EXPECT_EQ(config.height(), 4 * CdConfig::kBaseHeight);
  EXPECT_EQ(config.y(), work.top());
  EXPECT_EQ(config.x(), work.left() + (work.width() - CdConfig::kBaseWidth) / 2);
}

// ---------------------------------------------------------------- the camera page's model

// What the camera page asked of its store, in order; what the tables answer.
class FakeChannelStore : public ChannelStore {
 public:
  std::vector<ChannelGroup> Groups() override { return groups; }
  std::vector<DeviceRow> Cameras(int32_t group) override {
    calls.push_back("cameras " + std::to_string(group));
    std::vector<DeviceRow> out;
    for (const DeviceRow& r : cameras)
      if (r.iIndDeviceGroup == group) out.push_back(r);
    return out;
  }
  int32_t CameraCount() override { return static_cast<int32_t>(cameras.size()); }
  int32_t AddGroup(const std::u16string& name) override {
    calls.push_back("add group " + text::Utf16ToUtf8(name));
    return nextGroup;
  }
  bool RenameGroup(int32_t group, const std::u16string& name) override {
    calls.push_back("rename " + std::to_string(group) + " " + text::Utf16ToUtf8(name));
    return renames;
  }
  void DeleteGroup(int32_t group) override { calls.push_back("delete group " + std::to_string(group)); }
  HRESULT StoreCamera(DeviceRow& row, bool added) override {
    calls.push_back(std::string(added ? "add " : "store ") + text::Utf16ToUtf8(row.sName));
    if (added && stores == S_OK) {
      row.iInd = 40;
      row.iChlId = 4;
    }
    return stores;
  }
  void AddCaps(int32_t channel) override { calls.push_back("caps row " + std::to_string(channel)); }
  void StoreCaps(int32_t channel, int32_t mask) override {
    calls.push_back("caps " + std::to_string(channel) + " " + std::to_string(mask));
  }
  bool DeleteSchedules(int32_t device) override {
    calls.push_back("delete schedules " + std::to_string(device));
    return schedulesGo;
  }
  void DeleteCaps(int32_t channel) override { calls.push_back("delete caps " + std::to_string(channel)); }
  bool DeleteCamera(const DeviceRow& row) override {
    calls.push_back("delete camera " + std::to_string(row.iInd));
    return cameraGoes;
  }

  std::vector<ChannelGroup> groups{{1, "Default"}, {2, "Gate"}};
  std::vector<DeviceRow> cameras;
  std::vector<std::string> calls;
  int32_t nextGroup = 3;
  bool renames = true, schedulesGo = true, cameraGoes = true;
  HRESULT stores = S_OK;
};

DeviceRow Camera(int32_t id, int32_t group, const char16_t* name) {
  DeviceRow r;
  r.iInd = id;
  r.iChlId = id;
  r.iIndDeviceGroup = group;
  text::CopyToField(r.sName, name);
  return r;
}

std::string Names(const ChannelPageModel& m) {
  std::string out;
  for (const DeviceRow& r : m.Cameras()) out += text::Utf16ToUtf8(r.sName) + " ";
  return out;
}

// What each button finds before it opens a dialog: the limit (groups and cameras below the live
// channels), nothing chosen, the default group.
TEST(ChannelPageModel, EachButtonsCheckAndItsNotice) {
  struct Case {
    const char* what;
    int groups, cameras, groupRow, cameraRow;
    uint32_t addGroup, editGroup, deleteGroup, addCamera, editCamera, deleteCamera;
  } const cases[] = {
      {"the default group chosen", 2, 1, 0, 0, 0, 0, txt::kItemNotDeletable, 0, 0, 0},
      {"another group chosen", 2, 1, 1, -1, 0, 0, 0, 0, txt::kSelectItemToEdit, txt::kSelectItemToDelete},
      {"nothing chosen", 2, 0, -1, -1, 0, txt::kSelectItemToEdit, txt::kSelectItemToDelete, 0,
       txt::kSelectItemToEdit, txt::kSelectItemToDelete},
      {"groups at the limit", 3, 0, 1, -1, txt::kCameraLimitReached, 0, 0, 0, txt::kSelectItemToEdit,
       txt::kSelectItemToDelete},
      {"cameras at the limit", 2, 3, 0, 2, 0, 0, txt::kItemNotDeletable, txt::kCameraLimitReached, 0, 0},
  };
  for (const Case& c : cases) {
    FakeChannelStore store;
    for (int i = 3; i <= c.groups; ++i) store.groups.push_back({i, QStringLiteral("G%1").arg(i)});
    for (int i = 1; i <= c.cameras; ++i) store.cameras.push_back(Camera(i, 1, u"cam"));
    ChannelPageModel m(&store, 4);  // three groups or cameras at most
    m.Load();
    m.SelectGroup(c.groupRow);
    m.SelectCamera(c.cameraRow);
    EXPECT_EQ(m.CanAddGroup(), c.addGroup) << c.what;
    EXPECT_EQ(m.CanEditGroup(), c.editGroup) << c.what;
    EXPECT_EQ(m.CanDeleteGroup(), c.deleteGroup) << c.what;
    EXPECT_EQ(m.CanAddCamera(), c.addCamera) << c.what;
    EXPECT_EQ(m.CanEditCamera(), c.editCamera) << c.what;
    EXPECT_EQ(m.CanDeleteCamera(), c.deleteCamera) << c.what;
    EXPECT_FALSE(m.IsDirty());
  }
}

// Groups added, renamed (a name the table refuses is kept as it was) and deleted: what the
// store is asked and what the lists hold afterwards.
TEST(ChannelPageModel, GroupsAsStoredAndShown) {
  FakeChannelStore store;
  store.cameras = {Camera(5, 1, u"door"), Camera(6, 2, u"yard"), Camera(7, 2, u"lane")};
  ChannelPageModel m(&store, 16);
  m.Load();
  EXPECT_EQ(m.SelectedGroup(), 0);
  EXPECT_EQ(m.ShownGroup(), 1);
  EXPECT_EQ(Names(m), "door ");
  m.SelectGroup(1);
  EXPECT_EQ(Names(m), "yard lane ");
  EXPECT_TRUE(m.IsGroupNameUsed(QStringLiteral("GATE"), -1));
  EXPECT_FALSE(m.IsGroupNameUsed(QStringLiteral("gate"), 1)) << "its own row";
  EXPECT_TRUE(m.IsCameraNameUsed(QStringLiteral("Lane"), 0));

  EXPECT_TRUE(m.AddGroup(QStringLiteral("North")));
  store.nextGroup = 0;
  EXPECT_FALSE(m.AddGroup(QStringLiteral("Refused")));
  store.renames = false;
  EXPECT_FALSE(m.RenameGroup(QStringLiteral("East")));
  EXPECT_EQ(m.Groups()[1].name, QStringLiteral("Gate"));
  store.renames = true;
  EXPECT_TRUE(m.RenameGroup(QStringLiteral("West")));
  m.DeleteGroup();
  EXPECT_EQ(m.Groups().size(), 2u);
  EXPECT_EQ(m.Groups()[1].name, QStringLiteral("North"));
  EXPECT_EQ(m.SelectedGroup(), -1);
  EXPECT_EQ(m.ShownGroup(), 0);
  EXPECT_TRUE(m.Cameras().empty());
  m.SelectGroup(0);
  m.DeleteGroup();  // the default group stays
  EXPECT_EQ(store.calls, (std::vector<std::string>{"cameras 1", "cameras 2", "add group North", "add group Refused",
                                                   "rename 2 East", "rename 2 West", "delete group 2", "cameras 1"}));
}

// The camera dialog's answer: stored, then the list follows; a new camera's capability row is
// made and what it detects asked; nothing when the dialog was cancelled or the table refused.
TEST(ChannelPageModel, TheCameraDialogsAnswerTakenIn) {
  struct Case {
    const char* what;
    int answer;
    DeviceRow edited;
    int row;
    HRESULT stores;
    bool stored, ask;
    int shownRow;
    const char* list;
    std::vector<std::string> calls;
  } const cases[] = {
      {"cancelled", IDCANCEL, Camera(0, 2, u"new"), -1, S_OK, false, false, -1, "yard lane ", {}},
      {"a new camera of the group shown", IDOK, Camera(0, 2, u"new"), -1, S_OK, true, true, 2, "yard lane new ",
       {"add new", "caps row 4"}},
      {"a new camera of another group", IDOK, Camera(0, 1, u"new"), -1, S_OK, true, true, -1, "yard lane ",
       {"add new", "caps row 4"}},
      {"a new camera the table refused", IDOK, Camera(0, 2, u"new"), -1, E_FAIL, false, false, -1, "yard lane ",
       {"add new"}},
      {"an edited camera", IDOK, Camera(6, 2, u"court"), 0, S_OK, true, false, 0, "court lane ", {"store court"}},
      {"an edited camera moved away", IDOK, Camera(6, 1, u"yard"), 0, S_OK, true, false, -1, "lane ",
       {"store yard"}},
      {"an edit the table refused", IDOK, Camera(6, 2, u"court"), 0, E_FAIL, false, false, -1, "yard lane ",
       {"store court"}},
  };
  for (const Case& c : cases) {
    FakeChannelStore store;
    store.cameras = {Camera(6, 2, u"yard"), Camera(7, 2, u"lane")};
    store.stores = c.stores;
    ChannelPageModel m(&store, 16);
    m.Load();
    m.SelectGroup(1);
    m.SelectCamera(0);
    store.calls.clear();
    const ChannelPageModel::CameraApplied a = m.Apply(c.answer, c.edited, c.row);
    EXPECT_EQ(a.stored, c.stored) << c.what;
    EXPECT_EQ(a.askDetectors, c.ask) << c.what;
    EXPECT_EQ(a.row, c.shownRow) << c.what;
    EXPECT_EQ(Names(m), c.list) << c.what;
    EXPECT_EQ(store.calls, c.calls) << c.what;
    EXPECT_EQ(m.SelectedCamera(), std::string(c.what) == "an edited camera moved away" ? -1 : 0) << c.what;
  }
}

// Deleting a camera: its schedules first (kept: nothing more happens), then it is told to stop
// pushing, its capabilities and its row go; a row the table keeps stays listed.
TEST(ChannelPageModel, DeletingACameraInItsOrder) {
  struct Case {
    const char* what;
    bool schedulesGo, cameraGoes;
    bool tell, removed;
    const char* list;
    std::vector<std::string> calls;
  } const cases[] = {
      {"deleted", true, true, true, true, "lane ", {"delete schedules 6", "delete caps 6", "delete camera 6"}},
      {"its schedules kept", false, true, false, false, "yard lane ", {"delete schedules 6"}},
      {"its row kept", true, false, true, false, "yard lane ", {"delete schedules 6", "delete caps 6", "delete camera 6"}},
  };
  for (const Case& c : cases) {
    FakeChannelStore store;
    store.cameras = {Camera(6, 2, u"yard"), Camera(7, 2, u"lane")};
    store.schedulesGo = c.schedulesGo;
    store.cameraGoes = c.cameraGoes;
    ChannelPageModel m(&store, 16);
    m.Load();
    m.SelectGroup(1);
    EXPECT_FALSE(m.DeleteCamera().tellCamera) << "nothing chosen";
    m.SelectCamera(0);
    store.calls.clear();
    const ChannelPageModel::CameraDeleted d = m.DeleteCamera();
    EXPECT_EQ(d.tellCamera, c.tell) << c.what;
    EXPECT_EQ(d.removed, c.removed) << c.what;
    EXPECT_EQ(d.camera.iInd, 6) << c.what;
    EXPECT_EQ(Names(m), c.list) << c.what;
    EXPECT_EQ(store.calls, c.calls) << c.what;
  }
  FakeChannelStore store;
  ChannelPageModel m(&store, 16);
  EventDetectorsCapability caps{};
  caps.md = 1;
  caps.di = 1;
  EXPECT_EQ(m.DetectorsRead(4, E_FAIL, caps), uint32_t(txt::kEventDetectorsUnreadable));
  EXPECT_EQ(m.DetectorsRead(4, S_OK, caps), 0u);
  EXPECT_EQ(store.calls, std::vector<std::string>{"caps 4 9"});
}

// ---------------------------------------------------------------- the camera page

struct Heard : __kaslIMsgListener {
  struct Msg {
    int32_t type;
    uint64_t v1, v2;
    std::u16string text;  // the group name of 8 and 9
  };
  std::vector<Msg> msgs;
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t) override {
    Msg m{type, v1, v2, {}};
    if (type == kDevGroupAdded || type == kDevGroupRenamed)
      m.text = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(v1));
    msgs.push_back(m);
    return 0;
  }
  bool Has(int32_t type) const {
    for (const Msg& m : msgs)
      if (m.type == type) return true;
    return false;
  }
};

class ChannelPageTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(devices.LoadAll(), S_OK);
    devices.AddObserver(&heard);
  }
  std::string Sql(const std::string& q) { return storage_test::Sqlite3(dbPath, q); }
  // A camera stored as the page stores one (no camera behind its address).
  int32_t StoreCamera(const char16_t* name, int32_t group) {
    DeviceRow row;
    text::CopyToField(row.sName, name);
    text::CopyToField(row.sIp, u"127.0.0.1");
    text::CopyToField(row.sPort, u"1");
    text::CopyToField(row.sLoginAcct, u"admin");
    text::CopyToField(row.sLoginPwd, u"pw");
    row.iIndHttpApiType = 2;
    row.iIndDeviceGroup = group;
    CDbSqlite_Device table;
    EXPECT_EQ(StoreCameraRecord(table, &channels, devices, row, true), S_OK);
    CDBSqliteEventCaps caps;
    caps.Insert(row.iChlId, 3);
    CDBSqliteScheduleRecord schedules;
    schedules.Insert(row.iInd, "0");
    return row.iInd;
  }
  std::unique_ptr<CdConfig> Window(int32_t maxChannels = 16) {
    ConfigContext c;
    c.administrator = true;
    c.pages = configtest::PagesFrom([this, maxChannels](CdConfig* w, int id) -> ConfigPage* {
      if (id != CpConfgiChannel::kPageId) return nullptr;
      ChannelPageContext pc;
      pc.devices = &cameras;
      pc.maxLiveChannels = maxChannels;
      return new CpConfgiChannel(w, pc);
    });
    auto w = std::make_unique<CdConfig>(c);
    EXPECT_TRUE(w->Initialize(&main));
    w->ShowConfig(true, CdConfig::kCamera, 0);
    return w;
  }
  static CpConfgiChannel* PageOf(CdConfig& w) { return dynamic_cast<CpConfgiChannel*>(w.Page(CpConfgiChannel::kPageId)); }
  // Answers the group dialog with a name.
  static gui::ScopedDialogAnswerer GroupAnswer(const QString& name) {
    return gui::ScopedDialogAnswerer([name](QDialog* d) -> int {
      auto* g = dynamic_cast<CdDeviceGroup*>(d);
      if (!g) return QDialog::Rejected;
      g->NameEdit()->setText(name);
      return g->TryOk() ? QDialog::Accepted : QDialog::Rejected;
    });
  }

  QWidget main;
  CDbSqlite_SysEnv settings;
  layout::HubEvents events;
  // The device list and the channel ids as the program hands them out.
  layout::DeviceServices cameras{settings, events, [](std::function<void()> work) { work(); }};
  CDeviceDataMgr& devices = cameras.Devices();
  CChlIdMgr& channels = cameras.ChannelIds();
  Heard heard;
};

TEST_F(ChannelPageTest, GroupsAreAddedRenamedAndRefusedAtTheLimit) {
  auto w = Window(4);  // three groups at most: the default and two more
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Groups()->topLevelItemCount(), 1);
  EXPECT_EQ(page->ShownGroup(), 1);
  {
    auto answer = GroupAnswer("Lobby");
    page->AddGroup();
  }
  EXPECT_EQ(Sql("select sName, bDel from DevGroup where iInd > 1;"), "Lobby|0\n");
  ASSERT_EQ(page->Groups()->topLevelItemCount(), 2);
  EXPECT_EQ(GetListRowText(page->Groups(), 1), "Lobby");
  ASSERT_TRUE(heard.Has(8));
  EXPECT_EQ(heard.msgs.back().text, u"Lobby");
  const auto lobby = static_cast<int32_t>(GetListRowDataSafe(page->Groups(), 1));
  EXPECT_EQ(heard.msgs.back().v2, static_cast<uint64_t>(lobby));
  {
    auto answer = GroupAnswer("LOBBY");  // the name of another row: the dialog refuses it
    page->AddGroup();
  }
  EXPECT_EQ(page->Groups()->topLevelItemCount(), 2);
  {
    auto answer = GroupAnswer("Yard");
    page->AddGroup();
  }
  ASSERT_EQ(page->Groups()->topLevelItemCount(), 3);
  {
    auto answer = GroupAnswer("Roof");
    page->AddGroup();
  }
  EXPECT_EQ(page->Groups()->topLevelItemCount(), 3);
  EXPECT_EQ(w->Strip()->Text(), Str(10022));

  // Renaming: the selected row, in the list, the table and the tree's message.
  page->SelectGroup(1);
  {
    auto answer = GroupAnswer("Hall");
    page->EditGroup();
  }
  EXPECT_EQ(GetListRowText(page->Groups(), 1), "Hall");
  EXPECT_EQ(Sql("select sName from DevGroup where iInd = " + std::to_string(lobby) + ";"), "Hall\n");
  EXPECT_EQ(heard.msgs.back().type, 9);
  EXPECT_EQ(heard.msgs.back().text, u"Hall");
  // The list is read again from the database each time the page is shown.
  w->OpenMenuItem(CdConfig::kCamera);
  EXPECT_EQ(page->Groups()->topLevelItemCount(), 3);
  EXPECT_EQ(page->SelectedGroupRow(), 0);
}

TEST_F(ChannelPageTest, NoticesWithoutASelection) {
  auto w = Window();
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  int asked = 0;
  gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest&) {
    ++asked;
    return IDYES;
  });
  struct Case {
    void (CpConfgiChannel::*work)();
    int groupRow;
    UINT notice;
  } const cases[] = {
      {&CpConfgiChannel::EditCamera, 0, 10007},   {&CpConfgiChannel::DeleteCamera, 0, 10001},
      {&CpConfgiChannel::DeleteGroup, 0, 10004},  // the default group stays
      {&CpConfgiChannel::EditGroup, -1, 10007},   {&CpConfgiChannel::DeleteGroup, -1, 10001},
  };
  for (const Case& k : cases) {
    page->SelectGroup(k.groupRow);
    w->ShowText(u"", 30);
    (page->*k.work)();
    EXPECT_EQ(w->Strip()->Text(), Str(k.notice)) << k.notice;
  }
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Sql("select count(*) from DevGroup where bDel<>1;"), "1\n");
}

TEST_F(ChannelPageTest, DeletingAGroupAsksThenMovesItsCamerasToTheDefaultGroup) {
  CDbSqlite_DevGroup groups;
  const int32_t yard = groups.Insert(u"Yard");
  ASSERT_GT(yard, 1);
  const int32_t gate = StoreCamera(u"Gate", yard);
  auto w = Window();
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Groups()->topLevelItemCount(), 2);
  page->SelectGroup(1);
  ASSERT_EQ(page->Cameras()->topLevelItemCount(), 1);
  EXPECT_EQ(page->Cameras()->topLevelItem(0)->text(1), "127.0.0.1 [1]");
  for (int reply : {IDNO, IDYES}) {
    std::vector<QString> asked;
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      asked.push_back(q.text);
      return reply;
    });
    heard.msgs.clear();
    page->SelectGroup(1);
    page->DeleteGroup();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].contains("Yard")) << asked[0].toStdString();
    if (reply == IDNO) {
      EXPECT_EQ(page->Groups()->topLevelItemCount(), 2);
      EXPECT_EQ(Sql("select iIndDeviceGroup from Device;"), std::to_string(yard) + "\n");
      EXPECT_TRUE(heard.msgs.empty());
    }
  }
  EXPECT_EQ(page->Groups()->topLevelItemCount(), 1);
  EXPECT_EQ(page->Cameras()->topLevelItemCount(), 0);
  EXPECT_EQ(page->SelectedCamera(), nullptr);
  EXPECT_EQ(Sql("select iIndDeviceGroup from Device;"), "1\n");
  EXPECT_EQ(Sql("select bDel from DevGroup where iInd = " + std::to_string(yard) + ";"), "1\n");
  EXPECT_EQ(devices.FindDevice(gate)->row.iIndDeviceGroup, 1);
  ASSERT_FALSE(heard.msgs.empty());
  EXPECT_EQ(heard.msgs.back().type, 10);
  EXPECT_EQ(heard.msgs.back().v1, static_cast<uint64_t>(yard));
  // The camera is in the default group now.
  page->SelectGroup(0);
  EXPECT_EQ(page->Cameras()->topLevelItemCount(), 1);
}

// A stored camera name holding markup (a bold word, an image from a local path, a link) and a
// direction override: the camera list shows its characters, and the delete question shows
// them as characters too, the override taken out so the text after the name keeps its order.
TEST_F(ChannelPageTest, AMarkupCameraNameIsShownAsItsCharacters) {
  const QString markup = QStringLiteral("<b>Gate</b><img src=\"/tmp/trelo-markup.png\"><a href=\"http://example.com/\">x</a>");
  const QString turned = QString::fromUtf16(u"Yard \u202Egpj.exe");
  StoreCamera(markup.toStdU16String().c_str(), 1);
  StoreCamera(turned.toStdU16String().c_str(), 1);
  auto w = Window();
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Cameras()->topLevelItemCount(), 2);
  std::map<QString, gui::MessageBoxRequest> asked;  // by the name in the list
  for (int row = 0; row < 2; ++row) {
    const QString listed = page->Cameras()->topLevelItem(row)->text(0);
    page->SelectCamera(row);
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      asked[listed] = q;
      return IDNO;
    });
    page->DeleteCamera();
  }
  ASSERT_EQ(asked.size(), 2u) << "the list shows both names as they are stored";
  ASSERT_TRUE(asked.count(markup));
  ASSERT_TRUE(asked.count(turned));
  // The question shows the markup as characters, in the box the operator would see.
  const gui::MessageBoxRequest& q = asked[markup];
  EXPECT_NE(q.text.indexOf(markup), -1) << q.text.toStdString();
  std::unique_ptr<QMessageBox> box = gui::BuildMessageBox(q, nullptr);
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), q.text);
  // The override is taken out and the name isolated: the question's end keeps its order.
  const QString& t = asked[turned].text;
  EXPECT_EQ(t.indexOf(QChar(0x202E)), -1) << t.toStdString();
  EXPECT_NE(t.indexOf(QString::fromUtf16(u"\u2068Yard gpj.exe\u2069")), -1) << t.toStdString();
  EXPECT_EQ(Sql("select count(*) from Device;"), "2\n") << "answered no";
}

// What a list draws in a cell: its text as the cell's delegate turns it into what is shown.
QString Drawn(QTreeWidget* list, int row, int column) {
  const QModelIndex index = list->model()->index(row, column);
  auto* delegate = qobject_cast<QStyledItemDelegate*>(list->itemDelegateForIndex(index));
  return delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString();
}

// A direction override in a group's and a camera's name turns nothing around in the page's
// lists: each cell draws the name without it, isolated, while the row keeps the stored name.
TEST_F(ChannelPageTest, ANameWithADirectionOverrideTurnsNoListAround) {
  CDbSqlite_DevGroup groups;
  const int32_t yard = groups.Insert(u"Yard \u202Egpj");
  ASSERT_GT(yard, 1);
  StoreCamera(u"Gate \u202Egnp.exe", yard);
  auto w = Window();
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Groups()->topLevelItemCount(), 2);
  EXPECT_EQ(Drawn(page->Groups(), 1, 0), QString::fromUtf16(u"\u2068Yard gpj\u2069"));
  EXPECT_EQ(page->Groups()->topLevelItem(1)->text(0), QString::fromUtf16(u"Yard \u202Egpj"));
  page->SelectGroup(1);
  ASSERT_EQ(page->Cameras()->topLevelItemCount(), 1);
  EXPECT_EQ(Drawn(page->Cameras(), 0, 0), QString::fromUtf16(u"\u2068Gate gnp.exe\u2069"));
  EXPECT_EQ(Drawn(page->Cameras(), 0, 1), QStringLiteral("127.0.0.1 [1]")) << "other text as it stands";
}

TEST_F(ChannelPageTest, DeletingACameraAsksThenRemovesItsRowsButNotItsRecordings) {
  const int32_t gate = StoreCamera(u"Gate", 1);
  const int32_t yard = StoreCamera(u"Yard", 1);
  const std::string gateChannel = Sql("select iChlId from Device where iInd = " + std::to_string(gate) + ";");
  auto w = Window();
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Cameras()->topLevelItemCount(), 2);
  page->SelectCamera(0);
  ASSERT_NE(page->SelectedCamera(), nullptr);
  for (int reply : {IDNO, IDYES}) {
    std::vector<QString> asked;
    gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
      asked.push_back(q.text);
      return reply;
    });
    page->DeleteCamera();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QString::fromStdU16String(Str(11013)).replace("%s", "Gate"));
  }
  EXPECT_EQ(Sql("select sName from Device;"), "Yard\n");
  EXPECT_EQ(Sql("select count(*) from EventCaps where ChannelID = " + gateChannel + ";"), "0\n");
  EXPECT_EQ(Sql("select UniqID from ScheduleRecord;"), std::to_string(yard) + "\n");
  EXPECT_EQ(Sql("select bUsed from ChlId where iId = " + gateChannel), "0\n");
  EXPECT_EQ(devices.FindDevice(gate), nullptr);
  EXPECT_NE(devices.FindDevice(yard), nullptr);
  EXPECT_TRUE(heard.Has(kDevRemoved));
  ASSERT_EQ(page->Cameras()->topLevelItemCount(), 1);
  EXPECT_EQ(page->Cameras()->topLevelItem(0)->text(0), "Yard");
  EXPECT_EQ(page->SelectedCamera(), nullptr);
  // The camera at 127.0.0.1:1 is told to stop pushing events on a worker; the page stays free.
  EXPECT_TRUE(page->isEnabled());
  QElapsedTimer t;
  t.start();
  while (page->CameraBusy() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(page->CameraBusy());
  EXPECT_EQ(w->Strip()->Text(), Str(30005));
}

TEST_F(ChannelPageTest, NoCameraIsAddedAtTheLimit) {
  StoreCamera(u"Gate", 1);
  StoreCamera(u"Yard", 1);
  auto w = Window(3);  // two cameras at most
  CpConfgiChannel* page = PageOf(*w);
  ASSERT_NE(page, nullptr);
  int dialogs = 0;
  gui::ScopedDialogAnswerer answer([&](QDialog*) {
    ++dialogs;
    return QDialog::Rejected;
  });
  page->AddCamera();
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(w->Strip()->Text(), Str(10022));
  EXPECT_EQ(Sql("select count(*) from Device;"), "2\n");
}

}  // namespace
