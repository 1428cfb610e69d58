// The module's event-hub client: registers as "Pictor" (class mask 0, it only
// posts) on first use and posts the video-loss and return events.
#include <cstring>
#include <mutex>

#include "Pictor.h"
#include "evtclient/EvtClient.h"

namespace {
class PictorHubClient final : public XEvt::CkaEvtMgr {
 public:
  PictorHubClient() {
    if (ConnectHub() == S_OK) Register(0, u"Pictor", this);
  }
};

// Made on the first post and kept for the life of the module: renderer threads
// post from several channels at once.
PictorHubClient* Client() {
  static PictorHubClient* client = new PictorHubClient;
  return client;
}
}  // namespace

void InstallPictorHubPoster() {
  SetPictorVideoLossPoster([](uint16_t channel, bool off) {
    UserEventBody body;
    static_assert(sizeof body == 272);
    BuildVideoLossBody(channel, off, reinterpret_cast<uint8_t*>(&body));
    Client()->SendEventRecord(kXEvtUserFirst, body, 0);  // the answer is not used
  });
}
