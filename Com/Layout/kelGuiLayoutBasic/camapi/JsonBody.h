// Request bodies as the cameras expect them: members in a fixed order with the
// spacing the cameras were written against, every value written by jsoncpp's writer,
// so text from the operator or the camera is escaped and never spliced.
#pragma once
#include <json/json.h>

#include <string>
#include <string_view>

namespace camapi {
class JsonBody {
 public:
  // colon: what follows a quoted key (":" or ": "); comma: what separates members.
  explicit JsonBody(std::string_view colon = ":", std::string_view comma = ", ") : colon_(colon), comma_(comma) {}
  JsonBody& Add(std::string_view key, const Json::Value& value);
  JsonBody& AddRaw(std::string_view key, const std::string& jsonText);  // a nested body already written
  JsonBody& Add(std::string_view key, const char16_t* text);
  std::string Text() const { return "{" + members_ + "}"; }

  static std::string Write(const Json::Value& value);

 private:
  std::string colon_, comma_, members_;
};
}  // namespace camapi
