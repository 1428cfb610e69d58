#!/usr/bin/env python3
"""An update server for tests: serves the files of a folder over HTTP on a free loopback port.

GET /NAME        the file, whole, as an attachment named NAME
GET /short/NAME  announces the whole length, sends half and closes (a dropped connection)
GET /long/NAME   the file and as much again (a server sending more than it offered)
GET /slow/NAME   the file in twenty pieces, a tenth of a second apart
GET /plain/NAME  the file without the attachment headers (not a package)
GET /moved/NAME?to=URL  a redirect (302) to URL, or to /NAME on this server without "to"
GET /trelo/download.php?p=ID   the file ID, in the mode the file "download-mode" names (default whole)
POST /trelo/lastfwlist.php     appends the form to "posted" and answers the file "version-reply"
                               ("0" when there is none); a reply "status 401" or "status 500"
                               answers with that status instead
Prints "port N" once it listens."""
import http.server
import os
import sys
import time
import urllib.parse

root = sys.argv[1]


def read(name, default=None):
    path = os.path.join(root, name)
    return open(path, "rb").read() if os.path.isfile(path) else default


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = self.rfile.read(length)
        with open(os.path.join(root, "posted"), "ab") as f:
            f.write(form + b"\n")
        reply = read("version-reply", b"0")
        if reply.startswith(b"status "):
            self.send_response(int(reply[7:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path.startswith("/moved/"):
            name = url.path[len("/moved/"):]
            to = urllib.parse.parse_qs(url.query).get("to", ["/" + name])[0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "5")
            self.end_headers()
            self.wfile.write(b"moved")
            return
        if url.path == "/trelo/download.php":
            name = urllib.parse.parse_qs(url.query).get("p", [""])[0]
            mode = (read("download-mode", b"whole")).decode().strip()
        else:
            parts = url.path.strip("/").split("/")
            mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("whole", parts[0])
        path = os.path.join(root, os.path.basename(name))
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        data = open(path, "rb").read()
        body = data + data if mode == "long" else data
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "plain":
            self.send_header("Content-Description", "File Transfer")
            self.send_header("Content-Disposition", "attachment; filename=" + read("served-name", name.encode()).decode())
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if mode == "short":
            self.wfile.write(body[: len(body) // 2])
        elif mode == "slow":
            piece = max(1, len(body) // 20)
            for i in range(0, len(body), piece):
                self.wfile.write(body[i:i + piece])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("port", server.server_address[1], flush=True)
server.serve_forever()
