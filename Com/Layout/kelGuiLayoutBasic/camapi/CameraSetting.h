// The stream settings of one camera: current values and offered options of its two
// video streams, turned into combo-box contents and into the request that writes
// them back. One class per camera family behind __ikaCameraSetting.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "platform/com/com.h"

class QComboBox;

// Setting types (second argument of the operations).
enum CameraSettingType : int32_t {
  kSetCodec = 1,
  kSetResolution = 2,
  kSetFrameRate = 3,
  kSetRateControl = 4,
  kSetQuality = 5,
  kSetBitRate = 6,
  kSetStreamUrl = 7,
  kSet3Dnr = 8,
  kSetPowerLine = 9,
  kSetMirror = 10,
};

struct __ikaCameraSetting {
  virtual ~__ikaCameraSetting() = default;
  // Number of items; 0 when not valid or the stream is not 0 or 1; 1 for a type the class does not fill.
  virtual int32_t FillOptions(QComboBox* combo, int32_t type, int32_t stream) = 0;
  // The current value; null when not valid, stream not 0/1 or type unknown.
  virtual const char16_t* GetValue(int32_t type, int32_t stream) = 0;
  // 0, or E_INVALIDARG when not valid, stream above 1, text null or type not 1-7.
  virtual HRESULT SetValue(int32_t type, const char16_t* text, int32_t stream) = 0;
  // The text that writes the stream back: the JSON family's body, the CGI family's parameters.
  virtual HRESULT BuildStreamQuery(int32_t unused, std::u16string* out, int32_t stream) = 0;
};

// The head both families share: the valid flag and the two stream records.
class CCameraSettingBase : public __ikaCameraSetting {
 public:
  virtual int32_t& Valid() = 0;
  virtual GmStreamSettingsRecord* Streams() = 0;

 protected:
  bool Usable(int32_t stream) { return Valid() != 0 && stream >= 0 && stream <= 1; }
  // Fills from a StreamOption, quality keys shown by their display texts.
  static int32_t FillFromOption(QComboBox* combo, const StreamOption& option);
};

class CCameraSetting_GM : public CCameraSettingBase {
 public:
  CCameraSetting_GM();
  int32_t FillOptions(QComboBox* combo, int32_t type, int32_t stream) override;
  const char16_t* GetValue(int32_t type, int32_t stream) override;
  HRESULT SetValue(int32_t type, const char16_t* text, int32_t stream) override;
  HRESULT BuildStreamQuery(int32_t unused, std::u16string* out, int32_t stream) override;
  int32_t& Valid() override { return rec.valid; }
  GmStreamSettingsRecord* Streams() override { return rec.streams; }

  void Set3DnrEnabled(int32_t flag) { rec.threeDnrOn = flag; }
  // "%d fps" items; rates above 25 marked "(3DNR off)" while 3DNR is supported and on.
  int32_t FillFrameRateCombo(QComboBox* combo, const GmStreamSettingsRecord& stream);
  // Option texts; the two limited values marked "(3DNR off)" while 3DNR is supported and on.
  int32_t FillStringCombo(QComboBox* combo, const StreamOption& option, const char16_t* limited1,
                          const char16_t* limited2);

  CameraSettingsRecord rec;

 private:
  char16_t fpsText_[16] = {};
};

class CCameraSetting_Ti : public CCameraSettingBase {
 public:
  CCameraSetting_Ti();
  int32_t FillOptions(QComboBox* combo, int32_t type, int32_t stream) override;
  const char16_t* GetValue(int32_t type, int32_t stream) override;
  HRESULT SetValue(int32_t type, const char16_t* text, int32_t stream) override;
  HRESULT BuildStreamQuery(int32_t unused, std::u16string* out, int32_t stream) override;
  int32_t& Valid() override { return valid; }
  GmStreamSettingsRecord* Streams() override { return streams; }

  int32_t valid = 0;
  GmStreamSettingsRecord streams[2];
  std::u16string text;
};

namespace camapi {
// String-table texts the camera settings show (quality names 5129-5133, mirror texts
// 5165/5166/5167/5157, switch texts 5008/5006): the lookup set here when one is set, else
// the layout component's string tables in the current language (trelo_strings_kelGuiLayoutBasic
// linked into the binary), else the English texts.
void SetStringLookup(std::function<std::u16string(int32_t id)> lookup);
std::u16string StringText(int32_t id);

// Bit rate in kbit/s as shown: "%d Kbps" below 1000, else megabits with as many
// decimals as the value needs ("1.5 Mbps", "1.536 Mbps", "4 Mbps"), so that
// BitrateTextToKbps gives the value back exactly.
std::u16string FormatBitrateText(int32_t kbps);
// "1.5 Mbps" -> 1500, "1.536 Mbps" -> 1536, "512 Kbps" -> 512; blanks skipped.
int32_t BitrateTextToKbps(std::u16string_view text);
// The index of the first option equal to the value but for case; 0 when none is.
int32_t IndexNoCase(const OptionList& list, std::u16string_view value);
}  // namespace camapi
