// The component server "Pictor".
#include "Pictor.h"
#include "platform/com/com_object.h"

namespace {
// Video-loss events go through the event hub once the module is loaded; the
// hub is reached only when the first event is posted.
struct HubPosterInstaller {
  HubPosterInstaller() {
#ifdef PICTOR_HAS_HUB
    InstallPictorHubPoster();
#endif
  }
} g_installer;
}  // namespace

TRELO_COM_MODULE(com::Class<CPictor>(CLSID_Pictor, "Pictor Class", "Both"))
