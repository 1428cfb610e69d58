/* RTSP server that stands in for a camera in tests and benchmarks.
 *
 *   trelo-rtsp-peer [--address A] [--port N] [--mount /path] [--preset NAME] [--file PATH]
 *                   [--auth none|basic|digest] [--user U] [--password P] [--tcp-only]
 *                   [--frames N] [--width W] [--height H] [--fps F] [--max-seconds S]
 *                   [--bframes N] [--slices N] [--noise] [--quantizer Q] [--audio-ms MS] [--audio-rate HZ]
 *                   [--client-threads N]
 *
 * Presets: h264-pcmu (default), h264-pcma, h264-aac, h264-latm (AAC as MP4A-LATM), h264 (no sound), mjpeg,
 * mpeg4, h265, h265-pcmu, pcmu, aac, latm (sound alone, as an intercom sends it), h264-file (serves the H.264 track of --file, an MP4 or Matroska file, as it is: no
 * re-encoding), h264-clock (main profile without B-frames, each picture carrying the wall clock at capture as
 * blocks, for latency readings).
 * What real cameras send, on demand:
 *   --bframes N    H.264 main profile with N B-frames between references, kept as references from 2 on
 *                  (presentation times step back)
 *   --slices N     N slices (NAL units) a picture, as 4K cameras send (h264-clock: 4 unless given)
 *   --noise        a still picture of noise: every key frame is about as large as the raw picture
 *                  (1.5 bytes a pixel at a low --quantizer), the frames between are small
 *   --quantizer Q  constant quantizer instead of the 1500 kb/s rate (0..51, lower is larger)
 *   --audio-ms MS  G.711 audio in packets of MS milliseconds (default: one packet per video frame)
 *   --audio-rate HZ  sample rate of the AAC presets (default 16000; 8000 makes 128 ms packets)
 * --client-threads N  clients served side by side on up to N threads (default 1: one client's set-up, its
 *                pipeline made and started, waits for the one before, which no camera does; several cameras
 *                answer each on its own)
 * --launch "PIPELINE" serves any GStreamer pipeline whose payloaders are named pay0, pay1...
 * --address: the loopback address it listens on (default 127.0.0.1; any 127.x.y.z serves, so a test whose
 * client also tries port 5540 reaches no other test's camera there). --port 0 picks a free port. When listening it prints "ready <port>" on its own line and flushes.
 * --frames N makes the video finite: after N frames the stream ends and the server sends RTCP BYE.
 * It exits by itself after --max-seconds (default 120), on SIGTERM or SIGINT.
 * SIGUSR1 takes it down as a camera that restarts: its port refuses connections, every session and
 * connection is dropped, nothing is sent; it prints "down". SIGUSR2 brings it back on the same port
 * and prints "up <port>".
 */
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
/* GLib's constructor allocates the first block of its quark table (2,048 names) when the library is
 * loaded, and drops it, never freed, once the table grows past it: readers look names up without a
 * lock and may still hold the old block. GStreamer registers more names than that, so each peer
 * reported those 16 KB at exit as a leak of GLib's allocator, beside every test that met a peer. What
 * the libraries allocate while they are loaded lives as long as the process: the leak checker leaves
 * it out, from before the first library's constructor (the executable's pre-initialisers run
 * first) to this program's own constructor (run after every library's). Everything allocated from
 * then on, through GLib's allocator too, is checked as before. */
static void libraries_loading(void) { __lsan_disable(); }
__attribute__((section(".preinit_array"), used)) static void (*const at_load)(void) = libraries_loading;
__attribute__((constructor)) static void libraries_loaded(void) { __lsan_enable(); }
#endif

static GMainLoop *loop;
static int clock_width, clock_height;
static GstRTSPServer *server;
static guint listening; /* the listening socket's source; 0 while down */

static GstRTSPFilterResult drop_session(GstRTSPSessionPool *pool, GstRTSPSession *session, gpointer data) {
  (void)pool;
  (void)session;
  (void)data;
  return GST_RTSP_FILTER_REMOVE;
}

static GstRTSPFilterResult drop_client(GstRTSPServer *s, GstRTSPClient *client, gpointer data) {
  (void)s;
  (void)client;
  (void)data;
  return GST_RTSP_FILTER_REMOVE;
}

/* Down: the listening socket goes with its source (the port refuses), then every session and client. */
static gboolean go_down(gpointer data) {
  (void)data;
  if (listening) {
    g_source_remove(listening);
    listening = 0;
  }
  GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_session_pool_filter(pool, drop_session, NULL);
  g_object_unref(pool);
  gst_rtsp_server_client_filter(server, drop_client, NULL);
  printf("down\n");
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static gboolean come_back(gpointer data) {
  (void)data;
  if (!listening) listening = gst_rtsp_server_attach(server, NULL);
  if (listening) printf("up %d\n", gst_rtsp_server_get_bound_port(server));
  else printf("cannot listen again\n");
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

static gboolean quit_cb(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static char encoded_file[512];
static char encoded_piece[sizeof encoded_file + 8];
static void remove_encoded_file(void) {
  if (encoded_file[0]) unlink(encoded_file);
  if (encoded_piece[0]) unlink(encoded_piece);
}

static int run_ffmpeg(gchar **argv) {
  gint status = -1;
  GError *err = NULL;
  if (!g_spawn_sync(NULL, argv, NULL, G_SPAWN_SEARCH_PATH, NULL, NULL, NULL, NULL, &status, &err)) {
    fprintf(stderr, "ffmpeg: %s\n", err ? err->message : "cannot run");
    g_clear_error(&err);
    return 0;
  }
  if (!g_spawn_check_wait_status(status, &err)) {
    fprintf(stderr, "ffmpeg: %s\n", err ? err->message : "failed");
    g_clear_error(&err);
    return 0;
  }
  return 1;
}

/* Encodes the MPEG-4 test stream into a Matroska file with ffmpeg (argument vectors, no shell).
 * The peer says "ready" only once the file is whole, and an endless stream lasts the peer's
 * --max-seconds and five more: at 25 pictures a second that is 3,125 pictures, four processor
 * seconds of encoding, which on a machine busy with other work took longer than a test waits for
 * its peer. Ten seconds are encoded (a third of a processor second) and repeated, copied as they
 * are, to the length asked for: each piece starts with a key frame and its times follow on. */
#define MPEG4_PIECE_SECONDS 10
static int encode_mpeg4(const char *path, int count, int width, int height, int fps) {
  char size[64], frames[16], piece_frames[16], gop[16];
  snprintf(size, sizeof size, "testsrc2=size=%dx%d:rate=%d", width, height, fps);
  snprintf(frames, sizeof frames, "%d", count);
  const int piece = MPEG4_PIECE_SECONDS * fps;
  snprintf(piece_frames, sizeof piece_frames, "%d", count <= piece ? count : piece);
  snprintf(gop, sizeof gop, "%d", fps);
  snprintf(encoded_piece, sizeof encoded_piece, "%s.piece", path);
  const char *first = count <= piece ? path : encoded_piece;
  gchar *encode[] = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", size, "-frames:v", piece_frames,
                     "-c:v", "mpeg4", "-b:v", "1500k", "-g", gop, "-bf", "0", "-f", "matroska", (gchar *)first, NULL};
  if (!run_ffmpeg(encode)) return 0;
  if (count <= piece) return 1;
  gchar *repeat[] = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", encoded_piece, "-c", "copy",
                     "-frames:v", frames, "-f", "matroska", (gchar *)path, NULL};
  const int ok = run_ffmpeg(repeat);
  unlink(encoded_piece);
  return ok;
}

/* The h264-clock preset: each picture carries the wall clock at capture, in milliseconds modulo
 * 2^32, as 32 blocks of 32 x 32 luma pixels along the top (bit 31 first; 235 for a one, 16 for
 * a zero) and the same bits inverted in a second row below, so a reader can tell a clean read. */
#define CLOCK_BLOCK 32
static GstPadProbeReturn draw_clock(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  (void)pad;
  (void)data;
  /* Drawn on the test source's own pictures as they leave it (a probe further down, behind an
   * identity element, changed pictures the encoder never saw). */
  GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
  GstVideoMeta *meta = gst_buffer_get_video_meta(buf);
  GstMemory *mem = gst_buffer_peek_memory(buf, 0);
  GstMapInfo map;
  if (!mem || !gst_memory_map(mem, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  const int stride = meta ? meta->stride[0] : (clock_width + 3) / 4 * 4;
  const guint32 ms = (guint32)(g_get_real_time() / 1000);
  for (int bit = 0; bit < 32 && (bit + 1) * CLOCK_BLOCK <= clock_width; ++bit) {
    const int one = (ms >> (31 - bit)) & 1;
    for (int y = 0; y < 2 * CLOCK_BLOCK && y < clock_height && (gsize)(y + 1) * stride <= map.size; ++y) {
      const int value = (y < CLOCK_BLOCK) == one ? 235 : 16;
      memset(map.data + (gsize)y * stride + bit * CLOCK_BLOCK, value, CLOCK_BLOCK);
    }
  }
  gst_memory_unmap(mem, &map);
  return GST_PAD_PROBE_OK;
}

/* The moving ball of an endless stream, drawn once: videotestsrc draws it anew for every picture,
 * about 2 ms of a processor at 640 x 480, as much as encoding it, for every second of every test
 * that keeps a camera streaming. Its first two seconds of pictures are drawn on a thread of their
 * own from the start (the peer says "ready" at once, as before) and sent in turn in place of the
 * black pictures the live source makes, with their times; a first client on a loaded machine
 * waits for the drawing at its first picture. */
static GPtrArray *ball_frames;
static int ball_width, ball_height, ball_fps;
/* The encoder of the presets whose two seconds of ball are encoded once as well (NULL: sent raw
 * to an encoder of each client's own). A live encoder spent most of an endless stream's processor
 * time on the same two seconds again and again, x265 about a third of a core. The encoded loop
 * starts with a key frame, and the encoder makes one every second (key-int-max), so a client
 * that joins anywhere sees a key frame within a second, as before; without B-frames each
 * picture is one buffer in presentation order, taking the live source's times in turn. */
static char *ball_encoder;
static GstCaps *ball_caps; /* the encoder's caps, an H.264 stream's parameter sets included */
static GMutex ball_lock;
static GThread *ball_drawer;
static int ball_drawn;
static void keep_ball_frame(GstElement *sink, GstBuffer *buf, GstPad *pad, gpointer data) {
  (void)sink;
  (void)pad;
  g_ptr_array_add(data, gst_buffer_copy_deep(buf));
}
/* Runs a pipeline to its end; its sink "keep" hands each buffer to the array. */
static int run_to_end(const char *description, GPtrArray *into, GPtrArray *feed, GstCaps **caps) {
  GError *err = NULL;
  GstElement *pipeline = gst_parse_launch(description, &err);
  if (!pipeline) {
    fprintf(stderr, "cannot draw the ball: %s\n", err ? err->message : "?");
    g_clear_error(&err);
    return 0;
  }
  GstElement *keep = gst_bin_get_by_name(GST_BIN(pipeline), "keep");
  g_signal_connect(keep, "handoff", G_CALLBACK(keep_ball_frame), into);
  gst_object_unref(keep);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (feed) {
    /* The drawn pictures into the encoder, one frame's time apart. */
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "drawn");
    const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, 1, ball_fps);
    for (guint i = 0; i < feed->len; ++i) {
      GstBuffer *b = gst_buffer_copy(g_ptr_array_index(feed, i));
      GST_BUFFER_PTS(b) = i * frame;
      GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DURATION(b) = frame;
      gst_app_src_push_buffer(GST_APP_SRC(src), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_object_unref(src);
  }
  GstBus *bus = gst_element_get_bus(pipeline);
  GstMessage *end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  const int ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  if (ok && caps) {
    keep = gst_bin_get_by_name(GST_BIN(pipeline), "keep");
    GstPad *pad = gst_element_get_static_pad(keep, "sink");
    *caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    gst_object_unref(keep);
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}
static gpointer draw_ball_frames(gpointer data) {
  (void)data;
  /* Two seconds, fewer where the pictures are large (at most about 64 MB kept). */
  const gsize size = (gsize)ball_width * ball_height * 3 / 2;
  int count = 2 * ball_fps;
  if ((gsize)count * size > ((gsize)64 << 20)) count = (int)MAX(1, ((gsize)64 << 20) / size);
  char description[1024];
  snprintf(description, sizeof description,
           "videotestsrc pattern=ball num-buffers=%d ! video/x-raw,width=%d,height=%d,framerate=%d/1,format=I420 ! "
           "fakesink name=keep signal-handoffs=true sync=false",
           count, ball_width, ball_height, ball_fps);
  GPtrArray *drawn = ball_encoder ? g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref) : ball_frames;
  int ok = run_to_end(description, drawn, NULL, NULL) && drawn->len == (guint)count;
  if (ok && ball_encoder) {
    snprintf(description, sizeof description,
             "appsrc name=drawn format=time caps=video/x-raw,width=%d,height=%d,framerate=%d/1,format=I420 ! %s ! "
             "fakesink name=keep signal-handoffs=true sync=false",
             ball_width, ball_height, ball_fps, ball_encoder);
    ok = run_to_end(description, ball_frames, drawn, &ball_caps) && ball_caps && ball_frames->len == (guint)count &&
         !GST_BUFFER_FLAG_IS_SET(g_ptr_array_index(ball_frames, 0), GST_BUFFER_FLAG_DELTA_UNIT);
  }
  if (drawn != ball_frames) g_ptr_array_unref(drawn);
  if (!ok) fprintf(stderr, "cannot draw the ball\n");
  return GINT_TO_POINTER(ok);
}
static void start_drawing_ball(int width, int height, int fps) {
  ball_width = width;
  ball_height = height;
  ball_fps = fps;
  ball_frames = g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref);
  ball_drawer = g_thread_new("ball", draw_ball_frames, NULL);
}
/* Whether the pictures are drawn, once they are. */
static int ball_ready(void) {
  g_mutex_lock(&ball_lock);
  if (ball_drawer) {
    ball_drawn = GPOINTER_TO_INT(g_thread_join(ball_drawer));
    ball_drawer = NULL;
  }
  g_mutex_unlock(&ball_lock);
  return ball_drawn;
}
/* The presets whose video is the ball. */
static int draws_ball(const char *preset) {
  return (strncmp(preset, "h264", 4) == 0 && strcmp(preset, "h264-file") != 0 && strcmp(preset, "h264-clock") != 0) ||
         strcmp(preset, "mjpeg") == 0 || strcmp(preset, "h265") == 0 || strcmp(preset, "h265-pcmu") == 0;
}
static GstPadProbeReturn send_ball(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  (void)pad;
  guint *next = data;
  if (!ball_ready()) return GST_PAD_PROBE_OK;
  GstBuffer *black = GST_PAD_PROBE_INFO_BUFFER(info);
  /* A new buffer over the drawn picture's memory, which nothing downstream writes. */
  GstBuffer *ball = gst_buffer_copy(g_ptr_array_index(ball_frames, (*next)++ % ball_frames->len));
  if (ball_encoder) {
    /* An encoded picture keeps its own flags (a key frame or not). */
    const int discont = GST_BUFFER_FLAG_IS_SET(black, GST_BUFFER_FLAG_DISCONT);
    gst_buffer_copy_into(ball, black, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
    if (discont) GST_BUFFER_FLAG_SET(ball, GST_BUFFER_FLAG_DISCONT);
  } else {
    gst_buffer_copy_into(ball, black, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
  }
  gst_buffer_unref(black);
  GST_PAD_PROBE_INFO_DATA(info) = ball;
  return GST_PAD_PROBE_OK;
}

static void on_media_configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media, gpointer data) {
  (void)factory;
  (void)data;
  GstElement *bin = gst_rtsp_media_get_element(media);
  GstElement *clock = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "clock");
  if (clock) {
    GstPad *src = gst_element_get_static_pad(clock, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, draw_clock, NULL, NULL);
    gst_object_unref(src);
    gst_object_unref(clock);
  }
  GstElement *encoded = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "encoded");
  if (encoded) {
    /* Without the encoded pictures (the peer said why) the stream has no caps and fails to start. */
    if (ball_ready()) g_object_set(encoded, "caps", ball_caps, NULL);
    gst_object_unref(encoded);
  }
  GstElement *ball = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "ball");
  if (ball) {
    GstPad *src = gst_element_get_static_pad(ball, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, send_ball, g_new0(guint, 1), g_free);
    gst_object_unref(src);
    gst_object_unref(ball);
  }
  gst_object_unref(bin);
}


/* For an endless ball stream (ball), the encoder's pictures made once (ball_encoder) and the live
 * source made a pacer only: tiny black pictures, each replaced by the next encoded one (send_ball)
 * under the encoded caps. */
static void encoded_ball(char *raw, size_t size, int ball, const char *encoder, const char *media_type, int fps) {
  if (!ball) return;
  ball_encoder = g_strdup(encoder);
  /* The caps are the encoder's own, set once it has made them (on_media_configure); the media type
   * links the payloader. */
  snprintf(raw, size,
           "videotestsrc name=ball is-live=true pattern=black ! video/x-raw,width=16,height=16,framerate=%d/1,"
           "format=I420 ! capssetter name=encoded join=false replace=true caps=%s",
           fps, media_type);
}

static void usage(void) {
  fprintf(stderr,
          "usage: trelo-rtsp-peer [--address A] [--port N] [--mount /path] [--preset h264-pcmu|h264-pcma|h264-aac|h264-latm|h264|"
          "mjpeg|mpeg4|h265|h265-pcmu|pcmu|aac|latm|h264-file|h264-clock] [--file PATH] [--auth none|basic|digest] [--user U] "
          "[--password P] [--tcp-only] [--frames N] [--width W] [--height H] [--fps F] [--max-seconds S] [--bframes N] "
          "[--slices N] [--noise] [--quantizer Q] [--audio-ms MS] [--audio-rate HZ] [--client-threads N]\n");
}

int main(int argc, char **argv) {
  const char *address = "127.0.0.1", *port = "0", *mount = "/stream", *preset = "h264-pcmu", *file = NULL;
  const char *auth = "none", *user = "user", *password = "secret", *custom = NULL;
  int tcp_only = 0, frames = -1, width = 640, height = 480, fps = 25, max_seconds = 120;
  int bframes = 0, slices = 0, noise = 0, quantizer = -1, audio_ms = 0, audio_rate = 16000, client_threads = 1;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : NULL;
#define OPT(name) (strcmp(a, name) == 0 && v && (++i, 1))
    if (OPT("--port")) port = v;
    else if (OPT("--address")) address = v;
    else if (OPT("--mount")) mount = v;
    else if (OPT("--preset")) preset = v;
    else if (OPT("--file")) file = v;
    else if (OPT("--launch")) custom = v;
    else if (OPT("--auth")) auth = v;
    else if (OPT("--user")) user = v;
    else if (OPT("--password")) password = v;
    else if (OPT("--frames")) frames = atoi(v);
    else if (OPT("--width")) width = atoi(v);
    else if (OPT("--height")) height = atoi(v);
    else if (OPT("--fps")) fps = atoi(v);
    else if (OPT("--max-seconds")) max_seconds = atoi(v);
    else if (OPT("--bframes")) bframes = atoi(v);
    else if (OPT("--slices")) slices = atoi(v);
    else if (OPT("--quantizer")) quantizer = atoi(v);
    else if (OPT("--audio-ms")) audio_ms = atoi(v);
    else if (OPT("--audio-rate")) audio_rate = atoi(v);
    else if (OPT("--client-threads")) client_threads = atoi(v);
    else if (strcmp(a, "--tcp-only") == 0) tcp_only = 1;
    else if (strcmp(a, "--noise") == 0) noise = 1;
    else {
      usage();
      return 2;
    }
#undef OPT
  }
  if (mount[0] != '/' || width <= 0 || height <= 0 || fps <= 0 || max_seconds <= 0 || bframes < 0 || bframes > 16 || slices < 0 || slices > 64 ||
      quantizer > 51 || audio_ms < 0 || audio_ms > 1000 || (audio_rate != 8000 && audio_rate != 16000) ||
      client_threads < 1 || client_threads > 256) {
    usage();
    return 2;
  }
  gst_init(&argc, &argv);

  char video[1536], audio[512] = "", launch[2560];
  char nbuf[32] = "";
  if (frames > 0) snprintf(nbuf, sizeof nbuf, " num-buffers=%d", frames);
  /* An endless stream runs live, as a camera's does: a client joins it where it is. A finite one waits
   * for the client's PLAY, so every one of its frames is sent. */
  const char *live = frames > 0 ? "false" : "true";
  char raw[512];
  int ball_pictures = 0;
  if (noise)
    /* One picture of noise, repeated: only the key frames carry it whole. */
    snprintf(raw, sizeof raw,
             "videotestsrc pattern=snow num-buffers=1 ! video/x-raw,width=%d,height=%d,framerate=%d/1,format=I420 ! "
             "imagefreeze is-live=%s%s",
             width, height, fps, live, nbuf);
  else if (frames <= 0 && custom == NULL && draws_ball(preset)) {
    /* Endless: the ball drawn once (send_ball), the live source's black pictures cost nothing. */
    snprintf(raw, sizeof raw,
             "videotestsrc name=ball is-live=true pattern=black ! video/x-raw,width=%d,height=%d,framerate=%d/1,"
             "format=I420",
             width, height, fps);
    ball_pictures = 1;
  } else
    snprintf(raw, sizeof raw,
             "videotestsrc is-live=%s pattern=ball%s ! video/x-raw,width=%d,height=%d,framerate=%d/1,format=I420",
             live, nbuf, width, height, fps);
  /* One audio buffer per video frame (or per --audio-ms), so a finite stream ends its audio with its video. */
  char tone[256], tone_aac[256], abuf[32] = "", ptime[96] = "";
  int g711_samples = audio_ms ? 8 * audio_ms : 8000 / fps;
  if (frames > 0) snprintf(abuf, sizeof abuf, " num-buffers=%d", audio_ms ? frames * 1000 / fps / audio_ms : frames);
  if (audio_ms)
    snprintf(ptime, sizeof ptime, " min-ptime=%lld max-ptime=%lld", audio_ms * 1000000LL, audio_ms * 1000000LL);
  snprintf(tone, sizeof tone, "audiotestsrc is-live=%s freq=440 wave=sine volume=0.5 samplesperbuffer=%d%s", live,
           g711_samples, abuf);
  snprintf(tone_aac, sizeof tone_aac,
           "audiotestsrc is-live=%s freq=440 wave=sine volume=0.5 samplesperbuffer=%d%s", live, audio_rate / fps, nbuf);
  char rate_control[128];
  if (quantizer >= 0) snprintf(rate_control, sizeof rate_control, "pass=quant quantizer=%d", quantizer);
  else snprintf(rate_control, sizeof rate_control, "bitrate=1500");
  if (slices) {
    size_t used = strlen(rate_control);
    snprintf(rate_control + used, sizeof rate_control - used, " option-string=slices=%d", slices);
  }

  if (strcmp(preset, "h264-clock") == 0) {
    /* Main profile, no B-frames, no look-ahead: what a camera sends for live viewing. Every picture
     * is a key frame: in predicted pictures the encoder dropped the drawn clock wherever it did not
     * change, so only key frames carried a readable clock. */
    clock_width = width;
    clock_height = height;
    /* Sliced threads: one slice a thread (--slices, 4 unless given). */
    snprintf(video, sizeof video,
             "videotestsrc name=clock is-live=true pattern=black ! video/x-raw,width=%d,height=%d,framerate=%d/1,"
             "format=I420 ! x264enc tune=zerolatency speed-preset=superfast threads=%d key-int-max=1 "
             "bitrate=3000 ! video/x-h264,profile=main ! rtph264pay name=pay0 pt=96 config-interval=-1",
             width, height, fps, slices ? slices : 4);
  } else if (strncmp(preset, "h264", 4) == 0 && strcmp(preset, "h264-file") != 0) {
    if (bframes)
      /* As a main-profile camera encodes: pictures sent ahead of the B-frames shown before them. */
      snprintf(video, sizeof video,
               "%s ! x264enc speed-preset=ultrafast threads=2 key-int-max=%d bframes=%d b-adapt=false b-pyramid=%s %s ! "
               "video/x-h264,profile=main ! rtph264pay name=pay0 pt=96 config-interval=-1",
               raw, fps, bframes, bframes >= 2 ? "true" : "false", rate_control);
    else {
      char encoder[384];
      snprintf(encoder, sizeof encoder,
               "x264enc tune=zerolatency speed-preset=ultrafast sliced-threads=false threads=2 key-int-max=%d %s ! "
               "video/x-h264,profile=constrained-baseline",
               fps, rate_control);
      encoded_ball(raw, sizeof raw, ball_pictures, encoder, "video/x-h264", fps);
      snprintf(video, sizeof video, "%s ! %s%s rtph264pay name=pay0 pt=96 config-interval=-1", raw,
               ball_encoder ? "" : encoder, ball_encoder ? "" : " !");
    }
    if (strcmp(preset, "h264-pcmu") == 0)
      snprintf(audio, sizeof audio, "%s ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0%s",
               tone, ptime);
    else if (strcmp(preset, "h264-pcma") == 0)
      snprintf(audio, sizeof audio, "%s ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1 pt=8%s",
               tone, ptime);
    else if (strcmp(preset, "h264-aac") == 0)
      snprintf(audio, sizeof audio,
               "%s ! audio/x-raw,rate=%d,channels=1 ! voaacenc bitrate=32000 ! rtpmp4gpay name=pay1 pt=97", tone_aac,
               audio_rate);
    else if (strcmp(preset, "h264-latm") == 0)
      /* AAC in the MP4A-LATM payload format, which the client does not decode. */
      snprintf(audio, sizeof audio,
               "%s ! audio/x-raw,rate=%d,channels=1 ! voaacenc bitrate=32000 ! rtpmp4apay name=pay1 pt=97", tone_aac,
               audio_rate);
    else if (strcmp(preset, "h264") != 0) {
      usage();
      return 2;
    }
  } else if (strcmp(preset, "h264-file") == 0) {
    if (!file) {
      fprintf(stderr, "--preset h264-file needs --file\n");
      return 2;
    }
    const char *demux = g_str_has_suffix(file, ".mkv") ? "matroskademux" : "qtdemux";
    gchar *quoted = g_strescape(file, NULL);
    snprintf(video, sizeof video,
             "filesrc location=\"%s\" ! %s ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1", quoted,
             demux);
    g_free(quoted);
  } else if (strcmp(preset, "mjpeg") == 0) {
    snprintf(video, sizeof video, "%s ! jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26", raw);
  } else if (strcmp(preset, "mpeg4") == 0) {
    /* The MPEG-4 encoder cannot take the flushing seek the server makes at PLAY, so the stream is
     * encoded to a file first (by ffmpeg) and served from there, in real time. */
    snprintf(encoded_file, sizeof encoded_file, "%s/trelo-rtsp-peer-XXXXXX", g_get_tmp_dir());
    int fd = mkstemp(encoded_file);
    if (fd < 0) {
      perror("mkstemp");
      return 1;
    }
    close(fd);
    atexit(remove_encoded_file);
    int count = frames > 0 ? frames : (max_seconds + 5) * fps;
    if (!encode_mpeg4(encoded_file, count, width, height, fps)) {
      fprintf(stderr, "cannot encode the MPEG-4 stream\n");
      return 1;
    }
    snprintf(video, sizeof video,
             "filesrc location=\"%s\" ! matroskademux ! mpeg4videoparse config-interval=1 ! "
             "rtpmp4vpay name=pay0 pt=96 config-interval=1",
             encoded_file);
  } else if (strcmp(preset, "h265") == 0 || strcmp(preset, "h265-pcmu") == 0) {
    char encoder[256];
    snprintf(encoder, sizeof encoder, "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=%d", fps);
    encoded_ball(raw, sizeof raw, ball_pictures, encoder, "video/x-h265", fps);
    snprintf(video, sizeof video, "%s ! %s%s rtph265pay name=pay0 pt=96 config-interval=-1", raw,
             ball_encoder ? "" : encoder, ball_encoder ? "" : " !");
    if (strcmp(preset, "h265-pcmu") == 0)
      snprintf(audio, sizeof audio, "%s ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0%s",
               tone, ptime);
  } else if (strcmp(preset, "pcmu") == 0 || strcmp(preset, "aac") == 0 || strcmp(preset, "latm") == 0) {
    /* A camera that sends sound alone. */
    video[0] = 0;
    if (strcmp(preset, "pcmu") == 0)
      snprintf(audio, sizeof audio, "%s ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay0 pt=0%s",
               tone, ptime);
    else
      snprintf(audio, sizeof audio, "%s ! audio/x-raw,rate=%d,channels=1 ! voaacenc bitrate=32000 ! %s name=pay0 pt=97",
               tone_aac, audio_rate, strcmp(preset, "aac") == 0 ? "rtpmp4gpay" : "rtpmp4apay");
  } else {
    usage();
    return 2;
  }
  if (ball_pictures) start_drawing_ball(width, height, fps);
  if (custom) snprintf(launch, sizeof launch, "( %s )", custom);
  else snprintf(launch, sizeof launch, "( %s %s )", video, audio);

  loop = g_main_loop_new(NULL, FALSE);
  server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, address);
  gst_rtsp_server_set_service(server, port);
  /* The server's default backlog of 5 drops the connections of a larger burst (sixteen cameras
   * started at once), which the client's kernel retries only after a second: separate cameras each
   * accept their own client at once. */
  gst_rtsp_server_set_backlog(server, 128);
  GstRTSPThreadPool *threads = gst_rtsp_server_get_thread_pool(server);
  gst_rtsp_thread_pool_set_max_threads(threads, client_threads);
  g_object_unref(threads);
  GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
  GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, launch);
  /* Every client gets its own pipeline: a finite or file source starts from its beginning. */
  gst_rtsp_media_factory_set_shared(factory, FALSE);
  if (tcp_only) gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
  if (clock_width > 0 || ball_pictures) g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), NULL);

  if (strcmp(auth, "none") != 0) {
    GstRTSPAuth *a = gst_rtsp_auth_new();
    GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", NULL);
    if (strcmp(auth, "basic") == 0) {
      gchar *basic = gst_rtsp_auth_make_basic(user, password);
      gst_rtsp_auth_add_basic(a, basic, token);
      g_free(basic);
      gst_rtsp_auth_set_supported_methods(a, GST_RTSP_AUTH_BASIC);
    } else if (strcmp(auth, "digest") == 0) {
      gst_rtsp_auth_add_digest(a, user, password, token);
      gst_rtsp_auth_set_supported_methods(a, GST_RTSP_AUTH_DIGEST);
    } else {
      usage();
      return 2;
    }
    gst_rtsp_token_unref(token);
    gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, NULL);
    gst_rtsp_server_set_auth(server, a);
    g_object_unref(a);
  }
  gst_rtsp_mount_points_add_factory(mounts, mount, factory);
  g_object_unref(mounts);

  listening = gst_rtsp_server_attach(server, NULL);
  if (listening == 0) {
    fprintf(stderr, "cannot listen on port %s\n", port);
    return 1;
  }
  /* Back on the same port after a restart. */
  char bound[16];
  snprintf(bound, sizeof bound, "%d", gst_rtsp_server_get_bound_port(server));
  gst_rtsp_server_set_service(server, bound);
  g_unix_signal_add(SIGTERM, quit_cb, NULL);
  g_unix_signal_add(SIGINT, quit_cb, NULL);
  g_unix_signal_add(SIGUSR1, go_down, NULL);
  g_unix_signal_add(SIGUSR2, come_back, NULL);
  g_timeout_add_seconds((guint)max_seconds, quit_cb, NULL);
  printf("ready %d\n", gst_rtsp_server_get_bound_port(server));
  fflush(stdout);
  g_main_loop_run(loop);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
