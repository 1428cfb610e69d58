"""WebSocket client of the app server tests: ws_client.py MODE PORT.
echo: greeting, text and binary echoes, a ping answered. limit: 100 connections get
their greeting, the 101st is refused, after one closes a new one is accepted.
huge: five connections at once each announce a 100 MB frame and send it; prints
"huge closed=N codes=C sent=S" (connections the server closed, the close codes it
sent, the megabytes it took before that). many: 40 connections at once each send a
frame of 1 MB less a little and get it back whole; prints "many ok"."""
import asyncio
import base64
import os
import socket
import struct
import sys
import threading

import websockets


async def echo(url):
    async with websockets.connect(url) as ws:
        greeting = await asyncio.wait_for(ws.recv(), 30)
        assert greeting == "Hello from the websocket ready handler", greeting
        await ws.send("hi there")
        assert await asyncio.wait_for(ws.recv(), 30) == "text:hi there"
        await ws.send(b"\x00\x01bin")
        got = await asyncio.wait_for(ws.recv(), 30)
        assert got == b"binary:\x00\x01bin", got
        pong = await ws.ping()
        await asyncio.wait_for(pong, 30)
        await ws.send("after ping")
        assert await asyncio.wait_for(ws.recv(), 30) == "text:after ping"
    print("echo ok")


async def limit(url):
    conns = []
    for _ in range(100):
        ws = await websockets.connect(url, open_timeout=60)
        assert await asyncio.wait_for(ws.recv(), 60) == "Hello from the websocket ready handler"
        conns.append(ws)
    try:
        ws = await websockets.connect(url, open_timeout=60)
        await ws.close()
        raise AssertionError("the 101st connection was accepted")
    except (websockets.exceptions.InvalidStatusCode, websockets.exceptions.InvalidHandshake,
            websockets.exceptions.ConnectionClosed, ConnectionError, EOFError):
        pass
    await conns.pop().close()
    await asyncio.sleep(0.5)
    ws = await websockets.connect(url, open_timeout=60)
    assert await asyncio.wait_for(ws.recv(), 60) == "Hello from the websocket ready handler"
    conns.append(ws)
    for c in conns:
        await c.close()
    print("limit ok")


def raw_open(port):
    """A connection after the opening handshake, with what came after the answer's head."""
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    got = b""
    while b"\r\n\r\n" not in got:
        more = s.recv(4096)
        assert more, "no opening answer"
        got += more
    head, rest = got.split(b"\r\n\r\n", 1)
    assert head.startswith(b"HTTP/1.1 101"), head
    return s, rest


def read_frames(s, rest, want):
    """Reads until `want` frames are in (or the connection ends): [(opcode, payload)]."""
    frames, buf = [], rest
    while len(frames) < want:
        while len(buf) >= 2:
            n = buf[1] & 0x7F
            at = 2
            if n == 126:
                if len(buf) < 4:
                    break
                n, at = struct.unpack(">H", buf[2:4])[0], 4
            elif n == 127:
                if len(buf) < 10:
                    break
                n, at = struct.unpack(">Q", buf[2:10])[0], 10
            if len(buf) < at + n:
                break
            frames.append((buf[0] & 0x0F, buf[at:at + n]))
            buf = buf[at + n:]
        if len(frames) >= want:
            break
        try:
            more = s.recv(1 << 20)
        except OSError:
            break
        if not more:
            break
        buf += more
    return frames


def masked(opcode, payload, length=None):
    n = len(payload) if length is None else length
    head = bytes([0x80 | opcode])
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    mask = os.urandom(4)
    if not payload:
        return head + mask
    keys = (mask * (len(payload) // 4 + 1))[:len(payload)]
    body = (int.from_bytes(payload, "big") ^ int.from_bytes(keys, "big")).to_bytes(len(payload), "big")
    return head + mask + body


def huge(port):
    results = []

    def one():
        s, rest = raw_open(port)
        read_frames(s, rest, 1)  # the greeting
        heard = []
        # The answer is read while sending: a server that refused the frame may reset the
        # connection under a sender, and a reset would drop what was not read yet.
        reader = threading.Thread(target=lambda: heard.extend(read_frames(s, b"", 1)))
        reader.start()
        s.sendall(masked(2, b"", length=100 << 20))  # header and mask of 100 MB
        chunk, sent = b"\0" * (1 << 20), 0
        try:
            for _ in range(100):
                s.sendall(chunk)
                sent += 1
        except OSError:
            pass
        reader.join(60)
        code = struct.unpack(">H", heard[0][1][:2])[0] if heard and heard[0][0] == 8 else 0
        results.append((code, sent))
        s.close()

    threads = [threading.Thread(target=one) for _ in range(5)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    closed = sum(1 for c, _ in results if c)
    codes = ",".join(sorted({str(c) for c, _ in results}))
    print(f"huge closed={closed} codes={codes} sent={max(s for _, s in results)}")


def many(port):
    size, failures = (1 << 20) - 4096, []

    def one(n):
        try:
            s, rest = raw_open(port)
            frames = read_frames(s, rest, 1)
            payload = bytes([n]) * size
            s.sendall(masked(2, payload))
            frames = read_frames(s, b"", 1)
            if not frames or frames[0][1] != b"binary:" + payload:
                failures.append(n)
            s.sendall(masked(8, struct.pack(">H", 1000)))
            s.close()
        except Exception as e:  # noqa: BLE001 - any failure is the test's answer
            failures.append((n, repr(e)))

    threads = [threading.Thread(target=one, args=(n,)) for n in range(40)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("many ok" if not failures else f"many failed {failures[:5]}")


mode, port = sys.argv[1], sys.argv[2]
url = f"ws://127.0.0.1:{port}/ws"
if mode == "huge":
    huge(port)
elif mode == "many":
    many(port)
else:
    asyncio.run(echo(url) if mode == "echo" else limit(url))
