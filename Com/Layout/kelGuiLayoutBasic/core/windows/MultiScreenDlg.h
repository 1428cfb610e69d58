// The multi-monitor dialog: one row per application window ("Live Monitor", "eMAP") and
// the monitor it appears on. A click on the monitor cell of any row but the first puts
// a choice of the monitors over the cell; a choice is stored at once in the settings
// (table MultiMonitor), where the e-map window reads it to place itself.
//
//   CdMultiScreen dlg(base, mainWindow);
//   dlg.onClosed = [&](int tool) { mainWindow.ResetToolButton(tool); };
//   dlg.Show(true, 0, 304);
#pragma once
#include <QComboBox>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"

namespace layout {
class IShell;
}
class CMonitorMgr;

struct MonitorRow {
  int32_t index = 0;    // iInd of the MultiMonitor row; 0 for the live view's row, which is not stored
  int32_t app = 0;      // 0 the live view, 301 the e-map
  int32_t monitor = 1;  // 1 the main monitor
};

// The rows the dialog lists: the live view (always on the main monitor) first, then the
// rows the monitor manager read from the settings, in table order.
std::vector<MonitorRow> ReadMonitorRows(CMonitorMgr* monitors);

class CdMultiScreen : public CkaGuiWindow<QWidget>, public CGuiMgr_MultiScreen {
 public:
  CdMultiScreen(layout::IShell* shell, QWidget* owner);
  // Keeps the tool button, shows or hides the dialog; the owner is disabled meanwhile.
  void Show(bool show, int32_t reserved, int32_t toolButton);
  void Close();
  // A click on row r of the list (the monitor cell), and a choice of entry s.
  void ClickRow(int r);
  void ChooseMonitor(int s);
  std::function<void(int32_t toolButton)> onClosed;

  QTreeWidget* List() const { return list_; }
  QComboBox* Choice() const { return choice_; }
  CMsger* Strip() const { return strip_; }
  int EditedRow() const { return edited_; }
  const std::vector<MonitorRow>& Rows() const { return rows_; }
  // The number of monitors offered: those the monitor manager lists, at least one.
  int MonitorCount() const;

 protected:
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Fill();
  QString MonitorText(const MonitorRow& row, bool primary) const;

  layout::IShell* base_;
  QWidget* owner_;
  int32_t toolButton_ = 0;
  int edited_ = -1;
  QTreeWidget* list_ = nullptr;
  QComboBox* choice_ = nullptr;
  CComBox2 choiceWheel_;  // the wheel never changes the choice: only a pick stores one
  CMsger* strip_ = nullptr;
  std::vector<MonitorRow> rows_;
};
