#!/usr/bin/python3
"""Many WS-Discovery senders in one process, for the camera discovery's flood tests: Hellos of
made-up network video transmitters from many addresses, and hosts that answer every Probe
with a flood of ProbeMatches of made-up devices. None of them answers a Resolve: the devices
do not exist. Written from the WS-Discovery 2005/04 messages, independent of the client.

  wsd_flood.py --hello-from 10.98.1.10 10.98.1.11 ... [--match-from 10.98.1.200 ...] \
      [--matches 500] [--ready-file F]

Every address must be one of this namespace's. A Hello sender's devices are
urn:uuid:hello-<address>-<n>, a match sender's urn:uuid:match-<address>-<n>, each with its
transport address on its own sender.

Commands on standard input, one per line, each acknowledged with "ok ...":
  "hellos TOTAL SECONDS"  TOTAL Hellos spread evenly over the Hello senders (round robin), paced
                          over SECONDS (0: as fast as it can), on a thread of their own;
  "sent"                  answers "ok sent H M": Hellos and ProbeMatches sent so far;
  "quit".
"""
import argparse
import os
import select
import socket
import sys
import threading
import time
import re
import uuid

GROUP, PORT = "239.255.255.250", 3702
NS = ('xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
      'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
      'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
      'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"')
D = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
ANONYMOUS = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"

p = argparse.ArgumentParser()
p.add_argument("--hello-from", nargs="*", default=[])
p.add_argument("--match-from", nargs="*", default=[])
p.add_argument("--matches", type=int, default=500, help="ProbeMatches each match sender answers a Probe with")
p.add_argument("--ready-file", default="")
args = p.parse_args()

stopping = threading.Event()
counts = {"hellos": 0, "matches": 0}
counts_lock = threading.Lock()


def envelope(action, body, relates_to=None):
    relates = "<a:RelatesTo>%s</a:RelatesTo>" % relates_to if relates_to else ""
    to = ANONYMOUS if relates_to else "urn:schemas-xmlsoap-org:ws:2005:04:discovery"
    return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope %s><s:Header><a:MessageID>uuid:%s</a:MessageID>%s'
            "<a:To>%s</a:To><a:Action>%s/%s</a:Action></s:Header><s:Body>%s</s:Body></s:Envelope>"
            % (NS, uuid.uuid4(), relates, to, D, action, body)).encode()


def device(endpoint, address):
    return ("<a:EndpointReference><a:Address>%s</a:Address></a:EndpointReference>"
            "<d:Types>dn:NetworkVideoTransmitter</d:Types>"
            "<d:Scopes>onvif://www.onvif.org/name/%s</d:Scopes>"
            "<d:XAddrs>http://%s/onvif/device_service</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>"
            % (endpoint, endpoint.split(":")[-1], address))


def sender_socket(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    return s


hello_sockets = [(a, sender_socket(a)) for a in args.hello_from]
match_sockets = [(a, sender_socket(a)) for a in args.match_from]


def hellos(total, seconds):
    start = time.monotonic()
    for n in range(total):
        if stopping.is_set() or not hello_sockets:
            return
        address, s = hello_sockets[n % len(hello_sockets)]
        endpoint = "urn:uuid:hello-%s-%d" % (address, n // len(hello_sockets))
        try:
            s.sendto(envelope("Hello", "<d:Hello>%s</d:Hello>" % device(endpoint, address)), (GROUP, PORT))
        except OSError:
            pass
        with counts_lock:
            counts["hellos"] += 1
        if seconds > 0:
            ahead = start + (n + 1) * seconds / total - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)


def answer(relates, prober):
    for i in range(args.matches):
        for address, s in match_sockets:
            if stopping.is_set():
                return
            endpoint = "urn:uuid:match-%s-%d" % (address, i)
            body = "<d:ProbeMatches><d:ProbeMatch>%s</d:ProbeMatch></d:ProbeMatches>" % device(endpoint, address)
            try:
                s.sendto(envelope("ProbeMatches", body, relates_to=relates), prober)
            except OSError:
                pass
            with counts_lock:
                counts["matches"] += 1


def serve(group):
    while not stopping.is_set():
        ready, _, _ = select.select([group], [], [], 0.2)
        if not ready:
            continue
        data, prober = group.recvfrom(65536)
        if not re.search(rb"<(?:\w+:)?Probe[\s/>]", data):
            continue
        m = re.search(rb"<(?:\w+:)?MessageID[^>]*>([^<]*)</", data)
        if m:
            threading.Thread(target=answer, args=(m.group(1).decode().strip(), prober), daemon=True).start()


if match_sockets:
    group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    group.setsockopt(socket.IPPROTO_IP, 49, 0)  # IP_MULTICAST_ALL off: only the group joined here
    group.bind(("", PORT))
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(GROUP) + socket.inet_aton(args.match_from[0]))
    threading.Thread(target=serve, args=(group,), daemon=True).start()

if args.ready_file:
    with open(args.ready_file + ".tmp", "w") as f:
        f.write("ready\n")
    os.rename(args.ready_file + ".tmp", args.ready_file)

for line in sys.stdin:
    line = line.strip()
    if line.startswith("hellos "):
        _, total, seconds = line.split()
        threading.Thread(target=hellos, args=(int(total), float(seconds)), daemon=True).start()
    elif line == "sent":
        with counts_lock:
            line = "sent %d %d" % (counts["hellos"], counts["matches"])
    elif line in ("quit", ""):
        break
    print("ok " + line, flush=True)
stopping.set()
