"""load_client.py PORT CLIENTS PER_CLIENT: each client sends PER_CLIENT pushes of
/event.cgi on one kept-alive connection (channel = client number + 1, MD alternating
on and off). A request that meets a connection the server closed while it was idle is
sent again on a new one, as any HTTP client does. Prints
"answered=N connections=M": the 200 answers and the TCP connections opened."""
import http.client
import sys
import threading

port, clients, per_client = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
answered = [0] * clients
connections = [0] * clients


class CountingConnection(http.client.HTTPConnection):
    def __init__(self, n):
        super().__init__("127.0.0.1", port, timeout=60)
        self.n = n

    def connect(self):
        connections[self.n] += 1
        super().connect()


def run(n):
    conn = CountingConnection(n)
    for i in range(per_client):
        path = f"/event.cgi?Channel={n + 1}&MD={i % 2}"
        for attempt in range(2):
            try:
                conn.request("GET", path)
                r = conn.getresponse()
                r.read()
                break
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                conn.close()
                if attempt == 1:
                    raise
        if r.status == 200:
            answered[n] += 1
    conn.close()


threads = [threading.Thread(target=run, args=(n,)) for n in range(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(f"answered={sum(answered)} connections={sum(connections)}")
