// The ids of the configuration window's pages (the dialog ids they had as resources). A page's
// class names its own as `kPageId`; the registry (config/PageRegistry.h) knows each by it.
#pragma once

enum ConfigPageId : int {
  kPageSystem = 109,
  kPageCamera = 110,
  kPageAnalytics = 111,
  kPageEvent = 112,
  kPageEmap = 113,
  kPageAccount = 114,
  kPageRecording = 115,
  kPageBackup = 116,
  kPageLogView = 117,
  kPageSettingsFile = 148,
  kPageGeneral = 149,
  kPageVideo = 150,
};
