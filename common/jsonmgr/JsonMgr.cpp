#include "common/jsonmgr/JsonMgr.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "platform/gui/text.h"

namespace {
const Json::Value kNullValue;
}

CJsonMgr::CJsonMgr() = default;
CJsonMgr::~CJsonMgr() = default;

void CJsonMgr::SelectRoot() {
  chain_[0] = &root_;
  depth_ = 0;
  ready_ = 1;
}

HRESULT CJsonMgr::LoadFile(const char16_t* path) {
  std::string content;
  const HRESULT read = ReadWholeFile(path, &content);
  if (read != 1) return read;
  return Parse(content);
}

HRESULT CJsonMgr::ReadWholeFile(const char16_t* path, std::string* content) {
  if (!path || !content) return E_POINTER;
  content->clear();
  const std::string name = text::Utf16ToUtf8(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return 0;
  std::ifstream in(name, std::ios::binary);
  if (!in) return 0;
  try {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return 0;
    in.seekg(0, std::ios::beg);
    content->resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(content->data(), size)) {
      content->clear();
      return 0;
    }
  } catch (const std::bad_alloc&) {
    content->clear();
    return 0;
  } catch (const std::length_error&) {
    content->clear();
    return 0;
  }
  // The document ends at the first NUL, as a C string would.
  content->resize(::strnlen(content->data(), content->size()));
  return 1;
}

int CJsonMgr::Parse(const char* text, size_t length) {
  if (!text) {
    root_ = Json::Value();
    ready_ = 0;
    depth_ = 0;
    return 0;
  }
  return Parse(std::string_view(text, length ? ::strnlen(text, length) : std::strlen(text)));
}

int CJsonMgr::Parse(std::string_view text) {
  root_ = Json::Value();
  ready_ = 0;
  depth_ = 0;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  bool ok = false;
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return 0;
  root_.swap(parsed);
  SelectRoot();
  LoadFields();
  return 1;
}

int CJsonMgr::SelectPath(const char16_t* path) {
  if (!path) {
    SelectRoot();
    return 1;
  }
  const std::string narrow = text::Utf16ToUtf8(path);
  if (narrow.empty() || narrow.size() >= kPathBufferBytes) return 0;

  ready_ = 0;
  depth_ = 0;
  std::string_view keys[kMaxKeys];
  int count = 0;
  std::string_view rest = narrow;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view key = rest.substr(0, slash);
    if (key.empty()) break;  // an empty key ends the path
    if (count == kMaxKeys) return 0;
    keys[count++] = key;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  chain_[0] = &root_;
  for (int i = 0; i < count; ++i) {
    // The document is not changed: a missing member selects a null value.
    const Json::Value* node = chain_[i];
    const Json::Value* next = nullptr;
    if (node->isObject()) next = node->find(keys[i].data(), keys[i].data() + keys[i].size());
    chain_[i + 1] = next ? next : &kNullValue;
  }
  depth_ = count;
  ready_ = count + 1;
  return 1;
}

const Json::Value* CJsonMgr::CurrentNode() const {
  if (ready_ <= 0 || depth_ == 0) return nullptr;
  return chain_[depth_];
}

const Json::Value* CJsonMgr::Selected() const { return ready_ > 0 ? chain_[depth_] : nullptr; }

const Json::Value* CJsonMgr::Member(const Json::Value* node, const char16_t* key) {
  if (!node || !key || !node->isObject()) return nullptr;
  const std::string k = text::Utf16ToUtf8(key);
  return node->find(k.data(), k.data() + k.size());
}

bool CJsonMgr::ReadInt(const Json::Value& v, int32_t* out) {
  if (v.isBool()) {
    *out = v.asBool() ? 1 : 0;
    return true;
  }
  if (v.isInt()) {
    *out = v.asInt();
    return true;
  }
  if (v.isUInt()) {  // above INT32_MAX: keep the low 32 bits as the reader of a DWORD would
    *out = static_cast<int32_t>(v.asUInt());
    return true;
  }
  if (v.isDouble()) {
    const double d = v.asDouble();
    if (d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX)) {
      *out = static_cast<int32_t>(d);
      return true;
    }
  }
  return false;
}

bool CJsonMgr::ReadString(const Json::Value& v, std::u16string* out) {
  if (!v.isString()) return false;
  const char* b = nullptr;
  const char* e = nullptr;
  v.getString(&b, &e);
  *out = b ? text::Utf8ToUtf16(std::string_view(b, static_cast<size_t>(e - b))) : std::u16string();
  return true;
}

int32_t CJsonMgr::GetInt(const char16_t* key, int32_t def) const {
  const Json::Value* node = Selected();
  if (!node) return 0;
  const Json::Value* m = Member(node, key);
  int32_t value = def;
  if (m) ReadInt(*m, &value);
  return value;
}

int32_t CJsonMgr::GetBool(const char16_t* key, int32_t def) const {
  const Json::Value* node = Selected();
  if (!node) return 0;
  const Json::Value* m = Member(node, key);
  if (!m) return def;
  int32_t value = 0;
  if (m->isBool()) return m->asBool() ? 1 : 0;
  if (ReadInt(*m, &value)) return value != 0 ? 1 : 0;
  return def;
}

bool CJsonMgr::HasMember(const char16_t* key) const { return Member(Selected(), key) != nullptr; }

std::u16string CJsonMgr::GetString(const char16_t* key, const char16_t* def) const {
  const Json::Value* node = Selected();
  if (!node) return {};
  const Json::Value* m = Member(node, key);
  std::u16string value;
  if (m && ReadString(*m, &value)) return value;
  return def ? std::u16string(def) : std::u16string();
}

void ParseVersionNumbers(std::u16string_view text, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find(u'.');
    std::u16string_view part = text.substr(0, dot);
    size_t p = 0;
    while (p < part.size() && (part[p] == u' ' || (part[p] >= u'\t' && part[p] <= u'\r'))) ++p;
    bool negative = false;
    if (p < part.size() && (part[p] == u'+' || part[p] == u'-')) negative = part[p++] == u'-';
    int64_t value = 0;
    for (; p < part.size() && part[p] >= u'0' && part[p] <= u'9'; ++p) {
      value = value * 10 + (part[p] - u'0');
      if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    out[i] = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : value));
    if (dot == std::u16string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
}
