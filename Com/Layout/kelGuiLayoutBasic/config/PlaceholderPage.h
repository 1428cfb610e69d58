// A page of the configuration window that carries no settings: its title, OK and Cancel. OK only
// tells the page's listeners; nothing is stored. Pages the client does not have yet say so.
#pragma once
#include <QLabel>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"

class CpConfigPlaceholder : public ConfigPage {
 public:
  // notBuilt: a line under the title says the page is not there yet.
  CpConfigPlaceholder(CdConfig* window, int pageId, const QString& title, bool notBuilt);
  // Slide event 0 (OK) to the listener.
  std::function<void(int event)> onSlide;
  QLabel* Title() const { return title_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* title_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* ok_ = nullptr;
  QWidget* cancel_ = nullptr;
  CWTLAdvButton okPicture_;
  CWTLAdvButton cancelPicture_;
};
