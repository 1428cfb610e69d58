// Hives are JSON files: {"format":1,"root":NODE}, NODE = {"k":{name:NODE},"v":{name:{"t":type,"d":data}}}.
// Strings are stored as UTF-8 text, DWORD/QWORD as numbers, anything else as hex bytes.
#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace reg {
namespace {

// The two stems double as file names, through HivePath. HKEY_CLASSES_ROOT has no stem of its own:
// ResolveRoot places it inside the current user's hive.
constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";

// Guards g_root_override. An empty override means that none is set, and RootDir then falls back to
// the environment.
std::mutex g_root_mutex;
std::string g_root_override;

// Folds only the ASCII letters, by adding 32 ('A' 65 becomes 'a' 97). Bytes of multi-byte UTF-8
// characters are compared as they are, so "É" and "é" are different names.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// The member of an object whose name matches without case, or null.
const Json::Value* Member(const Json::Value& obj, std::string_view name, std::string* actual = nullptr) {
  if (!obj.isObject()) return nullptr;
  // The exact spelling is tried first and wins when a file holds both "Foo" and "foo"; otherwise
  // the first match in the object's order is taken.
  if (const Json::Value* exact = obj.find(name.data(), name.data() + name.size())) {
    if (actual) *actual = std::string(name);
    return exact;
  }
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    std::string n = it.name();
    if (EqualNoCase(n, name)) {
      if (actual) *actual = n;
      return &*it;
    }
  }
  return nullptr;
}

// Keys and the lists of sub-keys and values are objects; anything else in their place
// (a hive edited by hand, or damaged) reads as absent instead of failing every reader.
const Json::Value* ObjectMember(const Json::Value& obj, std::string_view name) {
  const Json::Value* m = Member(obj, name);
  return m && m->isObject() ? m : nullptr;
}

// Indexes by the spelling found in the file. Indexing by the caller's spelling would make jsoncpp
// insert a second member that differs only in case.
Json::Value* MutableMember(Json::Value& obj, std::string_view name) {
  std::string actual;
  if (!Member(obj, name, &actual)) return nullptr;
  return &obj[actual];
}

// Walks from the root through one "k" object per name: {"Software", "Classes"} goes root, k,
// Software, k, Classes. No names at all gives the root itself. The hive must stay const here,
// since the non-const operator[] inserts a null member for a name it does not find.
const Json::Value* FindNode(const Json::Value& hive, const std::vector<std::string>& parts) {
  const Json::Value* node = &hive["root"];
  if (!node->isObject()) return nullptr;
  for (const auto& p : parts) {
    const Json::Value* keys = ObjectMember(*node, "k");
    if (!keys) return nullptr;
    node = ObjectMember(*keys, p);
    if (!node) return nullptr;
  }
  return node;
}

// The read-only walk comes first and proves that every step exists and is an object. The second
// walk can then use the inserting operator[] without adding anything or meeting a null pointer.
Json::Value* FindMutableNode(Json::Value& hive, const std::vector<std::string>& parts) {
  if (!FindNode(hive, parts)) return nullptr;
  Json::Value* node = &hive["root"];
  for (const auto& p : parts) node = MutableMember((*node)["k"], p);
  return node;
}

// Makes every missing key on the way down. A key that exists under another case is reused with its
// stored spelling. `created` is only ever set to true, so the caller must start it at false.
Json::Value* CreateNode(Json::Value& hive, const std::vector<std::string>& parts, bool* created) {
  Json::Value* node = &hive["root"];
  if (!node->isObject()) *node = Json::Value(Json::objectValue);
  for (const auto& p : parts) {
    Json::Value& keys = (*node)["k"];
    if (!keys.isObject()) keys = Json::Value(Json::objectValue);
    Json::Value* next = MutableMember(keys, p);
    if (!next) next = &keys[p];
    if (!next->isObject()) {  // absent, or something that is no key: a new, empty key
      *next = Json::Value(Json::objectValue);
      if (created) *created = true;
    }
    node = next;
  }
  return node;
}

// Two lower-case digits per byte, high half first: 0xAF becomes "af".
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Takes both cases of digit. A last odd digit is dropped ("abc" gives the one byte 0xab), and a
// character that is no hex digit counts as 0.
std::vector<uint8_t> Unhex(const std::string& s) {
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(v(s[2 * i]) << 4 | v(s[2 * i + 1]));
  return out;
}

bool IsText(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ; }

// The type decides which one field of the Value is stored; the others are lost. A DWORD keeps the
// low 32 bits of `number`. A type with no form of its own here, such as REG_NONE, goes out as hex
// with its type number kept.
Json::Value Encode(const Value& v) {
  Json::Value j(Json::objectValue);
  j["t"] = Json::UInt(v.type);
  if (IsText(v.type)) j["d"] = v.text;
  else if (v.type == REG_DWORD) j["d"] = Json::UInt(static_cast<uint32_t>(v.number));
  else if (v.type == REG_QWORD) j["d"] = Json::UInt64(v.number);
  else j["d"] = Hex(v.bytes);
  return j;
}

// The JSON kind is checked before each conversion, because jsoncpp raises an error on one it
// cannot make. A malformed entry therefore reads as an absent value, and the rest of the hive
// stays readable.
std::optional<Value> Decode(const Json::Value& j) {
  if (!j.isObject() || !j["t"].isUInt()) return std::nullopt;
  Value v;
  v.type = j["t"].asUInt();
  const Json::Value& d = j["d"];
  if (IsText(v.type)) {
    if (!d.isString()) return std::nullopt;
    v.text = d.asString();
  } else if (v.type == REG_DWORD || v.type == REG_QWORD) {
    if (!d.isUInt64()) return std::nullopt;
    v.number = d.asUInt64();
  } else {
    if (!d.isString()) return std::nullopt;
    v.bytes = Unhex(d.asString());
  }
  return v;
}

// ---------------------------------------------------------------- hive files
std::string HivePath(const std::string& root, const std::string& stem) { return root + "/" + stem + ".json"; }

// Creates each prefix of the path in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. The
// test i > 0 skips the leading slash, whose prefix would be empty. A folder that already exists is
// no error.
bool MakeDirs(const std::string& dir) {
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      cur = dir.substr(0, i);
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// 0 on success; ERROR_FILE_NOT_FOUND when the hive does not exist; ERROR_BADDB when it does not parse.
DWORD ParseFile(const std::string& path, Json::Value* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  Json::Value v;
  // The order of the tests matters: v must be known to be an object before v["root"] is asked for.
  // `*out` is left alone on failure.
  if (!r->parse(data.data(), data.data() + data.size(), &v, &errs) || !v.isObject() || !v["root"].isObject())
    return ERROR_BADDB;
  *out = std::move(v);
  return 0;
}

// Has the same shape that ParseFile demands, so a root key can be opened and listed before any
// hive file exists.
Json::Value EmptyHive() {
  Json::Value h(Json::objectValue);
  h["format"] = 1;
  h["root"] = Json::Value(Json::objectValue);
  return h;
}

// Parsed hives are kept while the file's identity (inode, size, change time) is unchanged;
// every write renames a new file in, so any write by anyone shows as a new identity.
struct Cached {
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  // Shared and const: a reader keeps its own reference, so replacing the cache entry does not free
  // a tree that is still being read.
  std::shared_ptr<const Json::Value> hive;
};
std::mutex g_cache_mutex;
// Guarded by g_cache_mutex. The key is the full path, so hives of different root folders do not
// mix when the root changes.
std::map<std::string, Cached> g_cache;

using HivePtr = std::shared_ptr<const Json::Value>;

// Never returns null: a hive that is missing or does not load comes back as an empty one. The file
// is statted before it is read. If a writer renames a new hive in between, the new content is kept
// under the old identity, and the next call sees a mismatch and reads again.
HivePtr LoadForRead(const std::string& stem) {
  std::string path = HivePath(RootDir(), stem);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::make_shared<const Json::Value>(EmptyHive());
  {
    std::lock_guard lk(g_cache_mutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.ino == st.st_ino && it->second.size == st.st_size &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return it->second.hive;
  }
  // Parsing runs outside the cache lock, so a large hive does not hold up readers of another. Two
  // threads may parse the same file at once; the later one's entry stays.
  Json::Value parsed;
  DWORD e = ParseFile(path, &parsed);
  if (e == ERROR_BADDB) TRELO_TRACE(trace::kError, "hive %s does not load; reading it as empty", path.c_str());
  if (e != 0) return std::make_shared<const Json::Value>(EmptyHive());
  auto hive = std::make_shared<const Json::Value>(std::move(parsed));
  std::lock_guard lk(g_cache_mutex);
  g_cache[path] = Cached{st.st_ino, st.st_size, st.st_mtim, hive};
  return hive;
}

// Runs `change` on the hive under the hive's exclusive lock and, when it returns 0
// and says it changed something, writes the hive atomically.
template <class F>
LONG Modify(const std::string& stem, F&& change) {
  // Read once, so that the lock, the temporary file and the hive all lie in the same folder even
  // if the override changes meanwhile.
  std::string root = RootDir();
  if (!MakeDirs(root)) {
    TRELO_TRACE(trace::kError, "cannot create %s: %s", root.c_str(), std::strerror(errno));
    return ERROR_ACCESS_DENIED;
  }
  // The lock is a file of its own because the hive is replaced by rename: a lock on the hive would
  // stay with the old inode and not stop a writer that opens the new one.
  std::string lock_path = root + "/" + stem + ".lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return ERROR_ACCESS_DENIED;
  // Waits for other processes, and for other threads too, since each call opens the lock file
  // anew. For the same reason `change` must not call Modify for the same hive: it would wait for
  // itself forever.
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Closing the descriptor releases the lock, on every way out of the function.
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};

  std::string path = HivePath(root, stem);
  // The stem is part of the prefix because the lock covers this hive only. A temporary file of the
  // other hive may belong to a writer at work.
  std::string tmp_prefix = stem + ".json.tmp.";
  // Under the lock no writer is active, so any temporary file is a killed writer's leftover.
  if (DIR* d = opendir(root.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, tmp_prefix.c_str(), tmp_prefix.size()) == 0)
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
  }
  // Read from disk under the lock and not from the cache, so that the change builds on the last
  // write of any process.
  Json::Value hive;
  DWORD e = ParseFile(path, &hive);
  if (e == ERROR_FILE_NOT_FOUND) {
    hive = EmptyHive();
  } else if (e == ERROR_BADDB) {
    // Keep the broken file for a person to look at, and start afresh.
    std::string aside = path + ".corrupt-" + std::to_string(time(nullptr));
    rename(path.c_str(), aside.c_str());
    TRELO_TRACE(trace::kError, "hive %s did not load; moved to %s", path.c_str(), aside.c_str());
    hive = EmptyHive();
  } else if (e != 0) {
    return e;
  }
  // `change` must set this flag for its work to be stored. An error or an unset flag leaves the
  // hive file untouched, whatever was altered in the tree in memory.
  bool changed = false;
  LONG r = change(hive, changed);
  if (r != 0 || !changed) return r;

  Json::StreamWriterBuilder wb;
  wb["indentation"] = " ";
  std::string data = Json::writeString(wb, hive);
  data += '\n';
  // In the same folder as the hive, since rename is atomic only within one file system.
  std::string tmp = root + "/" + tmp_prefix + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_CANTWRITE;
  size_t off = 0;
  bool ok = true;
  // write may take only part of the data: if 4 of 10 bytes go out, the next round starts at offset
  // 4 with 6 left. A signal before any byte was written just repeats the call.
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += size_t(n);
  }
  // The data must reach the disk before the rename; otherwise a power loss could leave the hive's
  // name on a file with missing content.
  if (ok && fsync(fd) != 0) ok = false;
  // Closed even after a failure, so the descriptor does not leak; close itself can still report a
  // write error.
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    TRELO_TRACE(trace::kError, "writing %s failed: %s", path.c_str(), std::strerror(errno));
    unlink(tmp.c_str());
    return ERROR_CANTWRITE;
  }
  return 0;
}

// Declared ahead for Key::Open and Key::Create. Its body reads the Key inside a handle, so it has
// to follow the definition of HKEY__.
bool ResolveRoot(HKEY root, std::string* stem, std::vector<std::string>* parts);

}  // namespace

// ---------------------------------------------------------------- root folder
std::string RootDir() {
  {
    std::lock_guard lk(g_root_mutex);
    if (!g_root_override.empty()) return g_root_override;
  }
  // A variable set to the empty string counts as not set, here and for HOME below.
  if (const char* e = std::getenv("TRELO_REGISTRY_ROOT"); e && *e) return e;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/Corvane/registry";
}

void SetRootDir(const std::string& dir) {
  std::lock_guard lk(g_root_mutex);
  // The hive cache needs no clearing, because its entries are found by full path.
  g_root_override = dir;
}

// Parses the files directly, past the cache, so the answer is the state on disk now. A hive
// without a file is still listed, with ERROR_FILE_NOT_FOUND.
std::vector<HiveFile> CheckHives(const std::string& root) {
  std::vector<HiveFile> hives;
  for (const char* stem : {kCurrentUser, kLocalMachine}) {
    HiveFile h{HivePath(root, stem), 0};
    Json::Value ignored;
    h.state = ParseFile(h.path, &ignored);
    hives.push_back(h);
  }
  return hives;
}

ScopedTempRoot::ScopedTempRoot(bool copy_current) {
  // Must be taken before the override below is set, or the copy would read from the new, empty
  // folder.
  std::string from = RootDir();
  const char* tmpdir = std::getenv("TMPDIR");
  std::string templ = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/trelo-registry-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
  // in NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  path_ = buf.data();
  if (copy_current) {
    for (const char* stem : {kCurrentUser, kLocalMachine}) {
      std::ifstream in(HivePath(from, stem), std::ios::binary);
      if (!in) continue;
      std::ofstream out(HivePath(path_, stem), std::ios::binary);
      out << in.rdbuf();
    }
  }
  {
    std::lock_guard lk(g_root_mutex);
    old_override_ = g_root_override;
    g_root_override = path_;
  }
  // old_env_ stays empty when the variable was not set at all, which tells the destructor to unset
  // it and not to set it to "".
  if (const char* e = std::getenv("TRELO_REGISTRY_ROOT")) old_env_ = e;
  setenv("TRELO_REGISTRY_ROOT", path_.c_str(), 1);
}

// Puts back what was saved at construction, so nested instances must end in reverse order. Only
// files directly in the folder are removed, which covers the hives, locks and temporary files;
// rmdir fails if a sub-folder is there.
ScopedTempRoot::~ScopedTempRoot() {
  SetRootDir(old_override_);
  if (old_env_) setenv("TRELO_REGISTRY_ROOT", old_env_->c_str(), 1);
  else unsetenv("TRELO_REGISTRY_ROOT");
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
  }
  rmdir(path_.c_str());
}

// Two separators in a row make j equal to i, and nothing is added: A, two separators, B gives "A"
// and "B". The empty path and a lone separator give no names, which callers take as the key
// itself.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// ---------------------------------------------------------------- Key
std::optional<Key> Key::Open(HKEY root, std::string_view path) {
  std::string stem;
  std::vector<std::string> parts;
  if (!ResolveRoot(root, &stem, &parts)) return std::nullopt;
  for (auto& p : SplitPath(path)) parts.push_back(std::move(p));
  Key k(stem, std::move(parts));
  // A predefined root with an empty path is found even without a hive file, except
  // HKEY_CLASSES_ROOT, which needs Software\Classes to be there.
  if (!k.Exists()) return std::nullopt;
  return k;
}

std::optional<Key> Key::Create(HKEY root, std::string_view path, bool* created) {
  std::string stem;
  std::vector<std::string> parts;
  if (!ResolveRoot(root, &stem, &parts)) return std::nullopt;
  for (auto& p : SplitPath(path)) parts.push_back(std::move(p));
  Key k(stem, std::move(parts));
  bool made = false;
  LONG r = Modify(k.hive_, [&](Json::Value& hive, bool& changed) -> LONG {
    CreateNode(hive, k.parts_, &made);
    // Opening a key that was there already takes the lock but writes nothing. `made` is true when
    // any key on the path was new, not just the last.
    changed = made;
    return 0;
  });
  if (r != 0) return std::nullopt;
  if (created) *created = made;
  return k;
}

// An empty `sub` gives this same key again, if it still exists.
std::optional<Key> Key::OpenSub(std::string_view sub) const {
  auto parts = parts_;
  for (auto& p : SplitPath(sub)) parts.push_back(std::move(p));
  Key k(hive_, std::move(parts));
  if (!k.Exists()) return std::nullopt;
  return k;
}

// Builds the whole path from the hive root, so this key is made again too if it was deleted in the
// meantime.
std::optional<Key> Key::CreateSub(std::string_view sub) const {
  auto parts = parts_;
  for (auto& p : SplitPath(sub)) parts.push_back(std::move(p));
  Key k(hive_, std::move(parts));
  LONG r = Modify(hive_, [&](Json::Value& hive, bool& changed) -> LONG {
    CreateNode(hive, k.parts_, &changed);
    return 0;
  });
  if (r != 0) return std::nullopt;
  return k;
}

bool Key::Exists() const {
  return FindNode(*LoadForRead(hive_), parts_) != nullptr;
}

// The root is not named: a key opened through HKEY_CLASSES_ROOT starts with Software\Classes, and
// a hive's root key gives "".
std::string Key::path() const {
  std::string s;
  for (const auto& p : parts_) {
    if (!s.empty()) s += '\\';
    s += p;
  }
  return s;
}

std::optional<Value> Key::Get(std::string_view name) const {
  // This reference must live as long as the pointers below, which lead into the tree it holds.
  HivePtr hive = LoadForRead(hive_);
  const Json::Value* node = FindNode(*hive, parts_);
  if (!node) return std::nullopt;
  const Json::Value* values = ObjectMember(*node, "v");
  if (!values) return std::nullopt;
  const Json::Value* v = Member(*values, name);
  if (!v) return std::nullopt;
  return Decode(*v);
}

// A REG_EXPAND_SZ comes back as stored, with its variables not expanded.
std::optional<std::string> Key::GetString(std::string_view name) const {
  auto v = Get(name);
  if (!v || !IsText(v->type)) return std::nullopt;
  return v->text;
}

// No conversion between number types: a REG_QWORD of 5 gives nothing here.
std::optional<uint32_t> Key::GetDword(std::string_view name) const {
  auto v = Get(name);
  if (!v || v->type != REG_DWORD) return std::nullopt;
  return static_cast<uint32_t>(v->number);
}

std::optional<uint64_t> Key::GetQword(std::string_view name) const {
  auto v = Get(name);
  if (!v || v->type != REG_QWORD) return std::nullopt;
  return v->number;
}

// Only a REG_BINARY. Bytes of another type, such as REG_NONE, have to be fetched with Get.
std::optional<std::vector<uint8_t>> Key::GetBinary(std::string_view name) const {
  auto v = Get(name);
  if (!v || v->type != REG_BINARY) return std::nullopt;
  return v->bytes;
}

// Works only on a key that exists: one deleted since it was opened gives ERROR_KEY_DELETED and is
// not made again. Setting "foo" where "Foo" is stored changes the value and keeps the name "Foo".
LONG Key::Set(std::string_view name, const Value& value) const {
  return Modify(hive_, [&](Json::Value& hive, bool& changed) -> LONG {
    Json::Value* node = FindMutableNode(hive, parts_);
    if (!node) return ERROR_KEY_DELETED;
    Json::Value& values = (*node)["v"];
    if (!values.isObject()) values = Json::Value(Json::objectValue);
    Json::Value encoded = Encode(value);
    if (Json::Value* existing = MutableMember(values, name)) {
      if (*existing == encoded) return 0;
      *existing = std::move(encoded);
    } else {
      values[std::string(name)] = std::move(encoded);
    }
    changed = true;
    return 0;
  });
}

LONG Key::SetString(std::string_view name, std::string_view utf8) const {
  Value v;
  v.type = REG_SZ;
  v.text = std::string(utf8);
  return Set(name, v);
}

LONG Key::SetDword(std::string_view name, uint32_t n) const {
  Value v;
  v.type = REG_DWORD;
  v.number = n;
  return Set(name, v);
}

LONG Key::SetQword(std::string_view name, uint64_t n) const {
  Value v;
  v.type = REG_QWORD;
  v.number = n;
  return Set(name, v);
}

// A size of 0 stores an empty value, and `data` may then be null.
LONG Key::SetBinary(std::string_view name, const void* data, size_t size) const {
  Value v;
  v.type = REG_BINARY;
  const auto* p = static_cast<const uint8_t*>(data);
  v.bytes.assign(p, p + size);
  return Set(name, v);
}

LONG Key::DeleteValue(std::string_view name) const {
  return Modify(hive_, [&](Json::Value& hive, bool& changed) -> LONG {
    Json::Value* node = FindMutableNode(hive, parts_);
    if (!node) return ERROR_KEY_DELETED;
    std::string actual;
    // operator[] puts a null "v" into a key that has no values. Member finds nothing in it, and
    // the return comes before `changed` is set, so that addition is not written.
    if (!Member((*node)["v"], name, &actual)) return ERROR_FILE_NOT_FOUND;
    (*node)["v"].removeMember(actual);
    changed = true;
    return 0;
  });
}

LONG Key::DeleteTree(std::string_view sub) const {
  auto target = parts_;
  for (auto& p : SplitPath(sub)) target.push_back(std::move(p));
  // True when `sub` holds at least one name. From key A, "B\C" gives the target A, B, C, and C is
  // removed from its parent A\B. With no name the target is this key, which is emptied but stays.
  bool whole = target.size() > parts_.size();
  return Modify(hive_, [&](Json::Value& hive, bool& changed) -> LONG {
    if (!whole) {
      Json::Value* node = FindMutableNode(hive, target);
      if (!node) return ERROR_FILE_NOT_FOUND;
      node->removeMember("k");
      node->removeMember("v");
      changed = true;
      return 0;
    }
    std::vector<std::string> parent(target.begin(), target.end() - 1);
    Json::Value* node = FindMutableNode(hive, parent);
    if (!node) return ERROR_FILE_NOT_FOUND;
    std::string actual;
    if (!Member((*node)["k"], target.back(), &actual)) return ERROR_FILE_NOT_FOUND;
    (*node)["k"].removeMember(actual);
    changed = true;
    return 0;
  });
}

// jsoncpp keeps members sorted by name, so the order is that of the bytes and not of creation. A
// missing key and one without sub-keys both give an empty list; Exists tells them apart.
std::vector<std::string> Key::SubKeys() const {
  HivePtr hive = LoadForRead(hive_);
  const Json::Value* node = FindNode(*hive, parts_);
  if (!node) return {};
  const Json::Value* keys = ObjectMember(*node, "k");
  return keys ? keys->getMemberNames() : std::vector<std::string>{};
}

std::vector<std::string> Key::ValueNames() const {
  HivePtr hive = LoadForRead(hive_);
  const Json::Value* node = FindNode(*hive, parts_);
  if (!node) return {};
  const Json::Value* values = ObjectMember(*node, "v");
  return values ? values->getMemberNames() : std::vector<std::string>{};
}

}  // namespace reg

// ---------------------------------------------------------------- Win32-shaped calls
struct HKEY__ {
  // What an opened handle points to, allocated by the create and open calls. The predefined
  // handles are plain numbers and must never be dereferenced.
  reg::Key key;
};

namespace reg {
namespace {
// The predefined handles are compared first, because the last branch follows the pointer. Parts
// taken from an open handle are the full path from its hive's root, so a caller only has to
// append.
bool ResolveRoot(HKEY root, std::string* stem, std::vector<std::string>* parts) {
  if (root == HKEY_CURRENT_USER) {
    *stem = kCurrentUser;
    parts->clear();
  } else if (root == HKEY_LOCAL_MACHINE) {
    *stem = kLocalMachine;
    parts->clear();
  } else if (root == HKEY_CLASSES_ROOT) {
    *stem = kCurrentUser;
    *parts = {"Software", "Classes"};
  } else if (root) {
    *stem = root->key.hive();
    *parts = root->key.parts();
  } else {
    return false;
  }
  return true;
}

// A null name turns into "", which stands for the default value of a key or for the key itself.
std::string Name(LPCWSTR s) { return s ? text::Utf16ToUtf8(s) : std::string(); }

bool Predefined(HKEY k) {
  return k == HKEY_CURRENT_USER || k == HKEY_LOCAL_MACHINE || k == HKEY_CLASSES_ROOT;
}

// The handle must not be null: the result of ResolveRoot is not looked at, so each caller tests
// for null first.
reg::Key KeyOf(HKEY k) {
  std::string stem;
  std::vector<std::string> parts;
  ResolveRoot(k, &stem, &parts);
  return reg::Key(stem, parts);
}
}  // namespace
}  // namespace reg

LONG RegCreateKeyExW(HKEY parent, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, DWORD, void*, HKEY* out,
                     DWORD* disposition) {
  if (!parent || !out) return ERROR_INVALID_PARAMETER;
  bool created = false;
  auto k = reg::Key::Create(parent, reg::Name(sub_key), &created);
  // Every failure below, from the folder to the write, comes out as this one error, and `*out` is
  // not touched. On success the caller owns the new handle and gives it back through RegCloseKey.
  if (!k) return ERROR_ACCESS_DENIED;
  *out = new HKEY__{std::move(*k)};
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY parent, LPCWSTR sub_key, DWORD, DWORD, HKEY* out) {
  if (!parent || !out) return ERROR_INVALID_PARAMETER;
  auto k = reg::Key::Open(parent, reg::Name(sub_key));
  if (!k) return ERROR_FILE_NOT_FOUND;
  *out = new HKEY__{std::move(*k)};
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // Predefined handles were never allocated, so closing one does nothing and succeeds. Any other
  // handle is gone after this call and must not be used or closed again.
  if (!reg::Predefined(key)) delete key;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
  if (!key || (!data && bytes)) return ERROR_INVALID_PARAMETER;
  reg::Value v;
  v.type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Whole UTF-16 units only: 7 bytes give 3 units and the odd byte is dropped. u"ab" passed with
    // its NUL is 6 bytes or 3 units; the NUL is found at 2 and "ab" is stored.
    std::u16string u(bytes / 2, u'\0');
    if (bytes >= 2) std::memcpy(u.data(), data, u.size() * 2);
    // The stored text ends at the first NUL, as readers of a REG_SZ see it.
    size_t nul = u.find(u'\0');
    if (nul != std::u16string::npos) u.resize(nul);
    v.text = text::Utf16ToUtf8(u);
  } else if (type == REG_DWORD) {
    // The number types demand their exact size, since the copy below reads that many bytes.
    if (bytes != 4) return ERROR_INVALID_PARAMETER;
    uint32_t n;
    std::memcpy(&n, data, 4);
    v.number = n;
  } else if (type == REG_QWORD) {
    if (bytes != 8) return ERROR_INVALID_PARAMETER;
    std::memcpy(&v.number, data, 8);
  } else {
    if (bytes) v.bytes.assign(data, data + bytes);
  }
  return reg::KeyOf(key).Set(reg::Name(name), v);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* bytes) {
  if (!key || (data && !bytes)) return ERROR_INVALID_PARAMETER;
  reg::Key k = reg::KeyOf(key);
  auto v = k.Get(reg::Name(name));
  // Get returns nothing in both cases, so a second look tells a missing value from a key that is
  // gone.
  if (!v) return k.Exists() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  std::vector<uint8_t> raw;
  if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) {
    std::u16string u = text::Utf8ToUtf16(v->text);
    // The extra unit is the terminating NUL, which is not stored in the hive: "ab" gives 6 bytes.
    // resize fills with zeros, so the copy need not write it.
    raw.resize((u.size() + 1) * 2, 0);
    std::memcpy(raw.data(), u.data(), u.size() * 2);
  } else if (v->type == REG_DWORD) {
    uint32_t n = static_cast<uint32_t>(v->number);
    raw.resize(4);
    std::memcpy(raw.data(), &n, 4);
  } else if (v->type == REG_QWORD) {
    raw.resize(8);
    std::memcpy(raw.data(), &v->number, 8);
  } else {
    raw = v->bytes;
  }
  if (type) *type = v->type;
  if (!bytes) return ERROR_SUCCESS;
  // The caller's capacity has to be saved before the needed size overwrites it. Type and size are
  // thus filled in even when the answer is ERROR_MORE_DATA.
  DWORD have = *bytes;
  *bytes = static_cast<DWORD>(raw.size());
  if (!data) return ERROR_SUCCESS;
  if (have < raw.size()) return ERROR_MORE_DATA;
  if (!raw.empty()) std::memcpy(data, raw.data(), raw.size());
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  if (!key) return ERROR_INVALID_PARAMETER;
  return reg::KeyOf(key).DeleteValue(reg::Name(name));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  // An empty name is refused because DeleteTree would take it as this key and clear its contents.
  if (!key || !sub_key || !*sub_key) return ERROR_INVALID_PARAMETER;
  reg::Key k = reg::KeyOf(key);
  auto sub = k.OpenSub(reg::Name(sub_key));
  if (!sub) return ERROR_FILE_NOT_FOUND;
  if (!sub->SubKeys().empty()) return ERROR_ACCESS_DENIED;
  return k.DeleteTree(reg::Name(sub_key));
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key) {
  if (!key) return ERROR_INVALID_PARAMETER;
  return reg::KeyOf(key).DeleteTree(reg::Name(sub_key));
}

// Lists the sub-keys anew at each call, so an index holds only while the key is unchanged. With A,
// B and C, deleting A after index 0 makes index 1 answer C and skips B; delete from the highest
// index down.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD*, LPWSTR, DWORD*, void*) {
  if (!key || !name || !name_chars) return ERROR_INVALID_PARAMETER;
  reg::Key k = reg::KeyOf(key);
  auto subs = k.SubKeys();
  if (index >= subs.size()) return k.Exists() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
  std::u16string u = text::Utf8ToUtf16(subs[index]);
  // The capacity counts the NUL but the length returned on success does not: "abc" needs room for
  // 4 and reports 3. When the room is too small, the count set includes the NUL.
  if (*name_chars < u.size() + 1) {
    *name_chars = static_cast<DWORD>(u.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, u.data(), u.size() * 2);
  name[u.size()] = 0;
  *name_chars = static_cast<DWORD>(u.size());
  return ERROR_SUCCESS;
}
