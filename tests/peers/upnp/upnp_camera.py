#!/usr/bin/python3
"""A UPnP root device for the client's camera search, served by GUPnP.

  upnp_camera.py --address 10.99.0.2 --udn uuid:cam-1 --presentation http://10.99.0.2:8080/ \
      [--manufacturer Corvane] [--description "IP camera"] [--type urn:...:Basic:1] [--ready-file F]
      [--start-unavailable]

Commands on standard input, one per line: "avail 0" / "avail 1" (set_available, which sends
byebye or alive), "quit". The device answers M-SEARCH and announces itself with NOTIFY.
"""
import argparse
import os
import signal
import sys
import tempfile
from xml.sax.saxutils import escape

import gi
gi.require_version("GUPnP", "1.6")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, Gio, GSSDP, GUPnP  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--address", required=True)
p.add_argument("--udn", required=True)
p.add_argument("--presentation", default="")
p.add_argument("--manufacturer", default="Corvane")
p.add_argument("--description", default="IP camera")
p.add_argument("--type", default="urn:schemas-upnp-org:device:Basic:1")
p.add_argument("--friendly", default="Front door")
p.add_argument("--model", default="CV-2100")
p.add_argument("--ready-file", default="")
p.add_argument("--start-unavailable", action="store_true", help="announce nothing until \"avail 1\"")
args = p.parse_args()

# The description lies beside the ready file (the caller removes that folder), or in a folder of its own.
folder = os.path.dirname(os.path.abspath(args.ready_file)) if args.ready_file else tempfile.mkdtemp(prefix="upnpcam")
presentation = ("<presentationURL>%s</presentationURL>" % escape(args.presentation)) if args.presentation else ""
with open(os.path.join(folder, "desc.xml"), "w") as f:
    f.write("""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <specVersion><major>1</major><minor>0</minor></specVersion>
 <device>
  <deviceType>%s</deviceType>
  <friendlyName>%s</friendlyName>
  <manufacturer>%s</manufacturer>
  <manufacturerURL>http://www.example.com/</manufacturerURL>
  <modelDescription>%s</modelDescription>
  <modelName>%s</modelName>
  <UDN>%s</UDN>
  %s
 </device>
</root>
""" % (escape(args.type), escape(args.friendly), escape(args.manufacturer), escape(args.description),
       escape(args.model), escape(args.udn), presentation))

ctx = GUPnP.Context.new_for_address(Gio.InetAddress.new_from_string(args.address), 0,
                                    GSSDP.UDAVersion.VERSION_1_0)
dev = GUPnP.RootDevice.new(ctx, "desc.xml", folder)
# GSSDP opens with a byebye for each resource and spaces its messages 120 ms apart. A search
# started before that byebye left would see the camera found, gone and found again, so the
# messages go out back to back and the ready file waits for the last of them (below).
dev.get_ssdp_resource_group().set_message_delay(0)
dev.set_available(not args.start_unavailable)
loop = GLib.MainLoop()


def on_stdin(channel, cond):
    if cond & (GLib.IO_HUP | GLib.IO_ERR):
        loop.quit()
        return False
    line = channel.readline().strip()
    if line == "avail 0":
        dev.set_available(False)
    elif line == "avail 1":
        dev.set_available(True)
    elif line in ("quit", ""):
        loop.quit()
        return False
    print("ok " + line, flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)


def announced():
    # The queue sends one message per pass of the loop at the default priority; an idle
    # source of low priority runs only once it is empty.
    with open(args.ready_file, "w") as f:
        f.write("%s:%d\n" % (args.address, ctx.get_port()))
    return False


if args.ready_file:
    GLib.idle_add(announced, priority=GLib.PRIORITY_LOW)
loop.run()
