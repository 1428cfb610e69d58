// The collaborators CBase owns, whole, for the component's own tests and benches that drive
// them through its accessors (CBase::Shell(), Settings(), Cameras() ...). Windows and pages
// include neither this nor Base.h: they are handed layout::Services (base/Services.h).
#pragma once

#include "Com/Layout/kelGuiLayoutBasic/Base.h"
#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Shell.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/HelperProcessLauncher.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvertMgr.h"
#include "platform/net/address_watch.h"
