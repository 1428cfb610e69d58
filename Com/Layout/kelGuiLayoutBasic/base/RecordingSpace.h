// layout::IRecording over the two collaborators that keep its parts: the folders and
// the archive's figures in the settings (SettingsStorage), the archive's limits in stream
// control (LiveStreams). It keeps no state of its own; IRecording.h states the contract.
#pragma once

#include "Com/Layout/kelGuiLayoutBasic/base/IRecording.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"

namespace layout {

class RecordingSpace final : public IRecording {
 public:
  // Both outlive this.
  RecordingSpace(SettingsStorage& settings, LiveStreams& streams) : settings_(settings), streams_(streams) {}

  HRESULT SetStorageFolder(const char16_t* folder) override { return settings_.SetStorageFolder(folder); }
  HRESULT UseDefaultStorageFolder() override { return settings_.UseDefaultStorageFolder(); }
  HRESULT SetVideoExportFolder(const char16_t* folder) override { return settings_.SetVideoExportFolder(folder); }
  HRESULT SetSnapshotFolder(const char16_t* folder) override { return settings_.SetSnapshotFolder(folder); }
  int64_t RecordedSize() const override { return settings_.RecordedSize(); }
  uint64_t ArchiveMaximumBytes() const override { return settings_.ArchiveMaximumBytes(); }
  HRESULT SetSweepingMode(int32_t mode) override { return streams_.SetSweepingMode(mode); }
  HRESULT ChangeMaxRecForSweeping(int32_t gib, int32_t percent) override {
    return streams_.ChangeMaxRecForSweeping(gib, percent);
  }
  HRESULT ChangeMaxRecForStop(int32_t gib) override { return streams_.ChangeMaxRecForStop(gib); }

 private:
  SettingsStorage& settings_;
  LiveStreams& streams_;
};

}  // namespace layout
