// RTSP client library (trelo_rtsp): everything a camera source needs, single-threaded.
//
//   #include "platform/rtsp/include/rtsp/Rtsp.hh"      namespace rtsp
//
// Scheduler and environment (UsageEnvironment.hh)
//   BasicTaskScheduler::createNew(granularityUs)  scheduleDelayedTask(us, proc, data) -> TaskToken,
//     unscheduleDelayedTask(token), setBackgroundHandling(fd, SOCKET_READABLE|..., proc, data),
//     SingleStep(maxDelayUs), doEventLoop(&watchVariable)  (subclass and override doEventLoop to
//     wrap each SingleStep in a lock, as a channel thread does), wakeUp() from any thread
//   BasicUsageEnvironment::createNew(scheduler)  env << "text"; setOutputStream(&os or nullptr);
//     getResultMsg()
//   wallClockUs(), monotonicUs()
//
// RTSP client (RTSPClient.hh) - subclass it to keep per-connection state
//   RTSPClient(env, url, verbosity, applicationName, 0, -1)  (protected; createNew(...) is public)
//   sendDescribeCommand(handler, Authenticator*)        handler(client, 0, sdpText) on success
//   sendSetupCommand(subsession, handler, false, streamUsingTCP, false, Authenticator*)
//   sendPlayCommand(session, handler, start, end=-1, scale=1)  /  (session, handler, absStart, absEnd, scale)
//   sendTeardownCommand(session, handler)  sendOptionsCommand  sendGetParameterCommand  sendPauseCommand
//   responseHandler = void(RTSPClient*, int resultCode, char* resultString): 0 success, RTSP status
//     (e.g. 401, 404) when the server refused, negative errno when there was no answer
//     (-ECONNREFUSED, -ECONNRESET, -ETIMEDOUT, -EPROTO). The string belongs to the library.
//     A handler may Medium::close() the client.
//   Credentials: rtsp://user:pass@host/... or an Authenticator(user, pass); Basic or Digest (MD5),
//     one automatic retry after 401; the request URI never carries them.
//   setRequestTimeout(s), url(), requestUrl(), baseURL(), sessionId(), serverAddress()
//   parseRTSPURL(url, RtspUrl&), redactUrl(url) for logs (password -> ***)
//
// Media session from SDP (MediaSession.hh)
//   MediaSession::createNew(env, sdp) (null when not SDP), hasSubsessions(), absStartTime(),
//     absEndTime(), controlPath();  MediaSubsessionIterator it(*session); it.next()
//   MediaSubsession: mediumName() "video"/"audio"/"application", codecName() upper case
//     ("H264", "MP4V-ES", "JPEG", "MPEG4-GENERIC", "PCMU", "PCMA", "VND.ONVIF.METADATA", "H265"),
//     rtpTimestampFrequency(), numChannels(), videoFPS(), fmtp_spropparametersets(), fmtp_config(),
//     fmtp_mode(), fmtp_sizelength(), attrVal_str(name), controlPath(), absStartTime();
//     initiate() binds even/odd UDP ports and makes the frame source for the codec; clientPortNum();
//     readSource()/rtpSource() -> RTPSource (a FramedSource); rtcpInstance(); public `sink`, `miscPtr`
//   parseSPropParameterSets(str) -> records; parseGeneralConfigStr(hex) -> bytes
//
// Frames (Media.hh, RTPSource.hh)
//   FramedSource::getNextFrame(buf, maxSize, afterGetting(data, size, truncated, timeval pts, dur),
//     data, onClose(data), data): one frame per call. H.264/H.265: one NAL unit without start code;
//     MPEG-4: one frame (marker bit); JPEG: a complete JFIF picture; AAC: one access unit (no ADTS);
//     G.711 and metadata: one packet's payload. Presentation time: local wall clock (µs since 1970)
//     from the first packet, following the sender's clock for drift from its first report on
//     (RTPSource::hasBeenSynchronizedUsingRTCP()).
//   MediaSink: startPlaying(source, afterPlaying, data), stopPlaying(); override continuePlaying();
//     pass MediaSink::onSourceClosure as the onClose function.
//   RTCPInstance: setByeHandler(task, data) (runs from the scheduler), receiver reports every 5 s.
//
// Teardown order: stop sinks (Medium::close), sendTeardownCommand, Medium::close(session),
// Medium::close(client); either of session or client may also go first safely.
#pragma once

#include "platform/rtsp/include/rtsp/Depacketizer.hh"
#include "platform/rtsp/include/rtsp/Media.hh"
#include "platform/rtsp/include/rtsp/MediaSession.hh"
#include "platform/rtsp/include/rtsp/RTPSource.hh"
#include "platform/rtsp/include/rtsp/RTSPClient.hh"
#include "platform/rtsp/include/rtsp/UsageEnvironment.hh"
