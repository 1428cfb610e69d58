// The component object shared by the app server and its handler components: IkaFilter
// with Initialize keeping nothing, Send/Send3 to the message manager, Reserved6/7 E_NOTIMPL.
// A component overrides the handlers of the ranges it serves (OnMsg8xxx).
//
// The message manager's owner is this base, not Self: while this constructor runs
// the Self object does not exist yet, and casting `this` down to it there is
// undefined. Whoever needs Self casts Owner() once construction is over.
#pragma once
#include "common/spine/MsgMgr.h"

template <class Self>
class CAppServerComponent : public com::Object<Self, IkaFilter>, public CMsgMgr<CAppServerComponent<Self>> {
 public:
  CAppServerComponent() : CMsgMgr<CAppServerComponent<Self>>(this) {}

  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return S_OK; }
  HRESULT Send(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override {
    return this->DispatchSend(s, id, p1, p2, p3, p4);
  }
  HRESULT Send3(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) override {
    return this->DispatchSend3(s, id, p1, p2, p3);
  }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
};
