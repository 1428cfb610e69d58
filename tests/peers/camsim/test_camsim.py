#!/usr/bin/python3
"""Self-tests of the camera simulator, checked with openssl enc and curl where the wire format matters."""

import email
import email.policy
import hashlib
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import camsim  # noqa: E402

SIM = os.path.join(HERE, "camsim.py")
OSSL = os.path.join(HERE, "ossl.sh")
PY = "/usr/bin/python3"


def run(cmd, stdin=None, timeout=60, check=True):
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if check and p.returncode != 0:
        raise AssertionError("%r failed (%d): %s" % (cmd, p.returncode, p.stderr.decode(errors="replace")))
    return p


KEY, IV = run([OSSL, "keyiv"]).stdout.decode().split()


def ossl_enc(text):
    return run([OSSL, "enc", KEY, IV], stdin=text.encode()).stdout


def ossl_dec(b64):
    return run([OSSL, "dec", KEY, IV], stdin=b64).stdout.decode()


LOGIN = '{"AdminUsername":"admin","AdminPassword":"admin"}'


class Sim:
    """One simulator process on loopback with free ports, a log and a state file in a temporary folder."""

    def __init__(self, *extra):
        self.dir = tempfile.mkdtemp(prefix="camsim-test-")
        self.log_path = os.path.join(self.dir, "log.jsonl")
        self.state_path = os.path.join(self.dir, "state.json")
        self.proc = subprocess.Popen(
            [PY, "-B", SIM, "--die-with-parent", "--json-port", "0", "--cgi-port", "0", "--log", self.log_path,
             "--state-file", self.state_path] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        m = re.match(r"ready json=(-?\d+) cgi=(-?\d+) silent=(-?\d+)", line)
        if not m:
            self.stop()
            raise AssertionError("no ready line: %r %s" % (line, self.proc.stderr.read().decode()))
        self.json, self.cgi, self.silent = (int(x) for x in m.groups())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def url(self, path, port=None):
        return "http://127.0.0.1:%d%s" % (port or self.json, path)

    def control(self, path, payload=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.json, timeout=30)
        body = None if payload is None else json.dumps(payload)
        conn.request("POST" if body is not None or path != "/__sim/state" else "GET", path, body)
        resp = conn.getresponse()
        data = json.loads(resp.read())
        conn.close()
        return data

    def state(self):
        return self.control("/__sim/state")

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def requests(self, **match):
        return [e for e in self.log() if e["kind"] == "request" and all(e.get(k) == v for k, v in match.items())]

    def curl_session(self, steps, port=None, extra=()):
        """One curl process (so one kept-alive connection) doing each (path, body or None) in turn.
        Returns [(status, reply bytes)] and curl's count of new connections of the last step."""
        cmd = ["curl"]
        outs = []
        for i, (path, body) in enumerate(steps):
            if i:
                cmd.append("--next")
            out = os.path.join(self.dir, "out%d" % i)
            outs.append(out)
            cmd += ["-s", "--max-time", "20", "-o", out, "-w", "%{http_code} %{num_connects}\\n"] + list(extra)
            if body is not None:
                bodyfile = os.path.join(self.dir, "body%d" % i)
                with open(bodyfile, "wb") as f:
                    f.write(body)
                cmd += ["-H", "Content-Type: json", "--data-binary", "@" + bodyfile]
            cmd.append(self.url(path, port))
        p = run(cmd)
        lines = p.stdout.decode().split()
        results = []
        for i, out in enumerate(outs):
            with open(out, "rb") as f:
                results.append((int(lines[2 * i]), f.read()))
        return results, [int(x) for x in lines[1::2]]


class JsonClient:
    """A plain keep-alive client for the knob tests (the cipher itself is checked against openssl above)."""

    def __init__(self, sim, port=None, timeout=30):
        self.cipher = camsim.BodyCipher(camsim.DEFAULT_PASSPHRASE.encode(), bytes.fromhex(camsim.DEFAULT_SALT_HEX),
                                        5)
        self.conn = http.client.HTTPConnection("127.0.0.1", port or sim.json, timeout=timeout)

    def call(self, path, obj=None, text=None):
        body = None
        if obj is not None or text is not None:
            body = self.cipher.encode_text(text if text is not None else json.dumps(obj))
        self.conn.request("POST" if body else "GET", path, body, {"Content-Type": "json"})
        resp = self.conn.getresponse()
        return resp.status, resp.read()

    def plain(self, data):
        return self.cipher.decode_body(data)[0]

    def doc(self, path, obj=None):
        status, data = self.call(path, obj)
        assert status == 200, status
        return json.loads(self.plain(data))

    def login(self):
        return self.doc("/json/Login", {"AdminUsername": "admin", "AdminPassword": "admin"})

    def close(self):
        self.conn.close()


class SimTestCase(unittest.TestCase):
    extra_args = ()

    def setUp(self):
        self.sim = Sim(*self.extra_args)
        self.addCleanup(self.sim.stop)

    def client(self, **kw):
        c = JsonClient(self.sim, **kw)
        self.addCleanup(c.close)
        return c


class CryptoTest(unittest.TestCase):
    def test_key_derivation_matches_openssl(self):
        # One round is what "openssl enc -P" derives; five rounds are iterated with "openssl dgst" by ossl.sh.
        salt = camsim.DEFAULT_SALT_HEX
        p = run(["openssl", "enc", "-aes-256-cbc", "-md", "sha1", "-S", salt, "-pass",
                 "pass:" + camsim.DEFAULT_PASSPHRASE, "-P"])
        fields = dict(re.findall(r"(\w+)\s*=\s*(\w+)", p.stdout.decode()))
        key1, iv1 = camsim.bytes_to_key(camsim.DEFAULT_PASSPHRASE.encode(), bytes.fromhex(salt), 1)
        self.assertEqual((key1.hex().upper(), iv1.hex().upper()), (fields["key"], fields["iv"]))
        self.assertEqual(run([OSSL, "keyiv", camsim.DEFAULT_PASSPHRASE, salt, "1"]).stdout.decode().split(),
                         [key1.hex(), iv1.hex()])
        key5, iv5 = camsim.bytes_to_key(camsim.DEFAULT_PASSPHRASE.encode(), bytes.fromhex(salt), 5)
        self.assertEqual([KEY, IV], [key5.hex(), iv5.hex()])

    def test_bodies_round_trip_with_openssl(self):
        cipher = camsim.BodyCipher(camsim.DEFAULT_PASSPHRASE.encode(), bytes.fromhex(camsim.DEFAULT_SALT_HEX), 5)
        for text in ("0123456789", LOGIN, '{"OSDString":"ü漢字"}', "x" * 5000):
            ours = cipher.encode_text(text)
            self.assertEqual(ours, ossl_enc(text))
            self.assertEqual(ossl_dec(ours), text)
            self.assertEqual(cipher.decode_body(ossl_enc(text)), (text, True))
        # Ten characters and their NUL fill one block: 16 cipher bytes, 24 Base64 characters.
        self.assertEqual(len(cipher.encode_text("0123456789")), 24)

    def test_refused_inputs(self):
        cipher = camsim.BodyCipher(camsim.DEFAULT_PASSPHRASE.encode(), bytes.fromhex(camsim.DEFAULT_SALT_HEX), 5)
        for raw, why in ((b"abcde", "bad base64"), (b"@@@@not*base64**", "bad base64"),
                         (b"QUJDREVGR0hJSktMTU5PUA==", "decrypt failed"), (b"", "decrypt failed")):
            with self.assertRaises(ValueError) as ctx:
                cipher.decode_body(raw)
            self.assertEqual(str(ctx.exception), why)


class JsonFamilyTest(SimTestCase):
    def login_then(self, *steps):
        return self.sim.curl_session([("/json/Login", ossl_enc(LOGIN))] + list(steps))

    def test_login_with_openssl_and_curl_then_get_on_same_connection(self):
        results, connects = self.login_then(("/json/GetCameraSettings", None))
        (s1, r1), (s2, r2) = results
        self.assertEqual((s1, s2), (200, 200))
        login = json.loads(ossl_dec(r1))
        self.assertEqual(login, {"LoginResult": "OK", "FirmwareVersion": "1.2.0", "APIVersion": "1.1.70"})
        self.assertEqual(json.loads(ossl_dec(r2))["CameraSettings"]["Brightness"], 50)
        self.assertEqual(connects, [1, 0])   # the GET reused the login's connection
        log = self.sim.requests()
        self.assertEqual([(e["method"], e["path"]) for e in log],
                         [("POST", "/json/Login"), ("GET", "/json/GetCameraSettings")])
        self.assertEqual(log[0]["conn"], log[1]["conn"])
        self.assertEqual(log[0]["body"], LOGIN)
        self.assertTrue(log[0]["body_nul"])
        self.assertEqual(log[0]["body_json"]["AdminUsername"], "admin")
        self.assertEqual(log[0]["headers"]["Content-Type"], "json")
        self.assertEqual(log[1]["reply"], ossl_dec(r2))

    def test_requests_need_a_login_on_their_own_connection(self):
        self.login_then()
        results, _ = self.sim.curl_session([("/json/GetCameraSettings", None)])
        self.assertEqual(results, [(401, b"")])
        bad = LOGIN.replace('"AdminPassword":"admin"', '"AdminPassword":"wrong"')
        results, _ = self.sim.curl_session([("/json/Login", ossl_enc(bad)), ("/json/GetOSDSettings", None)])
        self.assertEqual(results[0][0], 200)
        reply = ossl_dec(results[0][1])
        self.assertEqual(json.loads(reply), {"LoginResult": "ERROR"})
        self.assertNotIn("OK", reply)
        self.assertEqual(results[1], (401, b""))
        counters = self.sim.state()["counters"]
        self.assertEqual((counters["logins"], counters["failed_logins"], counters["unauthorized"]), (1, 1, 2))

    def test_bodies_that_do_not_decrypt_or_parse_are_refused(self):
        cases = [(b"this is not base64!", "bad base64"),
                 (b"QUJDREVGR0hJSktMTU5PUA==", "decrypt failed"),
                 (ossl_enc("not json at all"), "not JSON")]
        for body, why in cases:
            with self.subTest(why=why):
                results, _ = self.login_then(("/json/SetOSDSettings", body))
                self.assertEqual(results[1], (400, b""))
                self.assertEqual(self.sim.requests(path="/json/SetOSDSettings")[-1]["error"], why)
        results, _ = self.sim.curl_session([("/json/Login", b"garbage!")])
        self.assertEqual(results[0][0], 400)
        self.assertEqual(self.sim.state()["counters"]["refused_bodies"], 4)

    def test_every_document_answers_with_its_result_member(self):
        c = self.client()
        c.login()
        for name in sorted(camsim.default_docs()):
            doc = c.doc("/json/" + name)
            self.assertEqual(doc[name + "Result"], "OK", name)
        self.assertIn('"OK"', c.plain(c.call("/json/GetEventDetectorsCapability")[1]))
        self.assertEqual(c.call("/json/NoSuchThing")[0], 404)

    def test_a_get_carrying_the_login_content_length_without_a_body_is_answered(self):
        c = self.client()
        c.login()
        with socket.create_connection(("127.0.0.1", self.sim.json), timeout=10) as s:
            body = c.cipher.encode_text(LOGIN)
            s.sendall(b"POST /json/Login HTTP/1.1\r\nHost: x\r\nContent-Type: json\r\nContent-Length: %d\r\n\r\n%s"
                      % (len(body), body))
            s.sendall(b"GET /json/GetOSDSettings HTTP/1.1\r\nHost: x\r\nContent-Type: json\r\nContent-Length: %d\r\n"
                      b"\r\n" % len(body))
            f = s.makefile("rb")
            for _ in range(2):
                status = f.readline()
                self.assertIn(b" 200 ", status)
                length = 0
                while True:
                    line = f.readline()
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    if line in (b"\r\n", b""):
                        break
                last = f.read(length)
            self.assertEqual(json.loads(c.plain(last))["OSDSettings"]["OSDString"], "Camera")

    def test_sets_show_on_the_next_get(self):
        c = self.client()
        c.login()
        sets = [
            ("/json/SetCameraSettings",
             '{"CameraSettings":{"Brightness":70, "Contrast":40, "Saturation":"55", "Sharpness":30, "Flicker":1, '
             '"Mirror":3, "DayNight":2}}',
             "/json/GetCameraSettings", "CameraSettings",
             {"Brightness": 70, "Contrast": 40, "Saturation": 55, "Sharpness": 30, "Flicker": 1, "Mirror": 3,
              "DayNight": 2}),
            ("/json/SetPrivacyMaskSettings",
             '{"PrivacyMaskSettings":{"PrivacyMaskEnable":1,"MaskBlock":[{"Enable":1,"StartX":1,"StartY":2,'
             '"width":3,"height":4},{"Enable":0,"StartX":0,"StartY":0,"width":0,"height":0},{"Enable":0,"StartX":0,'
             '"StartY":0,"width":0,"height":0},{"Enable":1,"StartX":5,"StartY":6,"width":7,"height":8}]}}',
             "/json/GetPrivacyMaskSettings", "PrivacyMaskSettings",
             {"PrivacyMaskEnable": True, "MaskBlock": [
                 {"Enable": True, "StartX": 1, "StartY": 2, "width": 3, "height": 4},
                 {"Enable": False, "StartX": 0, "StartY": 0, "width": 0, "height": 0},
                 {"Enable": False, "StartX": 0, "StartY": 0, "width": 0, "height": 0},
                 {"Enable": True, "StartX": 5, "StartY": 6, "width": 7, "height": 8}]}),
            ("/json/SetSambaSettings",
             '{"SambaEnable": true, "Server": "10.0.0.9", "Path": "rec", "Username": "u","Password": "p", '
             '"FolderSize": 2048, "OverwriteEnable": false }',
             "/json/GetSambaSettings", None,
             {"SambaEnable": 1, "OverwriteEnable": 0, "FolderSize": 2048, "Server": "10.0.0.9", "Path": "rec",
              "Username": "u", "Password": "p"}),
            ("/json/SetVideoStreamSettingsByID",
             '{"StreamID": 2, "Enable": true, "Codec": "MJPEG", "Resolution": "320x180", "FPS": 5, '
             '"RateControl": "VBR", "CbrBitrate": "1 Mbps", "VbrQuality": "Detail", "GOP": 30}',
             "/json/GetVideoStreamSettings", "StreamSettings",
             None),
        ]
        for set_path, body, get_path, member, expected in sets:
            with self.subTest(set_path=set_path):
                name = set_path[len("/json/"):]
                self.assertEqual(json.loads(c.plain(c.call(set_path, text=body)[1])), {name + "Result": "OK"})
                got = c.doc(get_path)
                if member:
                    got = got[member]
                else:
                    got = {k: v for k, v in got.items() if not k.endswith("Result")}
                if expected is not None:
                    self.assertEqual(got, expected)
        stream2 = c.doc("/json/GetVideoStreamSettings")["StreamSettings"]["StreamSetting"][1]
        self.assertEqual((stream2["Codec"], stream2["FPS"], stream2["VbrQuality"]), ("MJPEG", 5, "Detail"))
        self.assertEqual([s["name"] for s in self.sim.state()["sets"]],
                         ["SetCameraSettings", "SetPrivacyMaskSettings", "SetSambaSettings",
                          "SetVideoStreamSettingsByID"])

    def test_sets_with_unknown_members_are_refused_and_change_nothing(self):
        c = self.client()
        c.login()
        reply = c.doc("/json/SetMotionDetectionSettings",
                      {"ShowHintEnable": 1, "MotionDetection": {"MotionBlock": [{"Enable": 1, "Width": 5}]}})
        self.assertEqual(reply["SetMotionDetectionSettingsResult"], "ERROR")
        self.assertIn("MotionDetection/MotionBlock[0]/Width", reply["Reason"])
        self.assertEqual(c.doc("/json/GetMotionDetectionSettings")["ShowHintEnable"], 0)
        self.assertFalse(self.sim.state()["sets"][0]["applied"])

    def test_profiles_fish_eye_time_and_testing_requests(self):
        c = self.client()
        c.login()
        self.assertEqual(c.doc("/json/SetProfileSettings", {
            "index": 3, "isActive": 1, "isEnable": 1, "name": "Night", "trigger": 4, "notification": 4,
            "actionType": 1, "storage": 2, "always": 0, "sHr": 22, "sMm": 0, "eHr": 6, "eMm": 30,
            "dayMask": "0x1111100"})["SetProfileSettingsResult"], "OK")
        self.assertEqual(c.doc("/json/SetProfileAction", {"index": 0, "action": 2})["SetProfileActionResult"], "OK")
        profiles = c.doc("/json/GetProfileList")["ProfileList"]["Profile"]
        self.assertEqual((profiles[3]["name"], profiles[3]["eMm"], profiles[3]["dayMask"]), ("Night", 30, "0x1111100"))
        self.assertEqual((profiles[0]["isActive"], profiles[0]["name"]), (0, ""))
        self.assertEqual(c.doc("/json/SetProfileAction", {"index": 99, "action": 1})["SetProfileActionResult"],
                         "ERROR")

        c.doc("/json/SetFishEyeDisplayMode", {"DisplayMode": 2})
        c.doc("/json/SetFishEyePanelSelect", {"Panel": 3})
        c.doc("/json/SetFishEyePanelSetting", {"FishEyePanelSettings": {
            "PanelId": 1, "Enable": True, "StartX": 11, "StartY": 12, "width": 13, "height": 14}})
        layout = c.doc("/json/GetFishEyeLayoutSettings")["FishEyeLayoutSettings"]
        self.assertEqual((layout["DisplayMode"], layout["CurrentSelect"], layout["Panel"][1]["StartX"],
                          layout["Panel"][1]["Enable"]), (2, 3, 11, 1))
        self.assertEqual(c.doc("/json/SetFishEyeDisplayMode", {"DisplayMode": 5})["SetFishEyeDisplayModeResult"],
                         "ERROR")

        c.doc("/json/SetSysTimeSetting", {"NtpUsedIndex": 1, "TimeZoneID": 4, "NtpServer": "ntp.example",
                                          "Year": 2030, "Month": 2, "Day": 3, "Hour": 4, "Minute": 5, "Second": 6,
                                          "DayLightSavingEn": 1})
        t = c.doc("/json/GetSysTimeSetting")
        self.assertEqual((t["Year"], t["Month"], t["Day"], t["Hour"], t["TimeZoneID"], t["NtpServer"]),
                         (2030, 2, 3, 4, 4, "ntp.example"))
        self.assertTrue(t["CurrentSysTime"].startswith("2030/02/03 04:0"))

        smb = {"SambaEnable": True, "Server": "s", "Path": "p", "Username": "u", "Password": "w",
               "FolderSize": 10, "OverwriteEnable": False}
        self.assertEqual(c.doc("/json/GetSambaTesting", smb),
                         {"GetSambaTestingResult": "OK", "FolderSizeResult": "OK"})
        self.sim.control("/__sim/knobs", {"testing_result": {"GetSMTPTesting": "ERROR"}})
        self.assertEqual(c.doc("/json/GetSMTPTesting", {"Server": "m"}), {"GetSMTPTestingResult": "ERROR"})
        self.assertEqual([t["name"] for t in self.sim.state()["tests"]], ["GetSambaTesting", "GetSMTPTesting"])
        self.assertEqual(c.doc("/json/CheckStorageMount", {"storage": 1}), {"CheckStorageMountResult": "OK"})
        self.sim.control("/__sim/knobs", {"storage_mount": {"1": "ERROR_NO_SD_CARD_FOUND"}})
        self.assertEqual(c.doc("/json/CheckStorageMount", {"storage": 1}),
                         {"CheckStorageMountResult": "ERROR_NO_SD_CARD_FOUND"})
        self.assertEqual(c.doc("/json/Reboot"), {"RebootResult": "OK"})
        self.assertEqual(self.sim.state()["counters"]["reboots"], 1)

    def test_state_file_and_docs_control(self):
        self.sim.control("/__sim/docs", {"GetOSDSettings": {"OSDSettings": {"OSDString": "Gate"}}})
        c = self.client()
        c.login()
        self.assertEqual(c.doc("/json/GetOSDSettings")["OSDSettings"], {"OSDEnable": 1, "OSDString": "Gate"})
        with open(self.sim.state_path, encoding="utf-8") as f:
            state = json.load(f)
        self.assertEqual(state["docs"]["GetOSDSettings"]["OSDSettings"]["OSDString"], "Gate")
        self.assertEqual(state["ports"], {"json": self.sim.json, "cgi": self.sim.cgi, "silent": -1})
        self.sim.control("/__sim/reset", {})
        self.assertEqual(self.sim.state()["docs"]["GetOSDSettings"]["OSDSettings"]["OSDString"], "Camera")


class KnobTest(SimTestCase):
    extra_args = ("--silent-port", "0", "--knob", "api_version=1.1.60", "--knob", "firmware_version=1.2",
                  "--knob", "push_timeout=2")

    def rules(self, *rules):
        self.sim.control("/__sim/knobs", {"rules": list(rules)})

    def test_reply_faults(self):
        c = self.client()
        c.login()
        self.rules({"path": "/json/GetOSDSettings", "status": 500, "times": 1},
                   {"path": "/json/GetCameraSettings", "bad_base64": True},
                   {"path": "/json/GetAdvancedSettings", "not_json": True},
                   {"path": "/json/GetOSDSettings", "plain": True, "times": 1},
                   {"path": "/json/Get3DNRSettings", "drop": ["Enable"]},
                   {"path": "/json/GetMotionDetectionSettings", "drop": ["MotionDetection/MotionBlock/1"],
                    "set": {"GetMotionDetectionSettingsResult": "ok"}},
                   {"path": "/json/GetProfileList", "pad": 100000},
                   {"path": "/json/GetNFSSettings", "reply": "raw text"})
        self.assertEqual(c.call("/json/GetOSDSettings"), (500, b""))
        self.assertEqual(c.call("/json/GetOSDSettings")[1].decode(),
                         json.dumps(camsim.default_docs()["GetOSDSettings"]))
        self.assertEqual(c.call("/json/GetOSDSettings")[0], 200)   # both rules used up: encrypted again
        self.assertEqual(c.call("/json/GetCameraSettings")[1], b"@@@@not*base64**")
        self.assertEqual(c.plain(c.call("/json/GetAdvancedSettings")[1]), "<html>not a JSON document</html>")
        self.assertEqual(c.doc("/json/Get3DNRSettings"), {"Get3DNRSettingsResult": "OK"})
        motion = c.doc("/json/GetMotionDetectionSettings")
        self.assertEqual(len(motion["MotionDetection"]["MotionBlock"]), 2)
        self.assertEqual(motion["GetMotionDetectionSettingsResult"], "ok")
        status, big = c.call("/json/GetProfileList")
        self.assertGreater(len(big), 100000)
        self.assertEqual(len(json.loads(c.plain(big))["Padding"]), 100000)
        self.assertEqual(c.call("/json/GetNFSSettings")[1], b"raw text")
        login = c.doc("/json/Login", {"AdminUsername": "admin", "AdminPassword": "admin"})
        self.assertEqual((login["APIVersion"], login["FirmwareVersion"]), ("1.1.60", "1.2"))
        self.assertEqual(self.sim.state()["knobs"]["push_timeout"], 2)
        self.assertEqual([e["rule"] for e in self.sim.requests(path="/json/GetOSDSettings")], [0, 3, None])

    def test_delay_close_cut_hang_and_silent_port(self):
        c = self.client()
        c.login()
        self.rules({"path": "/json/GetOSDSettings", "delay": 1.5},
                   {"path": "/json/GetCameraSettings", "close": True},
                   {"path": "/json/GetAdvancedSettings", "cut": 10},
                   {"path": "/json/GetNFSSettings", "hang": True})
        start = time.monotonic()
        c.doc("/json/GetOSDSettings")
        self.assertGreaterEqual(time.monotonic() - start, 1.4)
        with self.assertRaises((http.client.HTTPException, ConnectionError)):
            c.call("/json/GetCameraSettings")
        c2 = self.client()
        c2.login()
        with self.assertRaises(http.client.IncompleteRead):
            c2.call("/json/GetAdvancedSettings")
        c3 = self.client(timeout=1.5)
        c3.login()
        with self.assertRaises(socket.timeout):
            c3.call("/json/GetNFSSettings")
        p = run(["curl", "-s", "--max-time", "2", self.sim.url("/json/Login", self.sim.silent)], check=False)
        self.assertEqual(p.returncode, 28)   # operation timed out: accepted, never answered
        kinds = [(e["kind"], e.get("family")) for e in self.sim.log()]
        self.assertIn(("accept", "silent"), kinds)


    def test_hostile_bodies(self):
        # curl is the independent reader: what it counts is what went over the wire.
        self.rules({"path": "/json/A", "flood": 3000000}, {"path": "/json/B", "endless": True},
                   {"path": "/json/C", "trickle": 4, "reply": "0123456789"},
                   {"path": "/json/D", "endless": True, "trickle": 3})
        p = run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", self.sim.url("/json/A")])
        self.assertEqual(p.stdout.decode(), "200 3000000")
        p = run(["curl", "-s", "-o", "/dev/null", "-w", "%{size_download}", "--max-time", "1",
                 self.sim.url("/json/B")], check=False)
        self.assertEqual(p.returncode, 28)    # still coming when curl gave up
        self.assertGreater(int(p.stdout), 1000000)
        start = time.monotonic()
        p = run(["curl", "-s", self.sim.url("/json/C")])
        self.assertEqual(p.stdout, b"0123456789")
        self.assertGreaterEqual(time.monotonic() - start, 2.0)
        p = run(["curl", "-s", "--max-time", "2", "-o", "/dev/null", "-w", "%{size_download}",
                 self.sim.url("/json/D")], check=False)
        self.assertEqual(p.returncode, 28)
        self.assertLessEqual(int(p.stdout), 9)
        time.sleep(1.5)   # the log line is written once the simulator sees the client gone
        errors = {e["path"]: e["error"] for e in self.sim.requests() if e["path"] in ("/json/A", "/json/B")}
        self.assertEqual(errors["/json/A"], "hostile body sent whole (3000000 bytes)")
        self.assertTrue(errors["/json/B"].startswith("client gave up after "), errors["/json/B"])


class CgiFamilyTest(SimTestCase):
    def curl(self, path, *extra, user="admin:admin"):
        cmd = ["curl", "-s", "--max-time", "20", "-w", "\\n%{http_code}"] + (["-u", user] if user else []) + \
            list(extra) + [self.sim.url(path, self.sim.cgi)]
        out = run(cmd).stdout
        body, _, status = out.rpartition(b"\n")
        return int(status), body

    def test_login_page_profile_and_capabilities(self):
        import yaml
        status, page = self.curl("/ini.htm")
        self.assertEqual(status, 200)
        self.assertIn(b"regusrname=admin<br>", page)
        for user in ("admin:wrong", None):
            status, page = self.curl("/ini.htm", user=user)
            self.assertEqual(status, 401)
            self.assertIn(b"401", page)
        status, profile = self.curl("/commands/get-brief-profile.do")
        self.assertIn("model", yaml.safe_load(profile))
        status, caps = self.curl("/hxpi/capabilities.do?method=query")
        doc = yaml.safe_load(caps)
        self.assertEqual(sorted(doc["combo-free"]), ["stream1", "stream2"])
        self.assertEqual(doc["combo-free"]["stream1"]["codec"], {"H.264": "codec=1", "MJPEG": "codec=0"})
        self.assertIn("mjpegquality", doc["combo-free"]["stream2"])
        self.assertEqual(doc["2a-engine"][0]["type"], "appro2a")
        self.assertEqual(self.sim.requests(family="cgi")[0]["auth_user"], "admin")
        # A merge patch with null removes a member: a stream entry without "res", a third stream.
        self.sim.control("/__sim/cgi", {"capabilities": {"combo-free": {
            "stream1": {"res": None}, "stream3": {"codec": {"MJPEG": "codec=0"}}}}})
        doc = yaml.safe_load(self.curl("/hxpi/capabilities.do?method=query")[1])
        self.assertNotIn("res", doc["combo-free"]["stream1"])
        self.assertEqual(sorted(doc["combo-free"]), ["stream1", "stream2", "stream3"])
        self.assertEqual(self.curl("/hxpi/capabilities.do?method=other")[0], 400)

    def test_vb_sets_show_in_qvini(self):
        query = "/qvini.htm?ratecontrol1&bitrate1&streamname1&ratecontrol2&nosuchkey"
        status, page = self.curl(query)
        self.assertEqual(page, b"ratecontrol1=2<br>bitrate1=4000<br>streamname1=rtsp://127.0.0.1:554/stream1<br>"
                               b"ratecontrol2=1<br>")
        status, page = self.curl("/vb.htm?streamcodec1=0&videores1=1&framerate1=2&ratecontrol1=1&vbrquality1=3")
        self.assertEqual(page.count(b"OK "), 5)
        status, page = self.curl("/qvini.htm?ratecontrol1&vbrquality1&videores1")
        self.assertEqual(page, b"ratecontrol1=1<br>vbrquality1=3<br>videores1=1<br>")
        vb = self.sim.state()["cgi"]["vb_requests"]
        self.assertEqual(vb[0]["params"][0], ["streamcodec1", "0"])

    def test_firmware_and_config_upload_and_download(self):
        c = self.client()
        c.login()
        fw_url = c.doc("/json/GetFwUpgradeURL")["GetFwUpgradeUrl"]
        cfg_url = c.doc("/json/GetConfigUpgradeURL")["ConfigUpgradeURL"]
        c.login()
        dl_url = c.doc("/json/DownloadDeviceConfigFile")["ConfigFilePath"]
        self.assertEqual(fw_url, "http://127.0.0.1:%d/cgi-bin/upgrade.cgi" % self.sim.cgi)
        image = os.path.join(self.sim.dir, "fw.bin")
        with open(image, "wb") as f:
            f.write(os.urandom(300000))
        scan = re.compile(rb"^\s*\S+\s+\S+\s*document\.write\(\"([a-zA-Z !]*)\"")
        page = run(["curl", "-s", "-F", "page=tlupgrade2", "-F", "binary=@%s" % image, fw_url]).stdout
        self.assertEqual(scan.match(page).group(1), b"Upgrade Success!")
        page = run(["curl", "-s", "-F", "page=tlcon2", "-F", "binary=@%s;filename=cam.cfg" % image, fw_url]).stdout
        self.assertIn(b"Error", scan.match(page).group(1))
        page = run(["curl", "-s", "-F", "page=tlcon2", "-F", "binary=@%s;filename=cam.cfg" % image, cfg_url]).stdout
        self.assertNotIn(b"ERROR", scan.match(page).group(1))
        uploads = self.sim.state()["uploads"]
        with open(image, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual([(u["kind"], u["filename"], u["size"], u["sha256"], u["error"] is None) for u in uploads],
                         [("firmware", "fw.bin", 300000, digest, True), ("firmware", "cam.cfg", 300000, digest, False),
                          ("config", "cam.cfg", 300000, digest, True)])
        self.assertEqual(hashlib.sha256(run(["curl", "-s", dl_url]).stdout).hexdigest(), digest)
        self.sim.control("/__sim/knobs", {"upgrade_result": {"firmware": "error", "config": "ok"}})
        page = run(["curl", "-s", "-F", "page=tlupgrade2", "-F", "binary=@%s" % image, fw_url]).stdout
        self.assertEqual(scan.match(page).group(1), b"Upgrade Error!")


class UploadKeepTest(unittest.TestCase):
    def test_uploads_are_kept_as_mime_messages(self):
        keep = tempfile.mkdtemp(prefix="camsim-uploads-")
        self.addCleanup(shutil.rmtree, keep, True)
        sim = Sim("--upload-dir", keep)
        self.addCleanup(sim.stop)
        image = os.path.join(sim.dir, "fw image.bin")
        with open(image, "wb") as f:
            f.write(os.urandom(70000) + b"\r\n--\r\n")  # a boundary-like tail must stay part of the file
        url = "http://127.0.0.1:%d/cgi-bin/upgrade.cgi" % sim.cgi
        run(["curl", "-s", "-F", "page=tlupgrade2", "-F", "binary=@%s" % image, url])
        saved = sim.state()["uploads"][0]["saved"]
        with open(saved, "rb") as f:
            message = email.message_from_bytes(f.read(), policy=email.policy.default)
        parts = {p.get_param("name", header="content-disposition"): p for p in message.iter_parts()}
        self.assertEqual(parts["page"].get_content().strip(), "tlupgrade2")
        self.assertEqual(parts["binary"].get_filename(), "fw image.bin")
        with open(image, "rb") as f:
            self.assertEqual(parts["binary"].get_payload(decode=True), f.read())


class EventPushTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.received = []
        received = self.received

        class Listener(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                received.append((self.path, self.client_address[0]))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *a):
                pass

        self.listener = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Listener)
        threading.Thread(target=self.listener.serve_forever, daemon=True).start()
        self.addCleanup(self.listener.server_close)
        self.addCleanup(self.listener.shutdown)

    def test_push_goes_to_the_address_it_was_told(self):
        c = self.client()
        c.login()
        self.assertEqual(self.sim.control("/__sim/push", {})["error"], "no event target")
        body = '{"Enable":%d, "Channel":%d, "IP":"%s", "Port":%d, "MD":%d, "AD":%d, "TD":%d, "DI":%d}' % (
            1, 3, "127.0.0.1", self.listener.server_address[1], 1, 0, 1, 0)
        reply = c.plain(c.call("/json/SetTreloEventDetectors", text=body)[1])
        self.assertIn('"OK"', reply)
        record = self.sim.control("/__sim/push")
        self.assertEqual(record["status"], 200)
        record = self.sim.control("/__sim/push", {"MD": 0, "XX": 1})
        self.assertEqual([p for p, _ in self.received], ["/event.cgi?Channel=3&MD=1&TD=1",
                                                         "/event.cgi?Channel=3&MD=0&XX=1"])
        self.assertEqual(self.sim.state()["event_target"]["Port"], self.listener.server_address[1])
        self.assertEqual(len([e for e in self.sim.log() if e["kind"] == "push"]), 3)

    def test_motion_is_pushed_only_with_a_window_enabled_and_motion_taken(self):
        c = self.client()
        c.login()
        target = {"Enable": 1, "Channel": 4, "IP": "127.0.0.1", "Port": self.listener.server_address[1],
                  "MD": 0, "AD": 1, "TD": 0, "DI": 0}
        c.doc("/json/SetTreloEventDetectors", target)
        off = {"Enable": 0, "Sensitivity": 2, "StartX": 0, "StartY": 0, "width": 0, "height": 0}
        c.doc("/json/SetMotionDetectionSettings", {"ShowHintEnable": 0, "MotionDetection": {"MotionBlock": [off] * 3}})
        self.assertEqual(self.sim.control("/__sim/motion")["error"], "motion detection off")
        blocks = [dict(off, Enable=1, width=8, height=8), off, off]
        c.doc("/json/SetMotionDetectionSettings", {"ShowHintEnable": 0, "MotionDetection": {"MotionBlock": blocks}})
        self.assertEqual(self.sim.control("/__sim/motion")["error"], "motion not pushed")
        c.doc("/json/SetTreloEventDetectors", dict(target, MD=1))
        self.assertEqual(self.sim.control("/__sim/motion")["status"], 200)
        self.assertEqual([p for p, _ in self.received], ["/event.cgi?Channel=4&MD=1"])

    def test_push_to_a_listener_that_answers_without_length_and_keeps_the_connection(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        self.addCleanup(server.close)
        got = []

        def serve():
            conn, _ = server.accept()
            got.append(conn.recv(4096))
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")
            time.sleep(20)
            conn.close()
        threading.Thread(target=serve, daemon=True).start()
        self.sim.control("/__sim/knobs", {"push_timeout": 30})
        c = self.client()
        c.login()
        c.doc("/json/SetTreloEventDetectors", {"Enable": 1, "Channel": 2, "IP": "127.0.0.1",
                                               "Port": server.getsockname()[1], "MD": 1, "AD": 0, "TD": 0,
                                               "DI": 0})
        start = time.monotonic()
        record = self.sim.control("/__sim/push")
        self.assertLess(time.monotonic() - start, 15)
        self.assertEqual((record["status"], record["error"]), (200, None))
        self.assertTrue(got[0].startswith(b"GET /event.cgi?Channel=2&MD=1 HTTP/1.1\r\n"))

    def test_push_after_set(self):
        self.sim.control("/__sim/knobs", {"push_after_set": True})
        c = self.client()
        c.login()
        c.doc("/json/SetTreloEventDetectors", {"Enable": 1, "Channel": 1, "IP": "127.0.0.1",
                                               "Port": self.listener.server_address[1], "MD": 0, "AD": 1, "TD": 0,
                                               "DI": 1})
        deadline = time.monotonic() + 20
        while not self.received and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.received, [("/event.cgi?Channel=1&AD=1&DI=1", "127.0.0.1")])


class LifetimeTest(unittest.TestCase):
    def test_simulator_ends_with_its_parent(self):
        # The parent is a shell that starts the simulator, prints its pid and is killed.
        script = 'exec 3>&1; %s -B %s --die-with-parent --json-port 0 --cgi-port -1 >&3 & echo "pid $!"; ' \
                 'exec sleep 60' % (PY, SIM)
        shell = subprocess.Popen(["sh", "-c", script], stdout=subprocess.PIPE)
        try:
            pid = int(shell.stdout.readline().split()[1])
            self.assertTrue(shell.stdout.readline().startswith(b"ready json="))
            shell.kill()
            shell.wait()
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        if f.read().split(")")[1].split()[0] == "Z":
                            break
                except FileNotFoundError:
                    break
                time.sleep(0.1)
            else:
                os.kill(pid, 9)
                self.fail("the simulator outlived its parent")
        finally:
            shell.stdout.close()
            if shell.poll() is None:
                shell.kill()
                shell.wait()


class NamespaceTest(unittest.TestCase):
    def test_two_cameras_on_port_9090_in_one_namespace(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare")
        probe = subprocess.run(["unshare", "-n", "true"], stderr=subprocess.PIPE)
        if probe.returncode != 0:
            self.skipTest("cannot make a network namespace: %s" % probe.stderr.decode())
        p = run(["unshare", "-n", os.path.join(HERE, "ns_two_cameras.sh")], timeout=120, check=False)
        out = p.stdout.decode() + p.stderr.decode()
        self.assertEqual(p.returncode, 0, out)
        self.assertIn("two cameras answered", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
