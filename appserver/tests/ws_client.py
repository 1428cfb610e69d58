"""WebSocket client of the app server tests: ws_client.py MODE PORT.
echo: greeting, text and binary echoes, a ping answered. limit: 100 connections get
their greeting, the 101st is refused, after one closes a new one is accepted."""
import asyncio
import sys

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


mode, port = sys.argv[1], sys.argv[2]
url = f"ws://127.0.0.1:{port}/ws"
asyncio.run(echo(url) if mode == "echo" else limit(url))
