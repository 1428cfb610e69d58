// A web page or a folder shown by the desktop: the address goes to the desktop's opener
// (xdg-open, found on PATH), which starts the browser or the file manager.
//
//   gui::OpenUrl(QUrl("http://192.168.1.20/"), this, [this] { Notice(txt::kNoCameraWebPage); });
//   gui::OpenUrl(QUrl::fromLocalFile(folder), dialog, {});
//
// Contract. Call on the GUI thread; returns at once: the opener is looked up and started on a
// thread of its own (starting a program waits for its exec, which on a busy machine or a slow
// disk takes long), with the address as its one argument (no shell). Only http and https
// addresses and local folders given by their absolute path are opened; anything else is refused.
// `failed` runs on the GUI thread when the address was refused, no opener could be started, or
// the opener ended with a failure within its first 10 s (a later end is the browser's own);
// it is dropped when `context` is gone by then. Every opener started is reaped when it ends.
#pragma once
#include <QObject>
#include <QUrl>
#include <functional>

namespace gui {

void OpenUrl(const QUrl& url, QObject* context, std::function<void()> failed);

}  // namespace gui
