/*
 * Ties an object to one widget through a Qt event filter, so OnEvent sees events ahead of the
 * widget. The QPointer widget_ is the whole attachment state and turns null by itself when the
 * widget is destroyed.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"

QString DlgItemName(int id) { return QStringLiteral("ctl%1").arg(id); }

QWidget* FindDlgItem(QWidget* parent, int id) {
  return parent ? parent->findChild<QWidget*>(DlgItemName(id)) : nullptr;
}

int DlgItemId(const QWidget* widget) {
  if (!widget) return 0;
  const QString name = widget->objectName();
  if (!name.startsWith(QLatin1String("ctl"))) return 0;
  bool ok = false;
  // "ctl201" gives 201; "ctl" and "ctl2x" fail the conversion and give 0.
  int id = name.mid(3).toInt(&ok);
  return ok ? id : 0;
}

CWindowSubclass::~CWindowSubclass() { UnsubclassWindow(); }

bool CWindowSubclass::SubclassWindow(QWidget* widget) {
  if (!widget || (widget_ && widget_ != widget)) return false;
  if (widget_ == widget) return true;
  widget_ = widget;
  widget->installEventFilter(this);
  OnAttached();
  return true;
}

bool CWindowSubclass::SubclassDlgItem(QWidget* parent, int id) { return SubclassWindow(FindDlgItem(parent, id)); }

void CWindowSubclass::UnsubclassWindow() {
  if (!widget_) return;
  // Runs while widget_ is still set, so an override can use Widget(). From the destructor only the
  // empty base version runs, as the derived part is already gone.
  OnDetaching();
  widget_->removeEventFilter(this);
  widget_.clear();
}

bool CWindowSubclass::CallWidget(QEvent* event) {
  // Calling event() directly bypasses the event filters, so OnEvent is not entered again. The cast
  // is needed because QWidget::event is protected.
  return widget_ ? static_cast<QObject*>(widget_.data())->event(event) : false;
}

bool CWindowSubclass::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_) return false;
  return OnEvent(event);
}
