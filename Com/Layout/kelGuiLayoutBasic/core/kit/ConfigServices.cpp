#include "Com/Layout/kelGuiLayoutBasic/core/kit/ConfigServices.h"

void HidePage(QWidget* page) {
  if (!page) return;
  page->setGeometry(-2000, -2000, 1, 1);
  page->hide();
}

QString FormatLogText(int string_id) { return QStringLiteral("@%1").arg(string_id); }

QString FormatLogText(int string_id, int64_t number) { return QStringLiteral("@%1,#%2").arg(string_id).arg(number); }

QString FormatLogText(int string_id, const QString& text) { return QStringLiteral("@%1,%2").arg(string_id).arg(text); }
