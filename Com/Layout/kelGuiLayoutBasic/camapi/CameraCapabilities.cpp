#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraCapabilities.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/win/trace.h"

namespace {
// Thrown when a document is larger than anything a camera sends, or when the
// readers have visited as many items as one document may cost.
struct TooMuch {};

// Counts the nodes of the first document without building them. A document of
// more nodes is refused before yaml-cpp builds a tree of them.
class NodeCounter : public YAML::EventHandler {
 public:
  explicit NodeCounter(size_t limit) : left_(limit) {}
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { Count(); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { Count(); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { Count(); }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    Count();
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    Count();
  }
  void OnMapEnd() override {}

 private:
  void Count() {
    if (left_ == 0) throw TooMuch{};
    --left_;
  }
  size_t left_;
};

// What the readers may still visit. Aliases share nodes, so a small document can
// name the same map millions of times over; every visit is paid for.
class Budget {
 public:
  explicit Budget(size_t items) : left_(items) {}
  void Take() {
    if (left_ == 0) throw TooMuch{};
    --left_;
  }

 private:
  size_t left_;
};

// Every scalar depth-first: sequence items in order, of a map only the values.
void CollectScalars(const YAML::Node& node, std::vector<std::string>* out, Budget& budget, int depth = 0) {
  if (!node || depth > 32) return;
  budget.Take();
  if (node.IsScalar()) {
    out->push_back(node.Scalar());
  } else if (node.IsSequence()) {
    for (const auto& item : node) CollectScalars(item, out, budget, depth + 1);
  } else if (node.IsMap()) {
    for (const auto& pair : node) CollectScalars(pair.second, out, budget, depth + 1);
  }
}

// "name: key=code" pairs; the code is the number after the first '=' (the whole text without one).
void ReadOptionMap(const YAML::Node& node, OptionMap* out, Budget& budget) {
  try {
    if (!node.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "option map is not a map");
    for (const auto& pair : node) {
      budget.Take();
      std::string value = pair.second.as<std::string>();
      size_t eq = value.find('=');
      std::string code = eq == std::string::npos ? value : value.substr(eq + 1);
      (*out)[static_cast<int32_t>(std::strtol(code.c_str(), nullptr, 10))] = pair.first.as<std::string>();
    }
  } catch (const YAML::Exception&) {
    // What was read so far stays.
  }
}

YAML::Node Child(const YAML::Node& map, const char* key) {
  if (!map.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "not a map");
  YAML::Node n = map[key];
  if (!n) throw YAML::Exception(YAML::Mark::null_mark(), std::string("missing ") + key);
  return n;
}

// The entries "stream1" .. "stream<count>" of combo-free by their number, found in
// one pass over the map (a look-up per number would cost the square of its size).
// The first entry of a name counts, as a look-up by name would find it.
std::vector<std::optional<YAML::Node>> StreamEntries(const YAML::Node& combo, size_t count, Budget& budget) {
  // Optional: a default YAML::Node is a defined null node, and assigning to one writes into it.
  std::vector<std::optional<YAML::Node>> entries(count + 1);
  constexpr std::string_view kPrefix = "stream";
  for (const auto& pair : combo) {
    budget.Take();
    if (!pair.first.IsScalar()) continue;
    const std::string& name = pair.first.Scalar();
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const char* digits = name.data() + kPrefix.size();
    const char* end = name.data() + name.size();
    size_t number = 0;
    auto [stop, error] = std::from_chars(digits, end, number);
    // Only the decimal spelling a look-up of "stream" + number would match.
    if (error != std::errc() || stop != end || *digits == '0') continue;
    if (number >= 1 && number <= count && !entries[number]) entries[number].emplace(pair.second);
  }
  return entries;
}
}  // namespace

namespace {
void ReadSections(CameraCapabilities& caps, Budget& budget) {
  const YAML::Node& doc = caps.root;
  if (const YAML::Node engine = doc["2a-engine"]) {
    try {
      if (engine.IsScalar()) {
        caps.imageEngineType = engine.Scalar();
      } else {
        caps.imageEngineType = Child(engine[0], "type").as<std::string>();
        YAML::Node list = Child(engine[1], "traits");
        if (!list.IsSequence()) throw YAML::Exception(YAML::Mark::null_mark(), "traits");
        for (const auto& trait : list) {
          budget.Take();
          if (!trait.IsMap() || trait.size() == 0) throw YAML::Exception(YAML::Mark::null_mark(), "trait");
          auto first = trait.begin();
          // Held by value: the iterator's pair is a temporary, and the loop below outlives it.
          const YAML::Node name = first->first;
          const YAML::Node items = first->second;
          if (!items.IsSequence()) throw YAML::Exception(YAML::Mark::null_mark(), "trait values");
          std::vector<std::string> values;
          for (const auto& v : items) {
            budget.Take();
            values.push_back(v.as<std::string>());
          }
          caps.traits[name.as<std::string>()] = std::move(values);
        }
      }
    } catch (const YAML::Exception&) {
      // The section ends quietly, keeping what was read.
    }
  }
  CollectScalars(doc["io-ports"], &caps.ioPorts, budget);
  if (const YAML::Node v = doc["video"]; v && v.IsSequence()) {
    for (const auto& item : v) {
      budget.Take();
      if (item.IsScalar())
        caps.video.push_back(item.Scalar());
      else if (item.IsMap() && item.size() > 0 && item.begin()->first.IsScalar())
        caps.video.push_back(item.begin()->first.Scalar());
    }
  }
  CollectScalars(doc["alarm"], &caps.alarm, budget);
  CollectScalars(doc["ptz"], &caps.ptz, budget);
  CollectScalars(doc["storage"], &caps.storage, budget);
  if (const YAML::Node combo = doc["combo-free"]; combo && combo.IsMap()) {
    const size_t count = combo.size();
    std::vector<std::optional<YAML::Node>> entries = StreamEntries(combo, count, budget);
    for (size_t i = 1; i <= count; ++i) {
      if (!entries[i]) continue;
      const YAML::Node& entry = *entries[i];
      budget.Take();
      StreamCapabilities stream;
      OptionMap* maps[] = {&stream.codec, &stream.res, &stream.fps, &stream.ipratio, &stream.rc_vbr, &stream.rc_cbr};
      const char* names[] = {"codec", "res", "fps", "ipratio", "rc_vbr", "rc_cbr"};
      try {
        for (int m = 0; m < 6; ++m) {
          YAML::Node map = Child(entry, names[m]);
          if (!map.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "option map");
          ReadOptionMap(map, maps[m], budget);
        }
        if (i == 2) ReadOptionMap(Child(entry, "mjpegquality"), &caps.mjpegQuality, budget);
      } catch (const YAML::Exception&) {
        // Reading this entry stops; what was read is still stored.
      }
      caps.streams[static_cast<int32_t>(i - 1)] = std::move(stream);
    }
  }
  CollectScalars(doc["network"], &caps.network, budget);
}
}  // namespace

int CameraCapabilities::Parse(const std::string& text) {
  imageEngineType.clear();
  for (auto* list : {&ioPorts, &video, &alarm, &ptz, &storage, &network}) list->clear();
  mjpegQuality.clear();
  streams.clear();
  streamCount = 0;
  traits.clear();
  root.reset();
  YAML::Node loaded;
  try {
    std::istringstream in(text);
    YAML::Parser parser(in);
    NodeCounter counter(kMaxDocumentNodes);
    parser.HandleNextDocument(counter);
    loaded = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return 0;
  } catch (const TooMuch&) {
    TRELO_TRACE(trace::kWarn, "camera capability document refused: more than %zu nodes", kMaxDocumentNodes);
    return 0;
  }
  root.reset(loaded);
  if (!root.IsMap()) return 0;
  Budget budget(kMaxItemsRead);
  try {
    ReadSections(*this, budget);
  } catch (const TooMuch&) {
    // What was read stays; the rest of a document this costly is not worth reading.
    TRELO_TRACE(trace::kWarn, "camera capability document read only in part: more than %zu items", kMaxItemsRead);
  }
  streamCount = streams.size();
  return 0;
}


bool CameraCapabilities::GetStream(int32_t index, StreamCapabilities* out) const {
  auto it = streams.find(index);
  if (it == streams.end()) return false;
  if (out) *out = it->second;
  return true;
}
