#include "Com/Layout/discovery/VendorProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/text.h"

namespace {

std::string U8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// How a map reads: "key=number" or "key='text'", in key order.
std::string Show(const qvprobe::KeyValues& map) {
  std::string out;
  for (const auto& [k, v] : map) {
    if (!out.empty()) out += ' ';
    out += U8(k) + "=";
    if (const int32_t* n = std::get_if<int32_t>(&v)) out += std::to_string(*n);
    else out += "'" + U8(std::get<std::u16string>(v)) + "'";
  }
  return out;
}

std::vector<uint8_t> Reply(const std::string& text, uint16_t fragment = 0, int checksumDelta = 0) {
  std::vector<uint8_t> d = {'Q', 'V', 1, 0x4C, 0x69, static_cast<uint8_t>(fragment), static_cast<uint8_t>(fragment >> 8)};
  uint8_t sum = 0;
  for (char c : text) {
    d.push_back(static_cast<uint8_t>(c));
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  }
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(sum + checksumDelta));
  return d;
}

const char* kGood = "ver=1, name=\"Gate\", fwver=\"1.0\", hwver=\"A\", ipaddr=\"10.0.0.5\", macaddr=\"00:11\", "
                    "url=\"http://10.0.0.5/\", model=\"CV\"";

TEST(VendorProbe, KeyValueGrammar) {
  struct Case {
    const char16_t* text;
    const char* map;
  } cases[] = {
      {u"  ver=1 , name = \"Gate\"\r\n\tport=8080", "name='Gate' port=8080 ver=1"},
      {u"a=\"a\\x41\"", "a='aA'"},
      {u"a=\"q\\\"b\\\\c\\n\\t\\r\\65\\o102\\X43\\z\"", "a='q\"b\\c\n\t\rABCz'"},
      {u"a=\"\\x\\o\"", "a='xo'"},                                     // no digits: the letter itself
      {u"a=\"\\x1F600\"", "a='\xF0\x9F\x98\x80'"},                      // beyond 16 bits: a pair
      {u"a=\"\\0\\xD800\\99999999\"", "a='\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'"},   // no such characters
      {u"h=0x1F90, o=0o17, d=012, z=0", "d=12 h=8080 o=15 z=0"},
      {u"big=99999999999", "big=2147483647"},
      {u"k=1,k=\"last\"", "k='last'"},                                  // the last value counts
      {u"a=1b=2", "a=1 b=2"},
      {u"a=1,, b=2", "a=1"},                                             // two commas stop it
      {u"a=1 =2", "a=1"},
      {u"a=1 9b=2", "a=1"},                                              // a key starts with a letter
      {u"a=1 b=-2", "a=1"},                                              // neither quoted nor a number
      {u"a=1 b=0x", "a=1"},
      {u"a=1 b=\"open", "a=1"},                                          // the quote never closes
      {u"", ""},
  };
  for (const Case& c : cases) {
    qvprobe::KeyValues map;
    qvprobe::ParseKeyValueText(c.text, &map);
    EXPECT_EQ(Show(map), c.map) << U8(c.text);
  }
}

TEST(VendorProbe, RequiredKeysAndRecord) {
  struct Case {
    std::string text;
    bool passes;
    int port;
  } cases[] = {
      {kGood, true, 0},
      {std::string(kGood) + ", httpport=0x1F90", true, 8080},
      {std::string(kGood) + ", httpport=\"8080\"", true, 0},   // a port that is not a number is none
      {std::string(kGood) + ", ver=\"1\"", false, 0},           // the version must be a number
      {std::string(kGood) + ", model=\"\"", false, 0},
      {"ver=1, name=\"Gate\"", false, 0},
  };
  for (const Case& c : cases) {
    qvprobe::KeyValues map;
    qvprobe::ParseKeyValueText(text::Utf8ToUtf16(c.text), &map);
    EXPECT_EQ(qvprobe::HasRequiredKeys(map), c.passes) << c.text;
    QvProbeRecord r;
    qvprobe::FillRecord(map, &r);
    EXPECT_EQ(r.httpport, c.port) << c.text;
  }
  // Texts are cut to their fields, always terminated; the address must be the sender's.
  qvprobe::KeyValues map;
  qvprobe::ParseKeyValueText(text::Utf8ToUtf16(std::string(kGood) + ", fwver=\"" + std::string(40, '9') + "\""), &map);
  QvProbeRecord r;
  qvprobe::FillRecord(map, &r);
  EXPECT_EQ(text::U16Length(r.fwver, 16), 15u);
  EXPECT_EQ(U8(r.name), "Gate");
  EXPECT_TRUE(qvprobe::NamesSender(map, 0x0A000005));
  EXPECT_FALSE(qvprobe::NamesSender(map, 0x0A000006));
}

TEST(VendorProbe, ReplyDatagrams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool taken;
  } cases[] = {
      {"a reply", Reply("ver=1"), true},
      {"an empty text", Reply(""), true},
      {"checksum one above", Reply("ver=1", 0, 1), false},
      {"checksum one below", Reply("ver=1", 0, -1), false},
      {"a request", {'Q', 'V', 0, 1, 2}, false},
      {"another magic", [] { auto d = Reply("ver=1"); d[1] = 'W'; return d; }(), false},
      {"no terminator", [] { auto d = Reply("ver=1"); d.resize(d.size() - 2); return d; }(), false},
      {"no checksum after the terminator", [] { auto d = Reply("ver=1"); d.pop_back(); return d; }(), false},
      {"a header only", {'Q', 'V', 1, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    qvprobe::Fragment f;
    EXPECT_EQ(qvprobe::ParseReply(c.bytes.data(), c.bytes.size(), &f), c.taken) << c.what;
  }
  // Bytes after the checksum are ignored; the text ends at its first zero.
  std::vector<uint8_t> d = Reply("ver=1", 3);
  d.push_back('x');
  qvprobe::Fragment f;
  ASSERT_TRUE(qvprobe::ParseReply(d.data(), d.size(), &f));
  EXPECT_EQ(f.text, "ver=1");
  EXPECT_EQ(f.number, 3);
  EXPECT_EQ(f.sequence, 0x694C);

  uint8_t request[5];
  qvprobe::BuildRequest(0x694C, request);
  EXPECT_EQ(std::vector<uint8_t>(request, request + 5), (std::vector<uint8_t>{'Q', 'V', 0, 0x4C, 0x69}));
}

TEST(VendorProbe, CollectionJoinsInFragmentOrderWithinBounds) {
  qvprobe::Collection c;
  auto add = [&](uint32_t sender, uint16_t seq, uint16_t number, std::string_view text) {
    return c.Add(sender, qvprobe::Fragment{seq, number, text});
  };
  EXPECT_TRUE(add(2, 7, 1, ", name=\"B\xC3"));   // "é" split between two fragments
  EXPECT_TRUE(add(2, 7, 0, "ver=1"));
  EXPECT_TRUE(add(2, 7, 2, "\xA9\""));
  EXPECT_TRUE(add(1, 7, 0, "old"));
  EXPECT_TRUE(add(1, 7, 0, "new"));   // the same fragment again replaces it
  const std::vector<qvprobe::Reply> joined = c.Joined();
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].sender, 1u);
  EXPECT_EQ(U8(joined[0].text), "new");
  EXPECT_EQ(U8(joined[1].text), "ver=1, name=\"B\xC3\xA9\"");

  qvprobe::Collection full;
  for (uint32_t s = 0; s < qvprobe::kMaxCameras; ++s) ASSERT_TRUE(full.Add(s, qvprobe::Fragment{0, 0, "x"}));
  EXPECT_FALSE(full.Add(9999, qvprobe::Fragment{0, 0, "x"})) << "no more cameras than the bound";
  for (uint16_t n = 1; n < qvprobe::kMaxFragments; ++n) ASSERT_TRUE(full.Add(0, qvprobe::Fragment{0, n, "x"}));
  EXPECT_FALSE(full.Add(0, qvprobe::Fragment{0, 999, "x"})) << "no more fragments than the bound";
  const std::string big(qvprobe::kMaxReplyText, 'x');
  EXPECT_FALSE(full.Add(1, qvprobe::Fragment{0, 1, big})) << "no more text than the bound";
  EXPECT_TRUE(full.Add(1, qvprobe::Fragment{0, 0, big.substr(1)})) << "a replaced fragment counts once";
}

TEST(VendorProbe, WaitsGrowTowardsThreeHundredMilliseconds) {
  qvprobe::ReplyWait w;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(w.Milliseconds());
    w.Grow();
  }
  EXPECT_EQ(seen, (std::vector<int>{50, 91, 126, 155, 179}));
  for (int i = 0; i < 100; ++i) w.Grow();
  EXPECT_EQ(w.Milliseconds(), 299);
}

}  // namespace
