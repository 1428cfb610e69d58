#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"

LayoutPageList::LayoutPageList(CDbSqlite_SysEnv* settings) : settings_(settings) {}

HRESULT LayoutPageList::Load() {
  if (!settings_) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  return Parse(settings_->viewLayoutPageIndex.c_str());
}

HRESULT LayoutPageList::Parse(const char16_t* text) {
  if (!text) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  text_ = text;
  const std::string utf8 = text::Utf16ToUtf8(text_);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors) || !root.isArray() || root.empty())
    return kErrNotArray;
  for (const Json::Value& item : root) {
    if (!item.isObject()) continue;
    const Json::Value& id = item["LayoutId"];
    const Json::Value& page = item["PageIndex"];
    if (!id.isInt() || !page.isInt()) continue;
    const int layout = id.asInt();
    const int index = page.asInt();
    if (layout < kFirstLayout || layout > kLastLayout || index < 0) continue;
    entries_[layout].layout = layout;
    entries_[layout].page = index;
  }
  return S_OK;
}

std::u16string LayoutPageList::Format() const {
  // Numbers only: the fixed form is written as the setting's readers expect it.
  std::string out = "[";
  for (int32_t layout = kFirstLayout; layout <= kLastLayout; ++layout) {
    char item[64];
    std::snprintf(item, sizeof item, "{\"LayoutId\":%d, \"PageIndex\":%d}%s", static_cast<int>(layout),
                  static_cast<int>(entries_[layout].page), layout == kLastLayout ? "]" : ",");
    out += item;
  }
  return text::Utf8ToUtf16(out);
}

HRESULT LayoutPageList::Save() {
  if (!settings_) return E_FAIL;
  text_ = Format();
  if (settings_->SetStringValue(text_.c_str(), u"ViewLayoutPageIndex") != 1) return E_FAIL;
  settings_->viewLayoutPageIndex = text_;
  return S_OK;
}

int32_t LayoutPageList::GetPageIndex(int32_t layout) const {
  if (layout < kFirstLayout || layout > kLastLayout) return 0;
  return entries_[layout].page;
}

HRESULT LayoutPageList::SetPageIndex(int32_t layout, int32_t page) {
  if (layout < kFirstLayout || layout > kLastLayout) return E_FAIL;
  entries_[layout].layout = layout;
  entries_[layout].page = page;
  return S_OK;
}
