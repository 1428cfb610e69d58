// Takes what the desktop's opener would be handed:
//   UrlCatcher catcher;  QDesktopServices::setUrlHandler("http", &catcher, "open");
#pragma once
#include <QObject>
#include <QStringList>
#include <QUrl>

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList urls;
 public slots:
  void open(const QUrl& url) { urls << url.toString(); }
};
