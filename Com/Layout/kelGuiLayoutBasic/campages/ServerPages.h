// The camera details window's event-server pages: E-Mail, FTP and Network storage (their logic:
// ServerModels.h). A password field stays empty while the camera keeps a password, and says so.
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/ServerModels.h"

class CpEventServer_EMail : public CameraPageView {
 public:
  static constexpr int kPageId = 145;
  enum : int {
    kProvider = 405, kSecurity = 406, kServer = 407, kPort = 408, kAccount = 409, kPassword = 410, kFrom = 411,
    kTo = 412, kSubject = 413, kTest = 448, kApply = 420, kCancel = 421,
  };

  CpEventServer_EMail(CameraPageHost& host, QWidget* parent);
  EmailModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  EmailModel model_;
  QComboBox* provider_ = nullptr;
  QComboBox* security_ = nullptr;
  QLineEdit *server_ = nullptr, *port_ = nullptr, *account_ = nullptr, *password_ = nullptr, *from_ = nullptr,
            *to_ = nullptr, *subject_ = nullptr;
};

class CpEventServer_FTP : public CameraPageView {
 public:
  static constexpr int kPageId = 147;
  enum : int { kServer = 427, kPort = 408, kUser = 423, kPassword = 410, kPath = 425, kTest = 448, kApply = 420,
               kCancel = 421 };

  CpEventServer_FTP(CameraPageHost& host, QWidget* parent);
  FtpModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  FtpModel model_;
  QLineEdit *server_ = nullptr, *port_ = nullptr, *user_ = nullptr, *password_ = nullptr, *path_ = nullptr;
};

class CpEventServer_Storage : public CameraPageView {
 public:
  static constexpr int kPageId = 146;
  enum : int {
    kGroup = 447, kEnable = 434, kDisable = 435, kProtocol = 431, kServer = 427, kPath = 428, kUser = 423,
    kPassword = 410, kStorageSize = 444, kFolderSize = 233, kOverwrite = 433, kTest = 448, kApply = 420,
    kCancel = 421,
  };

  CpEventServer_Storage(CameraPageHost& host, QWidget* parent);
  StorageModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  StorageModel model_;
  CRadio2* status_[2] = {};
  QComboBox* protocol_ = nullptr;
  QLineEdit *server_ = nullptr, *path_ = nullptr, *user_ = nullptr, *password_ = nullptr, *folderSize_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  QPushButton* test_ = nullptr;
  std::vector<QWidget*> settingsRows_, accountRows_;
};
