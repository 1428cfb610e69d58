// The e-map editor: a small window over the e-map that chooses another map picture ("Select..."
// opens the file picker, OK makes the chosen picture the map) and empties the map ("Delete All
// eMAP Items", after a question). The e-map takes no input while it is open; Esc and its close
// object hide it.
//
//   emap::CdEmapConfig editor(&map);
//   editor.Show(131);                     // the e-map's object that opened it
//   editor.onHidden = [&](int32_t opener) { map.ResetObject(opener); };
//
// GUI thread.
#pragma once
#include <functional>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"

class CMsger;
class QLabel;
class QPushButton;

namespace emap {

class CdEmap;

class CdEmapConfig : public CkaGuiWindow<QWidget>, public CGuiMgr_EmapConfig {
 public:
  enum Id { kOk = 1, kGroup = 314, kImageLabel = 234, kPath = 235, kSelect = 402, kDeleteAll = 401, kStrip = 210 };

  explicit CdEmapConfig(CdEmap* emap);
  ~CdEmapConfig() override;

  // Centred on the e-map and shown; `opener` is handed to onHidden when it hides.
  void Show(int32_t opener);
  void Hide();
  std::function<void(int32_t opener)> onHidden;

  // What the buttons do.
  void Select();
  void Accept();
  void DeleteAll();

  // The chosen picture's path (the pictures folder with a slash until one is chosen).
  const std::u16string& ImagePath() const { return imagePath_; }
  bool Chosen() const { return chosen_; }
  QPushButton* Button(int id) const;
  QLabel* PathLabel() const { return path_; }
  CMsger* Strip() const { return strip_; }

 protected:
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SetBusy(bool busy);

  CdEmap* emap_;
  int32_t opener_ = 0;
  std::u16string imagePath_;
  bool chosen_ = false;
  bool busy_ = false;
  QLabel* path_ = nullptr;
  CMsger* strip_ = nullptr;
  CWTLAdvButton ok_, select_, deleteAll_;
};

}  // namespace emap
