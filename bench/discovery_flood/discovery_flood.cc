// The camera search's list under a WS-Discovery flood: how long a real camera that announces
// itself one second into the flood takes to be listed (and its follow-up answered), whether
// it is still listed when the flood ends and how soon a new pass hears it again, and what
// the process holds in memory. Needs root: the flood runs in network namespaces of its own
// (a link of this process's namespace to a namespace of the senders); nothing leaves the
// machine.
//
//   discovery_flood [--reps N]
//
// The flood: HELLOS Hellos of made-up cameras from 100 addresses over 10 s, and 10 hosts
// that answer every probe with 500 matches of made-up cameras. The goal: listed within 5 s.
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Com/Layout/discovery/tests/discovery_peers.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"
#include "bench/common/bench_util.h"
#include "platform/net/tests/upnp_peer.h"
#include "tests/support/component_servers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHellos = 10000, kFloodSeconds = 10, kMatchesEach = 500;

struct NoneKnown : IFoundDeviceCheck {
  bool FindKnown(int32_t, const char16_t*, const int32_t** slot) override {
    if (slot) *slot = nullptr;
    return false;
  }
};

struct Quiet : __kaiListnerDevSearch {
  void OnDeviceFound(const FoundDeviceRecord*) override {}
  void OnDeviceUpdated(const FoundDeviceRecord*) override {}
};

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Run {
  double listedMs = -1, resolvedMs = -1, againMs = -1;
  bool listedAtEnd = false;
  int listed = 0;
  double rssMiB = 0, peakMiB = 0;
};

bool OneRun(const disctest::Flood& fakes, disctest::Network& net, Run* out) {
  disctest::Peer flood(net.Prefix(0), disctest::kWsdFlood, fakes.PeerArgs(kMatchesEach));
  if (!flood.Ready()) return false;

  NoneKnown none;
  Quiet listener;
  ssdp::Options o;
  o.mx = 1;
  CkaUpnpDeviceSearch search(&none, o, true);
  search.Start(&listener, nullptr);   // the first pass's probe: the match flood answers it
  if (!search.Discovering()) return false;
  upnptest::PumpUntil([] { return false; }, 500);
  if (!flood.Command("hellos " + std::to_string(kHellos) + " " + std::to_string(kFloodSeconds))) return false;
  const Clock::time_point floodStart = Clock::now();
  disctest::Peer camera(net.Prefix(0), disctest::kWsdCamera,
                        {"--address", "10.98.1.2", "--endpoint", "urn:uuid:real", "--repeat", "2", "--scopes",
                         "onvif://www.onvif.org/name/Real", "--xaddrs", "http://10.98.1.2:9090/onvif/device_service"});
  if (!camera.Ready()) return false;
  upnptest::PumpUntil([&] { return MsSince(floodStart) >= 1000; }, 5000);
  if (!camera.Command("hello")) return false;
  const Clock::time_point hello = Clock::now();
  auto real = [&] { return search.FindByUdn(u"urn:uuid:real"); };
  upnptest::PumpUntil([&] { return real() != nullptr; }, 120000);
  if (real()) out->listedMs = MsSince(hello);
  upnptest::PumpUntil([&] { return real() && real()->checkedMs > 0; }, 60000);
  if (real() && real()->checkedMs > 0) out->resolvedMs = MsSince(hello);

  upnptest::PumpUntil([&] { return flood.Ask("sent").rfind(std::to_string(kHellos) + " ", 0) == 0; }, 120000);
  upnptest::PumpUntil([] { return false; }, 1000);
  out->listedAtEnd = real() != nullptr;
  // The operator opens the list again: a new pass.
  const int64_t before = real() ? real()->answeredMs : 0;
  const Clock::time_point reopened = Clock::now();
  search.Restart();
  upnptest::PumpUntil([&] { return real() && real()->answeredMs > before; }, 60000);
  if (real() && real()->answeredMs > before) out->againMs = MsSince(reopened);
  out->listed = search.Count();
  out->rssMiB = bench::ProcessRssMiB(getpid());
  out->peakMiB = bench::ProcessPeakRssMiB(getpid());
  search.Stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = bench::RepsOption(argc, argv, 1, "discovery_flood");
  if (reps < 0) return 2;
  setenv("TRELO_SOURCE_DIR", TRELO_BENCH_SOURCES, 0);
  setenv("TRELO_LOG_LEVEL", "off", 0);
  const disctest::Flood fakes;
  disctest::Network net;
  std::string why;
  if (!net.Start({fakes.Link({"10.98.1.2"})}, &why)) {
    std::fprintf(stderr, "discovery_flood: no network of its own (%s); run as root\n", why.c_str());
    return 1;
  }
  testsupport::OwnRegistry registry({SCOUTNET_PATH});
  QCoreApplication app(argc, argv);
  std::printf("flood: %d Hellos from %zu addresses over %d s, %zu hosts answering each probe with %d matches\n",
              kHellos, fakes.hellos.size(), kFloodSeconds, fakes.matches.size(), kMatchesEach);
  std::printf("load average before: %s\n", bench::LoadAverage().c_str());
  std::vector<double> listed, resolved, again;
  for (int r = 0; r < reps; ++r) {
    Run run;
    if (!OneRun(fakes, net, &run)) {
      std::fprintf(stderr, "discovery_flood: run %d could not start its peers\n", r + 1);
      return 1;
    }
    std::printf("run %d: listed %.0f ms after its Hello, follow-up answered at %.0f ms; listed when the flood "
                "ended: %s; heard again %.0f ms after the list was opened again; %d entries; "
                "memory %.1f MiB (peak %.1f MiB)\n",
                r + 1, run.listedMs, run.resolvedMs, run.listedAtEnd ? "yes" : "NO", run.againMs, run.listed,
                run.rssMiB, run.peakMiB);
    listed.push_back(run.listedMs);
    resolved.push_back(run.resolvedMs);
    again.push_back(run.againMs);
  }
  auto span = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char b[96];
    std::snprintf(b, sizeof b, "min %.0f / median %.0f / max %.0f ms", v.front(), v[v.size() / 2], v.back());
    return std::string(b);
  };
  std::printf("listed after its Hello: %s (goal: within 5000 ms; -1: never)\n", span(listed).c_str());
  std::printf("follow-up answered:     %s\n", span(resolved).c_str());
  std::printf("heard again after:      %s\n", span(again).c_str());
  std::printf("load average after: %s\n", bench::LoadAverage().c_str());
  const bool met = std::all_of(listed.begin(), listed.end(), [](double ms) { return ms >= 0 && ms <= 5000; });
  return met ? 0 : 3;
}
