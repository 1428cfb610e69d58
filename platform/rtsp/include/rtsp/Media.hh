// Media objects: the common base, frame sources and media sinks.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "platform/rtsp/include/rtsp/UsageEnvironment.hh"

namespace rtsp {

// Base of every library object that lives in an environment; closed with Medium::close.
class Medium {
public:
  UsageEnvironment& envir() const { return env_; }
  static void close(Medium* medium) { delete medium; }

  virtual bool isSource() const { return false; }
  virtual bool isSink() const { return false; }
  virtual bool isRTSPClient() const { return false; }

protected:
  explicit Medium(UsageEnvironment& env) : env_(env) {}
  virtual ~Medium() = default;

private:
  UsageEnvironment& env_;

public:
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
};

// A source delivers one frame per getNextFrame request, asynchronously, into the caller's buffer.
class FramedSource : public Medium {
public:
  // frameSize bytes were written to the buffer; numTruncatedBytes did not fit.
  using afterGettingFunc = void(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  using onCloseFunc = void(void* clientData);

  // At most one request may be outstanding; a second one while awaiting data is refused (returns false).
  bool getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc,
                    void* afterGettingClientData, onCloseFunc* onCloseFunc, void* onCloseClientData);
  // Forgets the outstanding request; no callback follows.
  void stopGettingFrames();
  // A reader whose buffer can grow is asked for room before a frame larger than its buffer is
  // written: it answers a buffer of at least `needed` bytes and that buffer's size, or null to
  // take the frame cut to the buffer it gave (numTruncatedBytes says by how much).
  using growBufferFunc = unsigned char*(void* clientData, unsigned needed, unsigned* newMaxSize);
  void setBufferGrowth(growBufferFunc* grow, void* clientData) {
    growFunc_ = grow;
    growClientData_ = clientData;
  }
  // A reader that copies each frame on at once may take it where the source holds it: with views
  // on, a source that keeps its frames whole writes nothing to the reader's buffer and frameBytes()
  // points at the frame instead, whole (never truncated). Sources without frames of their own write
  // to the buffer as before, so the reader always reads frameBytes().
  void setFrameViews(bool on) { viewsWanted_ = on; }
  // The delivered frame's bytes, from its afterGetting call until that call returns.
  const unsigned char* frameBytes() const { return fFrameView ? fFrameView : fTo; }
  bool isCurrentlyAwaitingData() const { return awaitingData_; }
  bool isSource() const override { return true; }

  // The source's stream has ended: the outstanding request (if any) gets its onClose call.
  static void handleClosure(void* source);
  void handleClosure();

protected:
  explicit FramedSource(UsageEnvironment& env) : Medium(env) {}
  ~FramedSource() override = default;

  // Subclasses fill fTo/fFrameSize/fNumTruncatedBytes/fPresentationTime, then call afterGetting(this).
  virtual void doGetNextFrame() = 0;
  virtual void doStopGettingFrames() {}
  static void afterGetting(FramedSource* source);
  // Before a frame of `size` bytes is written to fTo: the reader may grow its buffer (fTo and
  // fMaxSize change); false when the frame still does not fit.
  bool makeRoom(size_t size);

  unsigned char* fTo = nullptr;
  const unsigned char* fFrameView = nullptr;  // set by a source that delivers a view (viewsWanted_)
  bool viewsWanted_ = false;
  unsigned fMaxSize = 0;
  unsigned fFrameSize = 0;
  unsigned fNumTruncatedBytes = 0;
  struct timeval fPresentationTime {};
  unsigned fDurationInMicroseconds = 0;

private:
  afterGettingFunc* afterGettingFunc_ = nullptr;
  void* afterGettingClientData_ = nullptr;
  onCloseFunc* onCloseFunc_ = nullptr;
  void* onCloseClientData_ = nullptr;
  growBufferFunc* growFunc_ = nullptr;
  void* growClientData_ = nullptr;
  bool awaitingData_ = false;
};

// A sink pulls frames from a source until it stops or the source closes.
class MediaSink : public Medium {
public:
  using afterPlayingFunc = void(void* clientData);

  bool startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
  virtual void stopPlaying();
  bool isSink() const override { return true; }
  FramedSource* source() const { return fSource; }

protected:
  explicit MediaSink(UsageEnvironment& env) : Medium(env) {}
  ~MediaSink() override;

  // Asks the source for the next frame; false when it cannot.
  virtual bool continuePlaying() = 0;
  // Source closure handler to pass to getNextFrame: ends playing and calls the after-playing function.
  static void onSourceClosure(void* clientData);
  void onSourceClosure();

  FramedSource* fSource = nullptr;

private:
  afterPlayingFunc* afterFunc_ = nullptr;
  void* afterClientData_ = nullptr;
};

}  // namespace rtsp
