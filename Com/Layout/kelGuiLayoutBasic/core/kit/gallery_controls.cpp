// The control kit on the gallery's contact sheet: every control in each of its states (and the
// ones that carry words in each language), grabbed as the windows show them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ButtonST.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ProgressST.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/theme.h"
#include "tools/gallery/gallery_section.h"
#include "res/text_ids.h"

namespace {

using gallery::Cell;

// One language pass of a section: the language to switch to, and the tag that tells its cells
// apart in their captions.
struct LanguageForm {
  gui::Language language;
  const char* tag;
};
// TextsAndFlatButtons, ComboBoxes and DialogControls loop over this table, so a new row adds a set
// of cells to each of them.
const LanguageForm kLanguages[] = {{gui::Language::English, "en"},
                                   {gui::Language::SimplifiedChinese, "zh_CN"},
                                   {gui::Language::TraditionalChinese, "zh_TW"}};

// A dialog ground for the controls, so a grab shows them as a window does.
class Stage {
 public:
  Stage() {
    // Needs a living QApplication, so a Stage can be built only once the program has made one.
    gui::ApplyClientDefaults(*qApp);
    dialog_.setAutoFillBackground(true);
    dialog_.resize(420, 120);
    dialog_.move(40, 40);
  }
  // Shown and active, as a dialog is when the operator points at its controls.
  QWidget* Dialog() {
    // Shows the dialog on the first call only. Children created after that stay hidden until their
    // own show().
    if (!dialog_.isVisible()) {
      dialog_.show();
      dialog_.activateWindow();
      QApplication::processEvents();
    }
    return &dialog_;
  }
  // Creates a child that the dialog owns, so it dies with the Stage. The object name has to be in
  // place before a control attaches by id, because FindDlgItem searches by that name. Ids must
  // therefore be unique within one Stage.
  template <class W>
  W* Add(int id, const QRect& geometry) {
    auto* w = new W(&dialog_);
    w->setObjectName(DlgItemName(id));
    w->setGeometry(geometry);
    w->show();
    return w;
  }
  // The widget with a margin of the dialog's ground around it.
  Cell Grab(const QString& label, QWidget* w, int margin = 6) {
    // Pending resizes and repaints are handled first, since the size and position are read just
    // below.
    QApplication::processEvents();
    // A widget at (10, 10) of 200 x 22 with margin 6 gives the area (4, 4) of 212 x 34. The
    // intersection then cuts off what lies outside the dialog. mapTo needs the dialog to be an
    // ancestor of w.
    const QRect area = QRect(w->mapTo(&dialog_, QPoint(0, 0)), w->size()).adjusted(-margin, -margin, margin, margin);
    return {label, dialog_.grab(area.intersected(dialog_.rect())).toImage()};
  }

 private:
  // Sections declare their control objects after the Stage, so those are destroyed first and
  // detach while their widgets still exist.
  QWidget dialog_;
};

// Sends the enter and move events by hand, so the cells do not depend on where the real pointer
// is. No button is held in the move.
void Hover(QWidget* w) {
  QEnterEvent e(QPointF(4, 4), QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)));
  QApplication::sendEvent(w, &e);
  QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  // Runs the event loop for about 40 ms, so timers and repaints started by the hover can take
  // effect before the grab.
  const QDeadlineTimer until(40);
  while (!until.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
// Does not wait as Hover does; Grab processes pending events itself before it takes the picture.
void Unhover(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

std::vector<Cell> PictureButtons() {
  std::vector<Cell> cells;
  Stage stage;
  // The states build up on this one button, so the order of the steps below decides what each cell
  // shows.
  auto* save = stage.Add<QPushButton>(1, QRect(10, 10, 10, 10));
  CWTLAdvButton adv;
  adv.SubclassDlgItem(stage.Dialog(), pic::kSaveButton, 1, gui::ColorrefFromArgb(gui::theme::kGround));
  cells.push_back(stage.Grab("CWTLAdvButton normal", save));
  Hover(save);
  cells.push_back(stage.Grab("CWTLAdvButton hovered", save));
  adv.SetFrame(true);
  cells.push_back(stage.Grab("CWTLAdvButton pressed", save));
  // Ends the pressed look but not the hover begun above, which the next cell still needs.
  adv.SetFrame(false);
  save->setCheckable(true);
  save->setChecked(true);
  cells.push_back(stage.Grab("CWTLAdvButton hovered and checked", save));
  // Only the hover ends here; the button stays checked for this cell and the next.
  Unhover(save);
  cells.push_back(stage.Grab("CWTLAdvButton checked", save));
  save->setEnabled(false);
  cells.push_back(stage.Grab("CWTLAdvButton disabled", save));

  auto* toggle = stage.Add<QPushButton>(2, QRect(150, 10, 10, 10));
  CWTLAdvButtonExtend extend;
  extend.SubclassDlgItem(stage.Dialog(), pic::kCellEventButton, 2);
  cells.push_back(stage.Grab("CWTLAdvButtonExtend off", toggle));
  extend.SetFrame(true);
  cells.push_back(stage.Grab("CWTLAdvButtonExtend on", toggle));

  auto* web = stage.Add<QPushButton>(3, QRect(220, 10, 10, 10));
  CWTLAdvButtonST st;
  st.SubclassDlgItem(stage.Dialog(), pic::kEmapWeb, pic::kEmapLive, 3, gui::ColorrefFromArgb(gui::theme::kGround));
  cells.push_back(stage.Grab("CWTLAdvButtonST normal", web));
  Hover(web);
  cells.push_back(stage.Grab("CWTLAdvButtonST hovered", web));
  return cells;
}

std::vector<Cell> TextsAndFlatButtons() {
  std::vector<Cell> cells;
  // The language is a setting shared by the whole program, so it is put back after the loop for
  // the sections that follow.
  const gui::Language keep = gui::CurrentLanguage();
  for (const auto& form : kLanguages) {
    gui::SetLanguage(form.language);
    // A new Stage for each language frees the ids 10 and 11 again; on a shared dialog the lookup
    // by name could find the previous pass's widgets. It comes after SetLanguage, so all texts are
    // loaded in the new language.
    Stage stage;
    auto* label = stage.Add<QLabel>(10, QRect(10, 10, 200, 22));
    CWTLTextCtrl text;
    text.SubclassDlgItem(stage.Dialog(), 10);
    text.SetText(LoadResString(txt::kSave) + QStringLiteral(" \u2713"));
    cells.push_back(stage.Grab(QStringLiteral("CWTLTextCtrl %1").arg(form.tag), label));

    auto* flat = stage.Add<QPushButton>(11, QRect(10, 40, 150, 32));
    flat->setText(LoadResString(txt::kUnknownFormat));
    CButtonST st;
    st.SubclassWindow(flat);
    st.SetIcon(pic::kMultiScreenSaveIcon, 0);
    cells.push_back(stage.Grab(QStringLiteral("CButtonST %1 normal").arg(form.tag), flat));
    Hover(flat);
    cells.push_back(stage.Grab(QStringLiteral("CButtonST %1 hovered").arg(form.tag), flat));
    // setDown gives the pressed look without emitting pressed() or clicked(). The hover is still
    // on in this cell.
    flat->setDown(true);
    cells.push_back(stage.Grab(QStringLiteral("CButtonST %1 pressed").arg(form.tag), flat));
    // Pressed and hovered are both cleared before disabling, so neither carries over into the
    // disabled cell.
    flat->setDown(false);
    Unhover(flat);
    flat->setEnabled(false);
    cells.push_back(stage.Grab(QStringLiteral("CButtonST %1 disabled").arg(form.tag), flat));
  }
  gui::SetLanguage(keep);
  return cells;
}

std::vector<Cell> ComboBoxes() {
  std::vector<Cell> cells;
  Stage stage;
  // Grab cuts its area at the dialog's edge, so the dialog is made taller before the controls are
  // placed.
  stage.Dialog()->resize(420, 260);
  // Supplies id 20 and a place for CreateInPlace; the cells below grab combo, not this widget.
  auto* item = stage.Add<QComboBox>(20, QRect(10, 10, 180, 120));
  (void)item;
  // Grab needs it to be a descendant of the dialog, and as such it is deleted together with the
  // Stage.
  auto* combo = new CComboBoxSP;
  combo->CreateInPlace(stage.Dialog(), 20, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
  for (const char* e : {"30 fps", "25 fps", "20 fps (3DNR off)", "15 fps", "10 fps"}) combo->AddString(e);
  // Entries count from 0, so this selects "25 fps". Row 3, set in the open list further down, is
  // "15 fps", which puts the highlight on another entry than the selection.
  combo->SetCurSel(1);
  cells.push_back(stage.Grab("CComboBoxSP normal", combo));
  Hover(combo);
  cells.push_back(stage.Grab("CComboBoxSP hot", combo));
  combo->ShowDropDown(true);
  cells.push_back(stage.Grab("CComboBoxSP dropped", combo));
  CComboListBox* list = combo->GetListBox();
  list->setCurrentRow(3);
  // The open list is a window of its own and a grab of the dialog would not contain it, so its
  // window is grabbed directly.
  cells.push_back({"CComboBoxSP drop list (selected, greyed entry)", list->window()->grab().toImage()});
  combo->ShowDropDown(false);
  Unhover(combo);
  combo->setEnabled(false);
  cells.push_back(stage.Grab("CComboBoxSP disabled", combo));

  const gui::Language keep = gui::CurrentLanguage();
  for (const auto& form : kLanguages) {
    gui::SetLanguage(form.language);
    auto* standard = stage.Add<QComboBox>(21, QRect(210, 10, 180, 26));
    standard->addItems({LoadResString(txt::kSave), LoadResString(txt::kUnknownFormat)});
    cells.push_back(stage.Grab(QStringLiteral("QComboBox in the client's style %1").arg(form.tag), standard));
    // This loop shares one Stage among the languages, so each box is removed before the next takes
    // the same id and place.
    delete standard;
  }
  gui::SetLanguage(keep);
  return cells;
}

std::vector<Cell> Fields() {
  std::vector<Cell> cells;
  Stage stage;
  auto* bar = stage.Add<QProgressBar>(30, QRect(10, 10, 220, 22));
  CProgressBarCtrlST progress;
  progress.SubclassWindow(bar);
  // The cells at 0 and 35 are taken before SetBitmap and those at 70 and 100 after it, so the
  // sheet shows the bar both without and with its picture. Moving SetBitmap up would lose the
  // first look.
  progress.SetPos(0);
  cells.push_back(stage.Grab("CProgressBarCtrlST 0 %", bar));
  progress.SetPos(35);
  cells.push_back(stage.Grab("CProgressBarCtrlST 35 % before its picture", bar));
  progress.SetBitmap(pic::kProgressTile, true);
  progress.SetPos(70);
  cells.push_back(stage.Grab("CProgressBarCtrlST 70 %", bar));
  progress.SetPos(100);
  cells.push_back(stage.Grab("CProgressBarCtrlST 100 %", bar));

  auto* swatch = stage.Add<QLabel>(31, QRect(250, 10, 40, 22));
  CSbColor colour(gui::ColorrefFromArgb(gui::theme::kAccent));
  colour.SubclassWindow(swatch);
  cells.push_back(stage.Grab("CSbColor", swatch));

  auto* clock = stage.Add<QLabel>(32, QRect(10, 45, 160, 22));
  CSbTimer timer;
  timer.Attach(clock);
  // The fields run year, month, weekday, day, hour, minute, second, millisecond, so the time shown
  // is 13:05:09. A fixed time keeps the cell the same from run to run.
  timer.SetTime(SYSTEMTIME{2024, 5, 0, 17, 13, 5, 9, 0});
  // Stopped before the grab, because Grab runs the event loop, where a running clock could tick
  // on.
  timer.Stop();
  cells.push_back(stage.Grab("CSbTimer", clock));

  auto* osd = stage.Add<QLineEdit>(33, QRect(190, 45, 160, 24));
  COsdEdit edit;
  edit.SubclassWindow(osd);
  osd->setText("GATE-01 12:00");
  cells.push_back(stage.Grab("COsdEdit", osd));
  return cells;
}

// Qt's own controls as every dialog and page shows them under the client's defaults: choices,
// fields, a group, a slider, a report list with a selected row, and a message box.
std::vector<Cell> DialogControls() {
  std::vector<Cell> cells;
  const gui::Language keep = gui::CurrentLanguage();
  for (const auto& form : kLanguages) {
    gui::SetLanguage(form.language);
    const QString tag = QString::fromLatin1(form.tag);
    Stage stage;
    // Must hold everything placed below with its margin: the number field ends at x = 700 and the
    // list at y = 310, so with 6 more pixels both fit into 720 x 330.
    stage.Dialog()->resize(720, 330);
    auto* group = stage.Add<QGroupBox>(40, QRect(10, 10, 380, 150));
    group->setTitle(LoadResString(txt::kFolder));
    auto* on = new QRadioButton(LoadResString(txt::kEnable), group);
    // Positions here are relative to the group box, the parent, and not to the dialog.
    on->setGeometry(12, 26, 130, 22);
    on->setChecked(true);
    auto* off = new QRadioButton(LoadResString(txt::kDisable), group);
    off->setGeometry(150, 26, 130, 22);
    auto* overwrite = new QCheckBox(LoadResString(txt::kStartOverwritingAt), group);
    overwrite->setGeometry(12, 54, 360, 22);
    overwrite->setChecked(true);
    auto* ask = new QCheckBox(LoadResString(txt::kAskSnapshotPlace), group);
    ask->setGeometry(12, 80, 360, 22);
    // Radio buttons with the same parent exclude each other, so checking this one would clear the
    // "enable" button above. The greyed check box below has no such tie and can show the checked
    // look.
    auto* greyed = new QRadioButton(LoadResString(txt::kDisable), group);
    greyed->setGeometry(12, 106, 130, 22);
    greyed->setEnabled(false);
    auto* greyedBox = new QCheckBox(LoadResString(txt::kEnable), group);
    greyedBox->setGeometry(150, 106, 130, 22);
    greyedBox->setChecked(true);
    greyedBox->setEnabled(false);
    // The group is already visible when these children are created, so each of them needs its own
    // show().
    for (QWidget* w : group->findChildren<QWidget*>()) w->show();
    cells.push_back(stage.Grab(QStringLiteral("group, radio buttons and check boxes %1").arg(tag), group));

    auto* field = stage.Add<QLineEdit>(41, QRect(410, 10, 180, 24));
    field->setText(LoadResString(txt::kName));
    auto* spin = stage.Add<QSpinBox>(42, QRect(600, 10, 100, 24));
    // The range has to come first: a spin box starts with a maximum of 99 and would cut 554 down
    // to that.
    spin->setRange(1, 65535);
    spin->setValue(554);
    auto* disabled = stage.Add<QLineEdit>(43, QRect(410, 44, 180, 24));
    disabled->setText(LoadResString(txt::kIpAddress));
    disabled->setEnabled(false);
    auto* slider = stage.Add<QSlider>(44, QRect(410, 80, 290, 24));
    // A slider built from a parent alone is vertical, so the direction is set explicitly.
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(60);
    field->setFocus();
    // Never shown, so it hides nothing; it only lends its geometry to Grab. It spans x 410 to 700
    // and y 10 to 104, the outer edges of the four controls. Being a local declared after the
    // Stage, it is destroyed before the dialog could delete it.
    QWidget fields(stage.Dialog());  // a frame around the four, for one cell
    fields.setGeometry(410, 10, 290, 94);
    cells.push_back(stage.Grab(QStringLiteral("text fields, number, disabled field, slider %1").arg(tag), &fields));

    auto* list = stage.Add<QTreeWidget>(45, QRect(10, 170, 610, 140));
    list->setColumnCount(3);
    list->setHeaderLabels({LoadResString(txt::kName), LoadResString(txt::kIpAddress), LoadResString(txt::kModel)});
    list->setRootIsDecorated(false);
    ApplyReportListLook(list);
    // Each item is added to the list and owned by it. The first column counts from 1 and the last
    // from 0, so the selected second row ends in "2" and "IP-1".
    for (int i = 0; i < 4; ++i)
      new QTreeWidgetItem(list, {QStringLiteral("%1 %2").arg(LoadResString(txt::kMonitor)).arg(i + 1),
                                 QStringLiteral("192.168.0.%1 [80]").arg(20 + i), QStringLiteral("IP-%1").arg(i)});
    // Three columns of 200 take 600 of the list's 610 pixels.
    for (int c = 0; c < 3; ++c) list->setColumnWidth(c, 200);
    list->setCurrentItem(list->topLevelItem(1));
    cells.push_back(stage.Grab(QStringLiteral("report list, second row selected %1").arg(tag), list));

    std::map<QAbstractButton*, int> ids;
    std::unique_ptr<QMessageBox> box = gui::BuildMessageBox(
        {nullptr, LoadResString(txt::kAskDeleteItem), QStringLiteral("Trelo"), MB_YESNO | MB_ICONQUESTION}, &ids);
    // show() returns at once, where exec() would wait for an answer. The box is a separate window,
    // so it is grabbed by itself, and the unique_ptr destroys it at the end of the pass.
    box->show();
    QApplication::processEvents();
    cells.push_back({QStringLiteral("message box %1").arg(tag), box->grab().toImage()});
  }
  gui::SetLanguage(keep);
  return cells;
}

// The lambda runs during static initialisation, normally before a QApplication exists. It
// therefore only hands over titles and function pointers and must not create a widget itself. The
// variable exists just to trigger this call.
const bool registered = [] {
  gallery::AddSection({QStringLiteral("Controls: picture buttons in each state"), PictureButtons});
  gallery::AddSection({QStringLiteral("Controls: painted text and flat buttons, in each language"), TextsAndFlatButtons});
  gallery::AddSection({QStringLiteral("Controls: combo boxes"), ComboBoxes});
  gallery::AddSection({QStringLiteral("Controls: progress, colour, clock and OSD fields"), Fields});
  gallery::AddSection({QStringLiteral("Controls: the dialogs' own controls, in each language"), DialogControls});
  return true;
}();

}  // namespace
