/*
 * Implements the pull protocol between a FramedSource and its reader, and the attachment of a
 * MediaSink to a source. A reader requests one frame at a time with getNextFrame, and the request
 * ends through afterGetting, handleClosure or stopGettingFrames. Callbacks run last, after the
 * state is updated, so they may start the next request or playback themselves.
 */
#include "platform/rtsp/include/rtsp/Media.hh"

namespace rtsp {

bool FramedSource::getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc,
                                void* afterGettingClientData, onCloseFunc* onCloseFunc, void* onCloseClientData) {
  if (awaitingData_) {
    envir().setResultMsg("getNextFrame called while a request is outstanding");
    return false;
  }
  fTo = to;
  fMaxSize = maxSize;
  fFrameSize = 0;
  fNumTruncatedBytes = 0;
  fDurationInMicroseconds = 0;
  afterGettingFunc_ = afterGettingFunc;
  afterGettingClientData_ = afterGettingClientData;
  onCloseFunc_ = onCloseFunc;
  onCloseClientData_ = onCloseClientData;
  awaitingData_ = true;
  // Comes after all request state is set, so a source that delivers within this call finds it
  // complete.
  doGetNextFrame();
  return true;
}

void FramedSource::stopGettingFrames() {
  awaitingData_ = false;
  afterGettingFunc_ = nullptr;
  onCloseFunc_ = nullptr;
  doStopGettingFrames();
}

// True means fTo has room for size bytes. Growing may replace fTo, so a pointer taken from it
// earlier must not be used afterwards.
bool FramedSource::makeRoom(size_t size) {
  if (size <= fMaxSize) return true;
  if (!growFunc_ || size > UINT32_MAX) return false;
  unsigned newMax = 0;
  unsigned char* to = growFunc_(growClientData_, unsigned(size), &newMax);
  if (!to || newMax < size) return false;
  fTo = to;
  fMaxSize = newMax;
  return true;
}

void FramedSource::afterGetting(FramedSource* source) {
  source->awaitingData_ = false;
  if (source->afterGettingFunc_) {
    source->afterGettingFunc_(source->afterGettingClientData_, source->fFrameSize, source->fNumTruncatedBytes,
                              source->fPresentationTime, source->fDurationInMicroseconds);
  }
}

void FramedSource::handleClosure(void* source) { static_cast<FramedSource*>(source)->handleClosure(); }

void FramedSource::handleClosure() {
  awaitingData_ = false;
  // Copies are taken first because the callback may issue a new request, whose callbacks must not
  // be wiped afterwards.
  auto* f = onCloseFunc_;
  void* d = onCloseClientData_;
  onCloseFunc_ = nullptr;
  afterGettingFunc_ = nullptr;
  if (f) f(d);
}

MediaSink::~MediaSink() { stopPlaying(); }

bool MediaSink::startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData) {
  if (fSource != nullptr) {
    envir().setResultMsg("This sink is already being played");
    return false;
  }
  fSource = &source;
  afterFunc_ = afterFunc;
  afterClientData_ = afterClientData;
  return continuePlaying();
}

void MediaSink::stopPlaying() {
  // The source is called here, so it must still be alive unless its closure has already cleared
  // fSource.
  if (fSource) fSource->stopGettingFrames();
  fSource = nullptr;
  afterFunc_ = nullptr;
}

void MediaSink::onSourceClosure(void* clientData) { static_cast<MediaSink*>(clientData)->onSourceClosure(); }

void MediaSink::onSourceClosure() {
  fSource = nullptr;
  auto* f = afterFunc_;
  void* d = afterClientData_;
  afterFunc_ = nullptr;
  if (f) f(d);
}

}  // namespace rtsp
