/*
 * Registers the preview's COM class through an adapter that calls CreateLivePreview with no outer
 * object.
 */
#include "Com/Layout/media/Glimra/Glimra.h"
#include "platform/com/com_object.h"

namespace {
struct Creator {
  static HRESULT CreateInstance(REFIID riid, void** ppv) { return glimra::CreateLivePreview(nullptr, riid, ppv); }
};
}  // namespace

TRELO_COM_MODULE(com::Class<Creator>(CLSID_LivePreview, "Glimra live preview", "Both", {CATID_LivePreviews}))
