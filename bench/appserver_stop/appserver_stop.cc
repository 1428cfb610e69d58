// appserver_stop [--rounds 5]
//
// How long the app server's start, stop and stop-all hold the calling thread (in the
// client, the layout's window thread): each round starts ten servers without handlers on
// free loopback ports, stops them one by one, starts ten again and stops them all at once.
// Prints the median and the longest start and stop, and the stop-all times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appserver/AppServerManager.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-9s n=%3zu  median %7.1f ms  max %7.1f ms\n", what, ms.size(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));

  auto* server = new CAppServer;
  std::vector<double> starts, stops, stopAlls;
  for (int r = 0; r < rounds; ++r) {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int32_t> ids;
      for (int i = 0; i < kMaxServers; ++i) {
        ServerConfig cfg{};
        text::CopyToField(cfg.httpPorts, 64, text::Utf8ToUtf16(std::to_string(testsupport::FreeLoopbackPort())));
        int64_t id = 0;
        const auto t = std::chrono::steady_clock::now();
        if (server->StartServer(&cfg, &id) != S_OK) {
          std::fprintf(stderr, "start failed\n");
          return 1;
        }
        starts.push_back(Ms(t));
        ids.push_back(static_cast<int32_t>(id));
      }
      const auto t = std::chrono::steady_clock::now();
      if (pass == 0) {
        for (int32_t id : ids) {
          const auto one = std::chrono::steady_clock::now();
          server->StopServer(id);
          stops.push_back(Ms(one));
        }
      } else {
        server->StopAll();
        stopAlls.push_back(Ms(t));
      }
    }
  }
  Report("start", starts);
  Report("stop", stops);
  Report("stop-all", stopAlls);
  server->Release();
  return 0;
}
