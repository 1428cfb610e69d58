// Helpers the GUI framework, the main window and many dialogs share: pictures and other
// resources by id, texts by id, a message box by string id, placing a control below another,
// finding a key in a text reply, the processor load, and the page list of multi-page windows.
//
//   auto logo = LoadGuiImage("PNG", pic::kHeaderLogo);    // a CGdiPlusBitmap
//   QImage img = LoadPngResourceBitmap(pic::kOkButton);
//   QString s = LoadResString(txt::kGeneral);             // the layout component's text, current language
//   ShowMessageBoxId(txt::kUnknownFormat, this);         // "Unknown data format.", caption "Trelo"
//   PlaceControlBelowCentered(dialog, hint, edit, 4, true);
//   QString model;  FindKeyValue(&model, reply, "model=");
//   float load = CpuLoad();                               // % of the whole machine since the last call
//
//   CWndBehaviorList pages;  pages.Add(&general);  pages.Add(&video);
//   pages.SwitchTo(303, 0);   // NotifyOthers, HideAllExcept, Show(5) on 303, current page = 303
//
// Resources are found by gui::ResourcePath (platform/gui/resources.h): ExtractResourceToFile("jpg",
// pic::kDefaultMap, path) writes ":/jpg/352.jpg" out. A missing picture id gives the labelled
// placeholder, never nothing.
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>
#include <deque>
#include <memory>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/ConfigServices.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"

// Null only when the type is not "PNG" (there are no bitmaps of other types to decode here).
std::unique_ptr<CGdiPlusBitmap> LoadGuiImage(const char* type, UINT id);
QImage LoadPngResourceBitmap(UINT id);
// 1 when the file exists already (left untouched) or was written from the resource; 0 when the
// resource is missing or empty or the file cannot be made or written whole (a full disk): then
// no file is left. The file is written beside and moved into place whole, never over another
// file.
int32_t ExtractResourceToFile(const char* type, UINT id, const QString& path);
// 1 as soon as the file exists (looked at every 50 ms); 0 after the time-out.
int32_t WaitForFile(const QString& path, int timeout_ms = 10000);

// The layout component's text of that id in the current language ("" when missing).
QString LoadResString(UINT id);
int ShowMessageBoxId(UINT id, QWidget* owner);

// Moves the control so that its top is `gap` below the reference's bottom, centred on it or at
// its own left; keeps its size; shows it. Coordinates are the parent's.
void PlaceControlBelowCentered(QWidget* parent, QWidget* control, QWidget* reference, int gap, bool centre);
void PlaceControlBelowAt(QWidget* parent, QWidget* control, QWidget* reference, int gap, int x);

// The value after `key` in a reply of "key=value" lines: the key counts at the start of the text
// or after a line feed or a space; the value runs to the line feed. 1 when found, else 0.
int32_t FindKeyValue(QString* out, const QString& text, const QString& key);

// The processor load of the whole machine in percent since the previous call (/proc/stat); 0 on
// the first call, -1 when it cannot be read. GUI thread (the main window's timer) only.
float CpuLoad();

// The pages of one multi-page window. Every operation holds the list's lock, also while it
// calls into the pages.
class CWndBehaviorList {
 public:
  int Add(__iWindowBehavior* page);
  __iWindowBehavior* Find(int page_id);
  int NotifyOthers(int page_id);
  // Show(0) on every page but that one (an id no page has hides them all).
  int HideAllExcept(int page_id);
  // The owning window's switch: NotifyOthers, HideAllExcept, Show(5, argument) on the page,
  // then the current page id. False when no page has the id (every page is then hidden).
  bool SwitchTo(int page_id, intptr_t argument);
  int CurrentPage() const;
  void SetCurrentPage(int page_id);

 private:
  mutable std::recursive_mutex lock_;
  int current_ = 0;
  std::deque<__iWindowBehavior*> pages_;
};
