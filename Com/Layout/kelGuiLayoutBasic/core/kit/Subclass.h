// Giving a control that a dialog already made a behaviour of the client's own ("subclassing").
// A dialog builds its widgets in code and names each by its numeric id ("ctl201"); a control
// object of the kit then attaches to one and sees its events before the widget does.
//
//   class CMyLabel : public CWindowSubclass {
//    protected:
//     bool OnEvent(QEvent* e) override {       // true: handled, the widget's own handling is skipped
//       if (e->type() != QEvent::Paint) return false;
//       QPainter p(Widget());  ...  return true;
//     }
//   };
//   CMyLabel label;                            // a member of the dialog
//   label.SubclassDlgItem(dialog, 1201);       // finds the child "ctl1201"
//   label.UnsubclassWindow();                  // or the widget's destruction ends it
//
// Ids and names: DlgItemName(1201) == "ctl1201"; FindDlgItem(dialog, 1201) finds it among all
// descendants. Use on the GUI thread only.
#pragma once
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

QString DlgItemName(int id);
QWidget* FindDlgItem(QWidget* parent, int id);
// The numeric id of a widget named "ctl<id>", else 0.
int DlgItemId(const QWidget* widget);

class CWindowSubclass : public QObject {
 public:
  CWindowSubclass() = default;
  ~CWindowSubclass() override;
  CWindowSubclass(const CWindowSubclass&) = delete;
  CWindowSubclass& operator=(const CWindowSubclass&) = delete;

  // False for a null widget or when this object is attached to another live widget already.
  bool SubclassWindow(QWidget* widget);
  bool SubclassDlgItem(QWidget* parent, int id);
  void UnsubclassWindow();
  QWidget* Widget() const { return widget_; }
  bool IsAttached() const { return !widget_.isNull(); }
  int CtrlId() const { return DlgItemId(widget_); }

 protected:
  virtual bool OnEvent(QEvent* event) = 0;
  virtual void OnAttached() {}
  virtual void OnDetaching() {}
  // The widget's own handling of an event, for behaviours that run after it.
  bool CallWidget(QEvent* event);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QPointer<QWidget> widget_;
};
