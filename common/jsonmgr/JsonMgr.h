// A JSON document with a selectable key path and typed getters, over jsoncpp.
// Keys, key paths and string values are UTF-16 at this interface and UTF-8 in
// the document. Derived readers copy their document's fields into fixed members
// in LoadFields, which every successful Parse calls.
#pragma once
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"

class CJsonMgr {
 public:
  static constexpr int kMaxKeys = 10;
  static constexpr size_t kPathBufferBytes = 1024;

  CJsonMgr();
  virtual ~CJsonMgr();
  CJsonMgr(const CJsonMgr&) = delete;
  CJsonMgr& operator=(const CJsonMgr&) = delete;

  // Reads the whole file and parses it: 1 parsed, 0 not (missing, unreadable,
  // not JSON); E_POINTER for a null path. A parse failure empties the document.
  HRESULT LoadFile(const char16_t* path);
  // LoadFile's reading half, for a caller that reads on a worker and parses on its own
  // thread: 1 and the text up to its first NUL, 0 (missing, unreadable; *content empty),
  // E_POINTER for a null argument. Touches no reader's state.
  static HRESULT ReadWholeFile(const char16_t* path, std::string* content);
  // Parses a UTF-8 text (NUL-terminated; a non-zero length bounds the bytes read).
  // 1: the root is selected and LoadFields has run; 0: not JSON, the document is empty.
  int Parse(const char* text, size_t length = 0);
  int Parse(std::string_view text);

  // Selects the value the getters read from: keys joined by "/", at most 10, the
  // whole path under 1024 bytes; null selects the root. A missing key selects a
  // null value (no members, no elements). 1 selected; 0 for an empty or too long
  // path (selection unchanged) or more than 10 keys (getters answer nothing until
  // the next successful selection or parse).
  int SelectPath(const char16_t* path);
  // The selected value; null while the root is selected or nothing is.
  const Json::Value* CurrentNode() const;

  // Member `key` of the selected value. Absent (or of a type that cannot be
  // read as asked) → the default; not ready → 0 / no text.
  int32_t GetInt(const char16_t* key, int32_t def) const;
  std::u16string GetString(const char16_t* key, const char16_t* def) const;
  // Whether the selected value has the member at all (whatever its type).
  bool HasMember(const char16_t* key) const;
  // A boolean member as 1 or 0 (numbers: non-zero is 1); the default when absent.
  int32_t GetBool(const char16_t* key, int32_t def) const;

  bool Ready() const { return ready_ > 0; }
  int Depth() const { return depth_; }
  const Json::Value& Root() const { return root_; }

 protected:
  virtual void LoadFields() {}

  // The selected value (root when depth is 0); null when not ready.
  const Json::Value* Selected() const;
  // Reads a member of an arbitrary value the way the getters read the selected one.
  static const Json::Value* Member(const Json::Value* node, const char16_t* key);
  static bool ReadInt(const Json::Value& v, int32_t* out);
  static bool ReadString(const Json::Value& v, std::u16string* out);

 private:
  void SelectRoot();

  Json::Value root_;
  const Json::Value* chain_[kMaxKeys + 1] = {};
  int depth_ = 0;
  int ready_ = 0;
};

// Splits "a.b.c.d" at each "." and converts up to four parts as decimal
// integers (leading blanks and a sign allowed, conversion stops at the first
// other character, values saturate); the other numbers are 0.
void ParseVersionNumbers(std::u16string_view text, int32_t out[4]);
