#include "Com/Layout/kelGuiLayoutBasic/campages/ImageModel.h"

#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

using campages::Choice;

namespace {
ImageModel::Options FromList(const std::deque<ExposureOption>& list) {
  ImageModel::Options out;
  for (const ExposureOption& o : list) out.push_back({std::u16string(o.text, text::U16Length(o.text, 32)), o.value});
  return out;
}

// The value itself when it is one of the options, else the first option's (a list shows its
// first entry for a value it does not offer, and sends what it shows).
int32_t Offered(const ImageModel::Options& options, int32_t value) {
  for (const Choice& c : options)
    if (c.value == value) return value;
  return options.empty() ? value : options.front().value;
}
}  // namespace

std::string ImageModel::Body(const Exposure& e) {
  return camapi::WriteFields(camapi::JsonBody(":", ","), camapi::ExposureFields(), e).Text();
}

void ImageModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  manualExposure = r.info.manualExposure != 0;
  wdr = r.info.wdr != 0;
  lowLight = r.info.lowLight != 0;
  modes.clear();
  for (const Choice& c : campages::Choices(txt::kCamWhiteBalanceChoices))
    if (manualExposure || c.value != 0) modes.push_back(c);
  gains = FromList(r.gainOptions);
  shutterMax = FromList(r.shutterMaxOptions);
  shutterMin = FromList(r.shutterMinOptions);
  evs = campages::Choices(txt::kCamEvChoices);
  wdrLevels = campages::Choices(txt::kCamWdrLevelChoices);
  TakeValues(r.exposure);
  Changed();
  StartPreview(preview_, 1, 1);
}

void ImageModel::OnLeave() { StopPreview(preview_); }

void ImageModel::TakeValues(const Exposure& e) {
  exposure = e;
  // Values of groups the camera does not offer stay as they are.
  exposure.mode = Offered(modes, e.mode);
  exposure.evValue = Offered(evs, e.evValue);
  if (manualExposure) {
    exposure.gain = Offered(gains, e.gain);
    exposure.shutterMax = Offered(shutterMax, e.shutterMax);
    exposure.shutterMin = Offered(shutterMin, e.shutterMin);
  }
  if (wdr) exposure.wdrLevel = Offered(wdrLevels, e.wdrLevel);
}

void ImageModel::Defaults() {
  if (!Loaded()) return;
  Read<ExposureSettings>(&CameraHttpApiFacade::GetAdvancedDefaultSettings,
                         [this](const ExposureSettings& defaults, bool current) {
                           if (!current) return;
                           TakeValues(defaults);
                           Changed();
                         });
}

void ImageModel::Apply() {
  if (!Loaded()) return;
  if (exposure.shutterMax < exposure.shutterMin) {
    host_.Notice(txt::kShutterMinOverMax);
    return;
  }
  const Exposure sent = exposure;
  Save(
      u"/json/SetAdvancedSettings", Body(sent),
      [sent](CameraSettingsRecord& r) { r.exposure = sent; },
      txt::kDataSaved);
}
