// The cameras the search found, in a list the operator sorts by any column and picks one
// from; the camera dialog takes the pick as a copy of its found record. Cameras the system
// knows already are marked with an asterisk. The list follows the search while it is open:
// cameras that answer after it opened appear, the pick stays picked.
//
//   FoundDeviceRecord picked;
//   CdDeviceList list(&search, cameraDialog, &picked);
//   if (list.Run() == IDOK) FillFrom(picked);
#pragma once
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"
#include "platform/gui/dialog.h"

// The list view of the found cameras (the dialog's control 209).
class CLcDeviceList : public QObject {
 public:
  static constexpr int kColumns = 4;

  // Takes the dialog's list control, sets its columns and the sort arrow (column 0,
  // ascending) and fills it when fill is set.
  bool Init(QWidget* dialog, int id, CkaDevSearchBase* search, bool fill);
  void Fill();
  // A click on a column header: the sort column again reverses the order, another one
  // sorts ascending by it. The list is filled again.
  void OnColumnClick(int column);
  void LayoutColumns();

  int SortColumn() const { return sortColumn_; }
  bool Ascending() const { return ascending_; }
  QTreeWidget* List() const { return list_; }

  // a.b.c.d read as (a << 24) | (b << 16) | (c << 8) | d; a text with fewer than three
  // dots (or anything after the address but " [port]") counts as 0.
  static uint32_t Ipv4Key(const QString& text);
  // What a row shows in column 0.
  static QString NameText(const FoundDeviceRecord& r);

 private:
  void Insert(const FoundDeviceRecord& r);
  // The row's key text of the sort column (column 0 without its mark).
  QString RowText(int row) const;

  QPointer<QTreeWidget> list_;
  CkaDevSearchBase* search_ = nullptr;
  int sortColumn_ = 0;
  bool ascending_ = true;
};

class CdDeviceList : public gui::Dialog {
 public:
  static constexpr int kListId = 209;
  static constexpr int kGroupId = 518;
  static constexpr int kStripId = 210;

  CdDeviceList(CkaDevSearchBase* search, QWidget* caller, FoundDeviceRecord* buffer);
  ~CdDeviceList() override;

  // IDOK with the picked camera in the caller's buffer, IDCANCEL otherwise.
  int Run();
  CLcDeviceList& ListCtrl() { return list_; }
  CMsger* Strip() const { return strip_; }
  // Fills the list again when the search's list changed since (the timer's work).
  void Refresh();
  // What an empty list says: "Searching…" until a whole pass ended, then that no camera answered
  // on the network interfaces searched. Empty while the list has rows.
  QString SearchState() const;
  // The interfaces a search reaches ("eth0 (10.0.0.2)"), as the operator reads them.
  static QString SearchedInterfaces();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void Take();
  void Place();
  void ShowSearchState();

  CkaDevSearchBase* search_;
  FoundDeviceRecord* buffer_;
  int clickedRow_ = -1;
  int clickedId_ = -1;
  uint64_t shown_ = 0;   // the search list's generation the rows show
  QTimer refresh_;
  CLcDeviceList list_;
  CWTLAdvButton ok_;
  CWTLAdvButton cancel_;
  CMsger* strip_ = nullptr;
  QLabel* state_ = nullptr;  // over the empty list
};
