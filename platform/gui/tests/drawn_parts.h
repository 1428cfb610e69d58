// A window that draws two buttons itself and lists them as the test probe expects
// (platform/gui/e2e_probe.h).
#pragma once
#include <QObject>
#include <QRect>
#include <QVariantList>
#include <QVariantMap>

#include "platform/gui/e2e_probe.h"

class DrawnParts : public QObject {
  Q_OBJECT
 public:
  explicit DrawnParts(QObject* window) : QObject(window) { setObjectName(gui::kE2ePartsName); }
  Q_INVOKABLE QVariantList parts() const {
    auto part = [](const char* name, const char* caption, QRect r, bool visible, bool enabled) {
      return QVariantMap{{"name", name}, {"accessibleName", caption}, {"rect", r}, {"visible", visible},
                         {"enabled", enabled}};
    };
    return QVariantList{part("obj303", "Configuration", QRect(10, 5, 50, 40), true, true),
                        part("obj305", "Exit", QRect(70, 5, 50, 40), true, false),
                        part("obj306", "Gone", QRect(130, 5, 50, 40), false, true)} +
           more;
  }
  QVariantList more;  // parts a test adds
};
