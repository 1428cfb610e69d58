#!/bin/bash
# Runs inside a fresh network namespace (unshare -n): two simulated cameras on 10.99.0.2:9090 and
# 10.99.0.3:9090 answer a login made with openssl and curl, and the first pushes an event to 10.99.0.1.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
dir=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

ip link set lo up
if ! ip link add tcam0 type dummy 2>/dev/null; then
    ip link add tcam0 type veth peer name tcam1
    ip link set tcam1 up
fi
ip addr add 10.99.0.1/24 dev tcam0
ip addr add 10.99.0.2/24 dev tcam0
ip addr add 10.99.0.3/24 dev tcam0
ip link set tcam0 up

for a in 2 3; do
    /usr/bin/python3 -B "$here/camsim.py" --die-with-parent --host 10.99.0.$a --json-port 9090 --cgi-port 0 \
        --knob firmware_version=cam$a --log "$dir/log$a" --ready-file "$dir/ready$a" > "$dir/out$a" 2>&1 &
    pids+=($!)
done
/usr/bin/python3 -B - "$dir/events" <<'PY' &
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as f:
            f.write("%s %s\n" % (self.client_address[0], self.path))
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *a): pass
http.server.HTTPServer(("10.99.0.1", 8888), H).serve_forever()
PY
pids+=($!)

for a in 2 3; do
    for _ in $(seq 300); do [ -s "$dir/ready$a" ] && break; sleep 0.1; done
    [ -s "$dir/ready$a" ] || { echo "camera $a did not start"; cat "$dir/out$a"; exit 1; }
done

read -r key iv < <("$here/ossl.sh" keyiv)
printf '%s' '{"AdminUsername":"admin","AdminPassword":"admin"}' | "$here/ossl.sh" enc "$key" "$iv" > "$dir/login"
for a in 2 3; do
    curl -s --max-time 20 -H 'Content-Type: json' --data-binary @"$dir/login" -o "$dir/r1" \
        http://10.99.0.$a:9090/json/Login \
        --next -s --max-time 20 -o "$dir/r2" http://10.99.0.$a:9090/json/GetVideoStreamsCapability
    login=$("$here/ossl.sh" dec "$key" "$iv" < "$dir/r1")
    caps=$("$here/ossl.sh" dec "$key" "$iv" < "$dir/r2")
    echo "camera $a: $login"
    [ "$(jq -r .FirmwareVersion <<<"$login")" = cam$a ] || { echo "wrong camera answered"; exit 1; }
    [ "$(jq -r '.StreamInfos.StreamInfo[0].URL' <<<"$caps")" = "rtsp://10.99.0.$a:554/stream1" ] ||
        { echo "stream URL does not name the camera: $caps"; exit 1; }
done

body='{"Enable":1, "Channel":2, "IP":"10.99.0.1", "Port":8888, "MD":1, "AD":0, "TD":0, "DI":0}'
printf '%s' "$body" | "$here/ossl.sh" enc "$key" "$iv" > "$dir/set"
curl -s --max-time 20 -H 'Content-Type: json' --data-binary @"$dir/login" -o /dev/null \
    http://10.99.0.2:9090/json/Login \
    --next -s --max-time 20 -H 'Content-Type: json' --data-binary @"$dir/set" -o "$dir/r3" \
    http://10.99.0.2:9090/json/SetTreloEventDetectors
"$here/ossl.sh" dec "$key" "$iv" < "$dir/r3" | grep -q '"OK"'
curl -s --max-time 20 -X POST --data-binary '{}' http://10.99.0.2:9090/__sim/push > /dev/null
grep -qx '10.99.0.2 /event.cgi?Channel=2&MD=1' "$dir/events" || { echo "no event: $(cat "$dir/events")"; exit 1; }
echo "two cameras answered on 9090 and the event came from 10.99.0.2"
