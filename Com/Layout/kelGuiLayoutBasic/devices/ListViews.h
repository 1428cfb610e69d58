// The report lists of the settings pages (camera groups, user accounts, applications and
// their monitors, the operation log) and the row operations every list of the layout
// component uses. A list is a QTreeWidget of the page named by its id; a row's item data
// is the first column's Qt::UserRole value.
//
//   CLcDevGroup groups;  groups.Init(page, 1205);
//   AppendListRow(groups.List(), u"Lobby", 3);
//   if (ListContainsText(groups.List(), typed, editedRow)) ...   // a duplicate name
#pragma once
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"

// ---- row operations
// Appends a row; the item data is set only when it is >= 0. The new row's index.
int AppendListRow(QTreeWidget* list, const QString& text, intptr_t data);
// Sets the row's text, and its item data unless it is -1.
void SetListRowText(QTreeWidget* list, int row, const QString& text, intptr_t data);
// Moves the selection and focus to the row (nothing for the same row; a negative row clears).
void SelectListRow(QTreeWidget* list, int row);
// The row's item data is 1: the default camera group.
bool IsDefaultGroupRow(QTreeWidget* list, int row);
// The row's item data, 0 on an empty list or a row out of range.
intptr_t GetListRowDataSafe(QTreeWidget* list, int row);
// The first column's text, up to 260 characters.
QString GetListRowText(QTreeWidget* list, int row);
// Another row (not skipRow; -1 compares all) has the text in its first column, ignoring case.
bool ListContainsText(QTreeWidget* list, const QString& text, int skipRow);

// The common part: the list, full-row selection, grid lines, the hand cursor.
class CListViewBase {
 public:
  virtual ~CListViewBase() = default;
  QTreeWidget* List() const { return list_; }

 protected:
  bool Attach(QWidget* owner, int id, const QStringList& headers);
  // w = list width - vertical scroll bar width - 4.
  int UsableWidth() const;
  QPointer<QTreeWidget> list_;
};

// The camera groups of the channel page: "Name" (w).
class CLcDevGroup : public CListViewBase {
 public:
  bool Init(QWidget* owner, int id);
};

// The cameras of the channel page: "Name", "IP Address" ("address [port]"), "Model", each w / 3.
class CLcDevice : public CListViewBase {
 public:
  bool Init(QWidget* owner, int id);
  // Appends or rewrites a row's three texts.
  int AddDeviceRow(const QString& name, const QString& address, const QString& port, const QString& model);
  void SetDeviceRow(int row, const QString& name, const QString& address, const QString& port, const QString& model);
};

// The user accounts: "Username" (2t), "User Group" (t), t = w / 3. Each row owns its record.
class CLcUserAccount : public CListViewBase {
 public:
  bool Init(QWidget* owner, int id);
  // Column 1: groupText, or the record's group name when null. The row's index.
  int AddUserRow(const UserRecord& user, const QString* groupText);
  void UpdateUserRow(int row, const QString* column1, const QString* column0);
  // The row's user id, the row removed; 0 when the row has no record.
  int32_t RemoveRow(int row);
  const UserRecord* RowUser(int row) const;
  // Another row's record has the user name, ignoring case.
  bool ListContainsUserName(const QString& name, int skipRow) const;
};

// An application and the monitor it uses, as the multi-screen window lists it.
struct MonitorRow {
  int32_t id = 0;
  QString application;
  int32_t monitor = 0;   // its number
  bool main = false;
};

// "Application" (t), "Monitor" (t), t = w / 2.
class CLcMultiMonitor : public CListViewBase {
 public:
  bool Init(QWidget* owner, int id);
  int AddMonitorRow(const MonitorRow& row);
};

// The operation log: seven columns by u = list width / 28; the page size is how many rows fit.
class CLcLog : public CListViewBase {
 public:
  bool Init(QWidget* owner, int id);
  int PageSize() const { return pageSize_; }
  // At `position`, with the record's id as item data; channel only when > 0, the last three
  // only when not empty.
  int AddLogRow(const LogRecord& record, int32_t id, const QString& typeName, int position);

 private:
  int pageSize_ = 0;
};
