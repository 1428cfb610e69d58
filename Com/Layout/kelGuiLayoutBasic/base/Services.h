// What a window or page of the layout component is handed in place of the component
// object: one narrow interface a concern, each header with its own thread, wait and lock
// contract. CBase::Services() fills every member; a test fills only those its window
// uses (with the collaborators themselves, or a double), the rest stay null.
//
//   CpConfigStorage page(parent, base->Services());
//   page.Services().recording->SetSweepingMode(1);
//
// Every pointer outlives the windows it is handed to (the component ends after them).
#pragma once

#include "Com/Layout/kelGuiLayoutBasic/base/IDevices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ILiveVideo.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ILog.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IRecording.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ISettings.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IUpdates.h"

namespace layout {

struct Services {
  IShell* shell = nullptr;
  ISettings* settings = nullptr;
  IDevices* devices = nullptr;
  ILiveVideo* live = nullptr;
  IRecording* recording = nullptr;
  ILog* log = nullptr;
  IUpdates* updates = nullptr;
};

}  // namespace layout
