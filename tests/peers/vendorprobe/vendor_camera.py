#!/usr/bin/python3
"""A camera of the maker's own probe (UDP port 10000), for the camera discovery's tests.
Written from the probe's datagrams, independent of the client.

  vendor_camera.py --address 10.98.1.2 [--name Gate] [--port 8080] [--script FILE] [--to broadcast|unicast]
      [--ready-file F] [--stay]

A request is "QV", 0, a 16-bit little-endian sequence number. The camera answers each request
it hears on its network with reply datagrams: "QV", 1, the request's sequence number, a 16-bit
little-endian fragment number, the UTF-8 text, 0, and the 8-bit sum of the text bytes.

Without --script it answers one fragment describing itself. A script (JSON) lists the
datagrams to send instead, in order, each an object:
  {"text": "...", "fragment": 0, "checksum_delta": 0, "copies": 1, "sequence_delta": 0,
   "magic": "QV", "type": 1, "terminator": true, "to": "broadcast" | "unicast", "raw_hex": "..."}
(every key optional; "raw_hex" sends those bytes as they are). Answers go to the network's
broadcast address, port 10000, unless --to unicast (the sender's address and port).

It ends at the end of its input (with --stay, at SIGTERM).
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading

p = argparse.ArgumentParser()
p.add_argument("--address", required=True)
p.add_argument("--prefix", type=int, default=24)
p.add_argument("--name", default="Camera")
p.add_argument("--model", default="CV-2100")
p.add_argument("--port", type=int, default=80)
p.add_argument("--script", default="")
p.add_argument("--to", default="broadcast", choices=["broadcast", "unicast"])
p.add_argument("--ready-file", default="")
p.add_argument("--stay", action="store_true")
args = p.parse_args()

PORT = 10000
own = struct.unpack("!I", socket.inet_aton(args.address))[0]
mask = (0xFFFFFFFF << (32 - args.prefix)) & 0xFFFFFFFF
broadcast = socket.inet_ntoa(struct.pack("!I", (own & mask) | (~mask & 0xFFFFFFFF)))

if args.script:
    with open(args.script) as f:
        script = json.load(f)
else:
    script = [{"text": 'ver=1, name="%s", fwver="1.2.3", hwver="A", ipaddr="%s", macaddr="00:11:22:33:44:55", '
                       'url="http://%s/", model="%s", httpport=%d'
                       % (args.name, args.address, args.address, args.model, args.port)}]

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("", PORT))  # a broadcast request reaches only a socket bound to every address
# Answers leave from the camera's own address (beside other addresses of its machine).
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
out.bind((args.address, 0))


def datagram(item, sequence):
    if "raw_hex" in item:
        return bytes.fromhex(item["raw_hex"])
    text = item.get("text", "").encode("utf-8")
    out = item.get("magic", "QV").encode() + bytes([item.get("type", 1)])
    out += struct.pack("<HH", (sequence + item.get("sequence_delta", 0)) & 0xFFFF, item.get("fragment", 0))
    out += text
    if item.get("terminator", True):
        out += b"\0" + bytes([(sum(text) + item.get("checksum_delta", 0)) & 0xFF])
    return out


def serve():
    while True:
        data, sender = s.recvfrom(65536)
        if len(data) != 5 or data[:3] != b"QV\0" or sender[0] == args.address:
            continue
        # Only requests from our own network: another network's prober is not ours to answer.
        if struct.unpack("!I", socket.inet_aton(sender[0]))[0] & mask != own & mask:
            continue
        sequence = struct.unpack("<H", data[3:5])[0]
        for item in script:
            to = (broadcast, PORT) if item.get("to", args.to) == "broadcast" else sender
            for _ in range(item.get("copies", 1)):
                out.sendto(datagram(item, sequence), to)


threading.Thread(target=serve, daemon=True).start()
if args.ready_file:
    with open(args.ready_file + ".tmp", "w") as f:
        f.write("%s\n" % args.address)
    os.rename(args.ready_file + ".tmp", args.ready_file)
for line in sys.stdin:
    if line.strip() in ("quit", ""):
        break
else:
    if args.stay:
        threading.Event().wait()
