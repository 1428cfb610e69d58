#!/usr/bin/python3
"""A network video transmitter that speaks WS-Discovery (SOAP over UDP, port 3702), for the
camera discovery's tests. Written from the WS-Discovery 2005/04 messages, independent of the
client.

  wsd_camera.py --address 10.98.1.2 --endpoint urn:uuid:cam-1 \
      [--types "dn:NetworkVideoTransmitter tds:Device"] [--scopes "onvif://www.onvif.org/name/Gate"] \
      [--xaddrs http://10.98.1.2:9090/onvif/device_service] [--repeat N] [--silent] [--hello] \
      [--flood-answers] [--ready-file F] [--stay]

It joins 239.255.255.250 on the interface of --address and answers every Probe whose Types
it has (or that names none) with a ProbeMatches from --address, sent --repeat times with one
MessageID, and every Resolve of its endpoint with a ResolveMatches. --silent answers nothing;
--hello announces itself at start; --flood-answers answers a probe without end (new
MessageIDs), to keep the prober busy.

Commands on standard input, one per line: "hello", "bye", "flood SECONDS" (announcements to
the group as fast as it can, for the listener), "flood-devices SECONDS RATE" (announcements
of a new device each, RATE a second), "quit". Each is acknowledged with "ok ...".
"""
import argparse
import os
import re
import select
import socket
import struct
import sys
import threading
import time
import uuid
from xml.sax.saxutils import escape

GROUP, PORT = "239.255.255.250", 3702
NS = {
    "s": "http://www.w3.org/2003/05/soap-envelope",
    "a": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "d": "http://schemas.xmlsoap.org/ws/2005/04/discovery",
    "dn": "http://www.onvif.org/ver10/network/wsdl",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
}
DISCOVERY_TO = "urn:schemas-xmlsoap-org:ws:2005:04:discovery"
ANONYMOUS = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"

p = argparse.ArgumentParser()
p.add_argument("--address", required=True)
p.add_argument("--endpoint", required=True)
p.add_argument("--types", default="dn:NetworkVideoTransmitter")
p.add_argument("--ns", action="append", default=[], help="prefix=uri, an extra namespace declaration")
p.add_argument("--scopes", default="onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Camera")
p.add_argument("--xaddrs", default="")
p.add_argument("--repeat", type=int, default=1)
p.add_argument("--silent", action="store_true")
p.add_argument("--hello", action="store_true")
p.add_argument("--flood-answers", action="store_true")
p.add_argument("--ready-file", default="")
p.add_argument("--stay", action="store_true", help="keep running at the end of the input (until SIGTERM)")
args = p.parse_args()
for extra in args.ns:
    prefix, _, uri = extra.partition("=")
    NS[prefix] = uri
xaddrs = args.xaddrs or "http://%s/onvif/device_service" % args.address
metadata_version = 1
stopping = threading.Event()


def envelope(action, body, relates_to=None, message_id=None):
    decl = " ".join('xmlns:%s="%s"' % (k, escape(v)) for k, v in NS.items())
    relates = "<a:RelatesTo>%s</a:RelatesTo>" % escape(relates_to) if relates_to else ""
    to = ANONYMOUS if relates_to else DISCOVERY_TO
    return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope %s><s:Header>'
            "<a:MessageID>%s</a:MessageID>%s<a:To>%s</a:To><a:Action>%s/%s</a:Action>"
            '<d:AppSequence InstanceId="1" MessageNumber="1"/></s:Header><s:Body>%s</s:Body></s:Envelope>'
            % (decl, message_id or "uuid:%s" % uuid.uuid4(), relates, to, NS["d"], action, body)).encode()


def device_part():
    return ("<a:EndpointReference><a:Address>%s</a:Address></a:EndpointReference><d:Types>%s</d:Types>"
            "<d:Scopes>%s</d:Scopes><d:XAddrs>%s</d:XAddrs><d:MetadataVersion>%d</d:MetadataVersion>"
            % (escape(args.endpoint), escape(args.types), escape(args.scopes), escape(xaddrs), metadata_version))


# The group socket: hears probes on the interface of --address, beside any other program on 3702.
group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
group.setsockopt(socket.IPPROTO_IP, 49, 0)  # IP_MULTICAST_ALL off: only the group joined here
group.bind(("", PORT))
group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton(args.address))
# What it sends leaves from --address.
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
out.bind((args.address, 0))
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
out_lock = threading.Lock()


def send(data, to, copies=1):
    with out_lock:
        for _ in range(copies):
            try:
                out.sendto(data, to)
            except OSError:
                pass


def announce(action):
    body = "<d:%s>%s</d:%s>" % (action, device_part() if action == "Hello" else
                                "<a:EndpointReference><a:Address>%s</a:Address></a:EndpointReference>"
                                % escape(args.endpoint), action)
    send(envelope(action, body), (GROUP, PORT), args.repeat)


def wants_us(xml):
    """Whether a Probe asks for a type we have (by local name) or for none."""
    m = re.search(rb"<(?:\w+:)?Types[^>]*>([^<]*)</", xml)
    if not m or not m.group(1).strip():
        return True
    ours = {t.split(":")[-1] for t in args.types.split()}
    return any(t.split(b":")[-1].decode() in ours for t in m.group(1).split())


def answer(xml, sender):
    m = re.search(rb"<(?:\w+:)?MessageID[^>]*>([^<]*)</", xml)
    if not m:
        return
    relates = m.group(1).decode().strip()
    if args.flood_answers:
        threading.Thread(target=flood_answers, args=(relates, sender), daemon=True).start()
        return
    body = "<d:ProbeMatches><d:ProbeMatch>%s</d:ProbeMatch></d:ProbeMatches>" % device_part()
    send(envelope("ProbeMatches", body, relates_to=relates), sender, args.repeat)


def resolves_us(xml):
    """Whether a Resolve names our endpoint (the Address in its body, not the ReplyTo's)."""
    body = re.search(rb"<(?:\w+:)?Resolve[\s/>]", xml)
    m = body and re.search(rb"<(?:\w+:)?Address[^>]*>([^<]*)</", xml[body.start():])
    return bool(m) and m.group(1).decode(errors="replace").strip() == escape(args.endpoint)


def answer_resolve(xml, sender):
    m = re.search(rb"<(?:\w+:)?MessageID[^>]*>([^<]*)</", xml)
    if not m:
        return
    body = "<d:ResolveMatches><d:ResolveMatch>%s</d:ResolveMatch></d:ResolveMatches>" % device_part()
    send(envelope("ResolveMatches", body, relates_to=m.group(1).decode().strip()), sender, args.repeat)


def flood_answers(relates, sender):
    body = "<d:ProbeMatches><d:ProbeMatch>%s</d:ProbeMatch></d:ProbeMatches>" % device_part()
    while not stopping.is_set():
        send(envelope("ProbeMatches", body, relates_to=relates), sender)


def flood(seconds):
    until = time.monotonic() + seconds
    body = "<d:Hello>%s</d:Hello>" % device_part()
    while time.monotonic() < until and not stopping.is_set():
        send(envelope("Hello", body), (GROUP, PORT))


def flood_devices(seconds, rate):
    """Hellos of made-up devices (endpoint urn:uuid:fake-N), paced to `rate` a second."""
    start = time.monotonic()
    n = 0
    while time.monotonic() < start + seconds and not stopping.is_set():
        endpoint = "urn:uuid:fake-%d" % n
        body = ("<d:Hello><a:EndpointReference><a:Address>%s</a:Address></a:EndpointReference>"
                "<d:Types>%s</d:Types><d:Scopes>%s</d:Scopes><d:XAddrs>%s</d:XAddrs>"
                "<d:MetadataVersion>1</d:MetadataVersion></d:Hello>"
                % (endpoint, escape(args.types), escape(args.scopes), escape(xaddrs)))
        send(envelope("Hello", body), (GROUP, PORT))
        n += 1
        ahead = start + n / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)


def serve():
    while not stopping.is_set():
        ready, _, _ = select.select([group], [], [], 0.2)
        if not ready:
            continue
        data, sender = group.recvfrom(65536)
        if re.search(rb"<(?:\w+:)?Probe[\s/>]", data) and not args.silent and wants_us(data):
            answer(data, sender)
        elif re.search(rb"<(?:\w+:)?Resolve[\s/>]", data) and not args.silent and resolves_us(data):
            answer_resolve(data, sender)


threading.Thread(target=serve, daemon=True).start()
if args.hello:
    announce("Hello")
if args.ready_file:
    with open(args.ready_file + ".tmp", "w") as f:
        f.write("%s\n" % args.address)
    os.rename(args.ready_file + ".tmp", args.ready_file)

for line in sys.stdin:
    line = line.strip()
    if line == "hello":
        announce("Hello")
    elif line == "bye":
        announce("Bye")
    elif line.startswith("flood-devices "):
        _, seconds, rate = line.split()
        threading.Thread(target=flood_devices, args=(float(seconds), float(rate)), daemon=True).start()
    elif line.startswith("flood "):
        threading.Thread(target=flood, args=(float(line.split()[1]),), daemon=True).start()
    elif line in ("quit", ""):
        break
    print("ok " + line, flush=True)
else:
    if args.stay:
        stopping.wait()
stopping.set()
