// The ingest bench's replay peer cuts a stream into pictures and packets once: what it sends must be
// the stream's NAL units, whole and in order, as this client's own depacketiser takes them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/rtsp_ingest/replay_peer.h"
#include "platform/rtsp/include/rtsp/Rtsp.hh"

namespace {

using bench::replay::FmtpOf;
using bench::replay::GroupPictures;
using bench::replay::Nal;
using bench::replay::SplitAnnexB;
using bench::replay::WirePicture;

std::vector<uint8_t> Unit(uint8_t header, size_t size, uint8_t second = 0x88) {
  std::vector<uint8_t> u(size);
  for (size_t i = 0; i < size; ++i) u[i] = uint8_t(i * 7 + 3);
  u[0] = header;
  if (size > 1) u[1] = second;
  // No start code inside a unit: an encoder's emulation prevention keeps 00 00 0x out.
  for (size_t i = 2; i < size; ++i)
    if (u[i - 2] == 0 && u[i - 1] == 0) u[i] = 0x55;
  return u;
}

// A stream as an encoder writes it: four-byte start codes before parameter sets and the first
// slice of a picture, three-byte ones elsewhere, a trailing zero before a start code.
struct Stream {
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> bytes;
  void Add(std::vector<uint8_t> u, bool longCode, bool trailingZero = false) {
    if (longCode) bytes.push_back(0);
    bytes.insert(bytes.end(), {0, 0, 1});
    bytes.insert(bytes.end(), u.begin(), u.end());
    if (trailingZero) bytes.push_back(0);
    units.push_back(std::move(u));
  }
};

Stream ThreePictures() {
  Stream s;
  s.Add({0x09, 0x10}, true);                          // access unit delimiter
  s.Add({0x67, 0x4D, 0x40, 0x28, 0xEC, 0x05}, true);  // SPS: main profile, level 4.0
  s.Add({0x68, 0xEE, 0x3C, 0x80}, true);              // PPS
  s.Add(Unit(0x65, 5000), true);                      // IDR slice, first macroblock 0
  s.Add(Unit(0x65, 3001, 0x20), false, true);         // second slice of the same picture
  s.Add(Unit(0x41, 100), true);                       // P picture, one slice
  s.Add({0x06, 0x05, 0x01, 0x80}, true);              // SEI opens the next picture
  s.Add(Unit(0x41, WirePicture::kMaxPayload), true);  // exactly one packet's payload
  return s;
}

TEST(ReplayPeer, SplitsAnnexBIntoTheUnitsAndPicturesWritten) {
  const Stream s = ThreePictures();
  const std::vector<Nal> nals = SplitAnnexB(s.bytes.data(), s.bytes.size());
  ASSERT_EQ(nals.size(), s.units.size());
  for (size_t i = 0; i < nals.size(); ++i)
    EXPECT_EQ(std::vector<uint8_t>(nals[i].data, nals[i].data + nals[i].size), s.units[i]) << "unit " << i;
  const auto pictures = GroupPictures(nals);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].size(), 5u);  // delimiter, SPS, PPS, both slices
  EXPECT_EQ(pictures[1].size(), 1u);
  EXPECT_EQ(pictures[2].size(), 2u);  // SEI and slice
}

TEST(ReplayPeer, PicturesOnTheWireDepacketiseToTheSameUnits) {
  const Stream s = ThreePictures();
  const std::vector<Nal> nals = SplitAnnexB(s.bytes.data(), s.bytes.size());
  rtsp::H264Depacketizer depacketizer(rtsp::kMaxFrameSize);
  rtsp::FrameQueue frames;
  std::vector<std::vector<uint8_t>> received;
  uint16_t seq = 65530;  // the sequence wraps inside the second picture
  uint32_t timestamp = 4294965000u;
  for (const auto& picture : GroupPictures(nals)) {
    WirePicture wire(picture);
    const uint16_t first = seq;
    seq = wire.Stamp(seq, timestamp);
    EXPECT_EQ(uint16_t(seq - first), wire.packets());
    const auto* at = reinterpret_cast<const uint8_t*>(wire.bytes().data());
    size_t left = wire.bytes().size();
    size_t packets = 0;
    uint16_t expectSeq = first;
    while (left) {
      rtsp::InterleavedUnit u;
      ASSERT_EQ(rtsp::nextInterleavedUnit(at, left, u), rtsp::InterleavedUnit::Packet);
      EXPECT_EQ(u.channel, 0);
      rtsp::RtpPacket p;
      ASSERT_TRUE(rtsp::parseRtpPacket(u.data, u.len, p));
      EXPECT_EQ(p.payloadType, 96);
      EXPECT_EQ(p.seq, expectSeq++);
      EXPECT_EQ(p.timestamp, timestamp);
      EXPECT_LE(p.payloadSize, WirePicture::kMaxPayload);
      ++packets;
      EXPECT_EQ(p.marker, packets == wire.packets()) << "only the picture's last packet is marked";
      depacketizer.onPacket(p, false, frames);
      at += u.consumed;
      left -= u.consumed;
    }
    EXPECT_EQ(packets, wire.packets());
    timestamp += 3000;
    while (!frames.empty()) {
      received.push_back(frames.front().data);
      frames.pop();
    }
  }
  EXPECT_EQ(received, s.units);
}

TEST(ReplayPeer, DescribesTheStreamFromItsFirstParameterSets) {
  const Stream s = ThreePictures();
  const std::string fmtp = FmtpOf(SplitAnnexB(s.bytes.data(), s.bytes.size()));
  EXPECT_NE(fmtp.find("profile-level-id=4D4028;"), std::string::npos) << fmtp;
  const std::string sprop = fmtp.substr(fmtp.find("sprop-parameter-sets=") + 21);
  const auto sets = rtsp::parseSPropParameterSets(sprop.c_str());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].bytes, s.units[1]);
  EXPECT_EQ(sets[1].bytes, s.units[2]);
  const Stream none;
  EXPECT_EQ(FmtpOf(SplitAnnexB(none.bytes.data(), 0)), "");
}

}  // namespace
