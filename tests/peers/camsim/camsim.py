#!/usr/bin/python3
"""Camera simulator: a stand-in for the two families of IP cameras the client configures over HTTP.

JSON family: POST /json/Login and then GET/POST /json/<Name> on the same keep-alive connection; every body is
Base64 text of AES-256-CBC cipher text (key and IV from EVP_BytesToKey, SHA-1, 5 rounds).
CGI family: Basic-authenticated GETs of ini.htm, qvini.htm, vb.htm and two YAML documents, plus the upload and
download addresses that the JSON family hands out.

Everything a test needs to look at is in the state dump (GET /__sim/state or --state-file) and in the exchange
log (--log, one JSON object per line). See README.md for the command line, knobs and formats.
"""

import argparse
import base64
import binascii
import calendar
import copy
import hashlib
import http.server
import json
import os
import signal
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

from cryptography.hazmat.primitives import padding as sympadding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
import yaml

# The cameras' firmware shares this pass phrase; it is only the default of --passphrase.
DEFAULT_PASSPHRASE = "#Qa!rTw^PlM&zXc@VbN?kJh~Y%"
# Two 32-bit constants 12345 and 54321, little-endian.
DEFAULT_SALT_HEX = "3930000031d40000"
DEFAULT_ROUNDS = 5

LOG_TEXT_LIMIT = 65536      # bodies longer than this are logged cut to LOG_TEXT_CUT characters
LOG_TEXT_CUT = 4096


# ----------------------------------------------------------------------------------------------------------------
# Body encryption

def bytes_to_key(passphrase, salt, rounds, key_len=32, iv_len=16):
    """OpenSSL's EVP_BytesToKey with SHA-1: D_i = SHA1^rounds(D_{i-1} || pass || salt)."""
    material = b""
    block = b""
    while len(material) < key_len + iv_len:
        block = hashlib.sha1(block + passphrase + (salt or b"")).digest()
        for _ in range(rounds - 1):
            block = hashlib.sha1(block).digest()
        material += block
    return material[:key_len], material[key_len:key_len + iv_len]


class BodyCipher:
    def __init__(self, passphrase, salt, rounds):
        self.key, self.iv = bytes_to_key(passphrase, salt, rounds)

    def encrypt(self, plain):
        padder = sympadding.PKCS7(128).padder()
        data = padder.update(plain) + padder.finalize()
        enc = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).encryptor()
        return enc.update(data) + enc.finalize()

    def decrypt(self, cipher_bytes):
        """Plain bytes, or ValueError when the cipher text is not a whole number of blocks or badly padded."""
        if not cipher_bytes or len(cipher_bytes) % 16:
            raise ValueError("cipher text is not a whole number of AES blocks")
        dec = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).decryptor()
        data = dec.update(cipher_bytes) + dec.finalize()
        unpadder = sympadding.PKCS7(128).unpadder()
        return unpadder.update(data) + unpadder.finalize()

    def encode_text(self, text, with_nul=True):
        plain = text.encode("utf-8") + (b"\0" if with_nul else b"")
        return base64.b64encode(self.encrypt(plain))

    def decode_body(self, raw):
        """(plain text, had trailing NUL) of a request body; ValueError naming the first thing that failed."""
        compact = b"".join(raw.split())
        try:
            cipher_bytes = base64.b64decode(compact, validate=True)
        except (binascii.Error, ValueError):
            raise ValueError("bad base64")
        try:
            plain = self.decrypt(cipher_bytes)
        except ValueError:
            raise ValueError("decrypt failed")
        had_nul = plain.endswith(b"\0")
        if had_nul:
            plain = plain[:-1]
        if b"\0" in plain:
            raise ValueError("NUL inside plain text")
        try:
            return plain.decode("utf-8"), had_nul
        except UnicodeDecodeError:
            raise ValueError("plain text is not UTF-8")


# ----------------------------------------------------------------------------------------------------------------
# Default documents

def _stream_info(n, resolutions, url):
    return {"StreamID": n, "MaxFPS": 30, "MaxGOP": 120, "URL": url,
            "SupportCodec": ["H264", "MJPEG"],
            "SupportResolution": resolutions,
            "SupportRateControl": ["CBR", "VBR"],
            "SupportVbrQuality": ["Standard", "Medium", "Good", "Excellent", "Detail"],
            "SupportCbrBitrate": ["512 Kbps", "1 Mbps", "1.5 Mbps", "2 Mbps", "4 Mbps"]}


def _audio(result_key):
    return {result_key: "OK",
            "AudioStreamSettings": {"Enable": 1, "InputEnable": 1, "OutputEnable": 0, "InputGain": 50,
                                    "OutputVolume": 50, "AlarmLevel": 50, "Codec": "G711", "Bitrate": 64000,
                                    "SampleRate": 8000}}


def _free_profile(index):
    return {"index": index, "isActive": 0, "isEnable": 0, "name": "", "trigger": 0, "notification": 0,
            "actionType": 0, "storage": 0, "always": 0, "sHr": 0, "sMm": 0, "eHr": 0, "eMm": 0,
            "dayMask": "0x0000000"}


def default_docs():
    """Every GET document of the JSON family, keyed by the name after /json/."""
    image = {"Brightness": 50, "Contrast": 50, "Saturation": 50, "Sharpness": 50, "Flicker": 0, "Mirror": 0,
             "DayNight": 0}
    exposure = {"Mode": 1, "Gain": 64, "ShutterMax": 10, "ShutterMin": 2, "EVval": 6, "WDREnable": 1,
                "WDRLevel": 1, "LLCEnable": 1}
    profiles = [_free_profile(i) for i in range(10)]
    profiles[0].update({"isActive": 1, "isEnable": 1, "name": "Motion record", "trigger": 1, "notification": 4,
                        "actionType": 0, "storage": 1, "always": 1, "eHr": 24, "dayMask": "0x1111111"})
    panel = {"Enable": 1, "StartX": 0, "StartY": 0, "width": 320, "height": 240, "WinPosX": 0, "WinPosY": 0,
             "WinWidth": 320, "WinHeight": 240}
    docs = {
        "GetIPCameraCapability": {
            "GetIPCameraCapabilityResult": "OK", "WlanSupport": 0, "3DNRSupport": 1, "LowLightSupport": 1,
            "ExposureManualSupport": 1, "WDRSupport": 1, "PrivacyMaskSupport": 1, "MicSupport": 1,
            "SpeakerSupport": 1, "DigitalOutputSupport": 0, "APIEventControlSupport": 1, "SDRecordSupport": 1,
            "AudioAlarmSupport": 1, "AACSupport": 1, "FishEyeSupport": 0},
        "GetAdvancedCapability": {
            "GetAdvancedCapabilityResult": "OK",
            "SupportGainBlock": [{"Gain": "Low", "Value": 32}, {"Gain": "Middle", "Value": 64},
                                 {"Gain": "High", "Value": 128}],
            "SupportShutterMaxBlock": [{"ShutterMax": "1/5", "Value": 5}, {"ShutterMax": "1/10", "Value": 10},
                                       {"ShutterMax": "1/30", "Value": 30}],
            "SupportShutterMinBlock": [{"ShutterMin": "1/1000", "Value": 1}, {"ShutterMin": "1/2000", "Value": 2},
                                       {"ShutterMin": "1/8000", "Value": 3}]},
        "GetAudioStreamSettings": _audio("GetAudioStreamSettingsResult"),
        "GetAudioStreamDefaultSettings": _audio("GetAudioStreamDefaultSettingsResult"),
        "GetAudioStreamCapability": {
            "GetAudioStreamCapabilityResult": "OK", "G711BitRate": [{"Value": 64000}],
            "G711SampleRate": [{"Value": 8000}], "AACBitRate": [{"Value": 32000}, {"Value": 64000}],
            "AACSampleRate": [{"Value": 16000}]},
        "GetVideoStreamsCapability": {
            "GetVideoStreamsCapabilityResult": "OK",
            "StreamInfos": {"StreamInfo": [
                _stream_info(1, ["1920x1080", "1280x720"], "rtsp://{host}:554/stream1"),
                _stream_info(2, ["640x360", "320x180"], "rtsp://{host}:554/stream2")]}},
        "GetVideoStreamSettings": {
            "GetVideoStreamSettingsResult": "OK",
            "StreamSettings": {"StreamSetting": [
                {"StreamID": 1, "Enable": True, "Codec": "H264", "Resolution": "1920x1080", "FPS": 30, "GOP": 30,
                 "RateControl": "CBR", "CbrBitrate": "4 Mbps", "VbrQuality": "Good"},
                {"StreamID": 2, "Enable": True, "Codec": "H264", "Resolution": "640x360", "FPS": 15, "GOP": 30,
                 "RateControl": "VBR", "CbrBitrate": "512 Kbps", "VbrQuality": "Standard"}]}},
        "GetCameraSettings": {"GetCameraSettingsResult": "OK", "CameraSettings": dict(image)},
        "GetCameraDefaultSettings": {"GetCameraDefaultSettingsResult": "OK", "CameraSettings": dict(image)},
        "GetAdvancedSettings": dict({"GetAdvancedSettingsResult": "OK"}, **exposure),
        "GetAdvancedDefaultSettings": dict({"GetAdvancedDefaultSettingsResult": "OK"}, **exposure),
        "GetEventDetectorsCapability": {"GetEventDetectorsCapabilityResult": "OK", "MD": 1, "AD": 1, "TD": 1,
                                        "DI": 0},
        "GetOSDSettings": {"GetOSDSettingsResult": "OK", "OSDSettings": {"OSDEnable": 1, "OSDString": "Camera"}},
        "GetMotionDetectionSettings": {
            "GetMotionDetectionSettingsResult": "OK", "ShowHintEnable": 0,
            "MotionDetection": {"MotionBlock": [
                {"Enable": 1, "Sensitivity": 50, "StartX": 0, "StartY": 0, "width": 160, "height": 120},
                {"Enable": 0, "Sensitivity": 50, "StartX": 160, "StartY": 0, "width": 160, "height": 120},
                {"Enable": 0, "Sensitivity": 50, "StartX": 0, "StartY": 120, "width": 160, "height": 120}]}},
        "GetPrivacyMaskSettings": {
            "GetPrivacyMaskSettingsResult": "OK",
            "PrivacyMaskSettings": {"PrivacyMaskEnable": False, "MaskBlock": [
                {"Enable": False, "StartX": 0, "StartY": 0, "width": 0, "height": 0} for _ in range(4)]}},
        "Get3DNRSettings": {"Get3DNRSettingsResult": "OK", "Enable": True},
        "GetTamperingDetectionSettings": {"GetTamperingDetectionSettingsResult": "OK", "ShowHintEnable": False,
                                          "Sensitivity": 50},
        "GetEventActionSettings": {"GetEventActionSettingsResult": "OK", "BufferDuration": 10,
                                   "SnapshotDuration": 5, "StreamID": 1, "VideoLength": 30, "PreEventBuffer": 5,
                                   "RecordDuration": 10},
        "GetTimeZoneCapability": {"GetTimeZoneCapabilityResult": "OK", "TimeZones": [
            {"ID": 0, "Name": "(GMT-12:00) International Date Line West"},
            {"ID": 1, "Name": "(GMT-05:00) Eastern Time"},
            {"ID": 2, "Name": "(GMT) Greenwich Mean Time"},
            {"ID": 3, "Name": "(GMT+01:00) Central European Time"},
            {"ID": 4, "Name": "(GMT+08:00) Taipei"}]},
        "GetSysTimeSetting": {"GetSysTimeSettingResult": "OK", "SupportMethod": 3, "NtpUsedIndex": 0,
                              "TimeZoneID": 2, "DayLightSavingEn": 0, "NtpServer": "pool.ntp.org",
                              "Year": 2026, "Month": 1, "Day": 1, "Hour": 0, "Minute": 0, "Second": 0,
                              "CurrentSysTime": "2026/01/01 00:00:00"},
        "GetSMTPSettings": {"GetSMTPSettingsResult": "OK", "AuthType": 0, "Port": 25, "Server": "",
                            "Account": "", "Password": "", "From": "", "To": "", "Subject": ""},
        "GetFtpSettings": {"GetFtpSettingsResult": "OK", "Port": 21, "ServerIP": "0.0.0.0", "UserName": "",
                           "Password": "", "FolderPath": ""},
        "GetSambaSettings": {"GetSambaSettingsResult": "OK", "SambaEnable": 0, "OverwriteEnable": 0,
                             "FolderSize": 1024, "Server": "", "Path": "", "Username": "", "Password": ""},
        "GetNFSSettings": {"GetNFSSettingsResult": "OK", "NFSEnable": 0, "OverwriteEnable": 0, "FolderSize": 1024,
                           "Server": "", "Path": ""},
        "GetProfileList": {"GetProfileListResult": "OK", "MaxIndex": len(profiles),
                           "ProfileList": {"Profile": profiles}},
        "GetFishEyeLayoutSettings": {
            "GetFishEyeLayoutSettingsResult": "OK",
            "FishEyeLayoutSettings": {"DisplayMode": 4, "CurrentSelect": 0, "TotalPanel": 4,
                                      "Panel": [dict(panel) for _ in range(4)]}},
        "GetPrivacyMaskMaxSize": {"GetPrivacyMaskMaxSizeResult": "OK",
                                  "PrivacyMaskMaxSize": {"MaxWidth": 320, "MaxHeight": 240}},
        "GetFirmwareReleaseInfo": {
            "GetFirmwareReleaseInfoResult": "OK", "autoUpdate": 0, "current": "1.2.0",
            "available": {"version": "1.2.4", "id": "fw-1.2.4", "size": "12582912", "date": "2026-11-30",
                          "logs": "Fixes and improvements."}},
    }
    return docs


# Set requests whose body has the shape of a GET document: the body is merged into it.
SET_TO_DOC = {
    "SetCameraSettings": "GetCameraSettings",
    "SetAdvancedSettings": "GetAdvancedSettings",
    "SetOSDSettings": "GetOSDSettings",
    "SetPrivacyMaskSettings": "GetPrivacyMaskSettings",
    "SetMotionDetectionSettings": "GetMotionDetectionSettings",
    "SetTamperingDetectionSettings": "GetTamperingDetectionSettings",
    "SetEventActionSettings": "GetEventActionSettings",
    "Set3DNRSettings": "Get3DNRSettings",
    "SetAudioStreamSettings": "GetAudioStreamSettings",
    "SetSMTPSettings": "GetSMTPSettings",
    "SetFtpSettings": "GetFtpSettings",
    "SetSambaSettings": "GetSambaSettings",
    "SetNFSSettings": "GetNFSSettings",
}


def default_knobs():
    return {
        "user": "admin", "password": "admin",             # JSON-family login
        "cgi_user": "admin", "cgi_password": "admin",     # CGI-family Basic authentication
        "require_login": True,
        "encrypt_replies": True,
        "reply_nul": True,
        "api_version": "1.1.70",
        "firmware_version": "1.2.0",
        "clock_fixed": False,
        "push_after_set": False,
        "push_timeout": 5.0,
        "upgrade_result": {"firmware": "ok", "config": "ok"},
        "testing_result": {"GetSambaTesting": "OK", "GetFtpTesting": "OK", "GetSMTPTesting": "OK",
                           "FolderSizeResult": "OK"},
        "storage_mount": {"1": "OK", "2": "OK"},
        "rules": [],
    }


def default_cgi():
    return {
        "ini": {"regusrname": "{user}", "regusrright": "1", "title": "Camera", "modelname": "CGI-Cam 200",
                "firmwareversion": "3.4.5", "macaddress": "00:11:22:33:44:55"},
        "profile": {"model": "CGI-Cam 200", "brand": "Generic", "firmware": "3.4.5", "serial": "SIM0001",
                    "hardware": "rev B"},
        "capabilities": {
            "2a-engine": [{"type": "appro2a"},
                          {"traits": [{"exposure": ["auto", "manual"]}, {"wdr": ["on", "off"]}]}],
            "io-ports": [{"din": 1}, {"dout": 1}],
            "video": [{"h264": ["main", "baseline"]}, "mjpeg"],
            "alarm": ["motion", "tamper"],
            "ptz": [],
            "storage": ["sd"],
            "combo-free": {
                "stream1": {
                    "codec": {"H.264": "codec=1", "MJPEG": "codec=0"},
                    "res": {"1920x1080": "res=0", "1280x720": "res=1"},
                    "fps": {"30": "fps=0", "25": "fps=1", "15": "fps=2", "5": "fps=3"},
                    "ipratio": {"1": "ipratio=0", "30": "ipratio=1"},
                    "rc_vbr": {"Standard": "rc_vbr=0", "Medium": "rc_vbr=1", "Good": "rc_vbr=2",
                               "Excellent": "rc_vbr=3", "Detail": "rc_vbr=4"},
                    "rc_cbr": {"512 Kbps": "rc_cbr=0", "1 Mbps": "rc_cbr=1", "2 Mbps": "rc_cbr=2",
                               "4 Mbps": "rc_cbr=3"}},
                "stream2": {
                    "codec": {"H.264": "codec=1", "MJPEG": "codec=0"},
                    "res": {"640x360": "res=0", "320x180": "res=1"},
                    "fps": {"15": "fps=0", "5": "fps=1"},
                    "ipratio": {"1": "ipratio=0"},
                    "rc_vbr": {"Standard": "rc_vbr=0", "Good": "rc_vbr=2"},
                    "rc_cbr": {"256 Kbps": "rc_cbr=0", "512 Kbps": "rc_cbr=1"},
                    "mjpegquality": {"low": "mjpegquality=0", "high": "mjpegquality=1"}}},
            "network": ["dhcp", "upnp"],
        },
        "params": {
            "ratecontrol1": "2", "streamcodec1": "1", "videores1": "0", "framerate1": "0", "vbrquality1": "2",
            "bitrate1": "4000", "streamname1": "rtsp://{host}:554/stream1",
            "ratecontrol2": "1", "streamcodec2": "1", "videores2": "0", "framerate2": "0", "vbrquality2": "0",
            "bitrate2": "512", "streamname2": "rtsp://{host}:554/stream2",
        },
    }


# ----------------------------------------------------------------------------------------------------------------
# Small helpers

def deep_merge(dst, src):
    """Merges src into dst like a JSON merge patch: objects key by key, null removes, anything else replaced."""
    for key, value in src.items():
        if value is None:
            dst.pop(key, None)
        elif isinstance(value, dict) and isinstance(dst.get(key), dict):
            deep_merge(dst[key], value)
        else:
            dst[key] = copy.deepcopy(value)
    return dst


def coerce_like(old, new):
    """The value a camera would store: new, converted to the type the document already holds."""
    if isinstance(old, bool):
        if isinstance(new, (bool, int)):
            return bool(new)
        if isinstance(new, str) and new.lower() in ("true", "false", "0", "1"):
            return new.lower() in ("true", "1")
        return new
    if isinstance(old, int):
        if isinstance(new, bool):
            return int(new)
        if isinstance(new, str):
            try:
                return int(new.strip())
            except ValueError:
                return new
        return new
    if isinstance(old, str) and isinstance(new, (int, float)) and not isinstance(new, bool):
        return str(new)
    return new


def unknown_members(doc, body, where=""):
    """Names (as paths) of members of body that doc does not have."""
    found = []
    for key, value in body.items():
        path = where + key
        if key not in doc:
            found.append(path)
        elif isinstance(value, dict) and isinstance(doc[key], dict):
            found += unknown_members(doc[key], value, path + "/")
        elif isinstance(value, list) and isinstance(doc[key], list) and doc[key] and isinstance(doc[key][0], dict):
            for i, item in enumerate(value):
                if not isinstance(item, dict):
                    found.append("%s[%d]" % (path, i))
                else:
                    found += unknown_members(doc[key][0], item, "%s[%d]/" % (path, i))
    return found


def merge_coerced(doc, body):
    for key, value in body.items():
        old = doc.get(key)
        if isinstance(value, dict) and isinstance(old, dict):
            merge_coerced(old, value)
        elif isinstance(value, list) and isinstance(old, list):
            for i, item in enumerate(value):
                if i < len(old) and isinstance(item, dict) and isinstance(old[i], dict):
                    merge_coerced(old[i], item)
                elif i < len(old):
                    old[i] = coerce_like(old[i], item)
                else:
                    old.append(copy.deepcopy(item))
        else:
            doc[key] = coerce_like(old, value)


def path_get_parent(doc, member_path):
    """(parent container, last key) of a member path like "A/B/0/C"; (None, None) when absent."""
    parts = member_path.split("/")
    node = doc
    for part in parts[:-1]:
        if isinstance(node, dict) and part in node:
            node = node[part]
        elif isinstance(node, list) and part.isdigit() and int(part) < len(node):
            node = node[int(part)]
        else:
            return None, None
    last = parts[-1]
    if isinstance(node, list):
        return (node, int(last)) if last.isdigit() and int(last) < len(node) else (None, None)
    return (node, last) if isinstance(node, dict) else (None, None)


def text_for_log(raw):
    text = raw.decode("latin-1")
    if len(text) > LOG_TEXT_LIMIT:
        return text[:LOG_TEXT_CUT], True
    return text, False


def addr_text(addr):
    return "%s:%d" % (addr[0], addr[1])


def parse_multipart(content_type, body):
    """Fields of a multipart/form-data body: {name: {"filename": str|None, "data": bytes}}."""
    params = {}
    for piece in content_type.split(";")[1:]:
        if "=" in piece:
            k, v = piece.strip().split("=", 1)
            params[k.lower()] = v.strip('"')
    boundary = params.get("boundary")
    if not boundary:
        raise ValueError("no boundary")
    delim = b"--" + boundary.encode("latin-1")
    fields = {}
    chunks = body.split(delim)
    if len(chunks) < 3 or not chunks[-1].startswith(b"--"):
        raise ValueError("no closing boundary")
    for chunk in chunks[1:-1]:
        if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
            raise ValueError("malformed part")
        head, sep, data = chunk[2:-2].partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("part without header end")
        name = filename = None
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for item in line.split(";")[1:]:
                    if "=" in item:
                        k, v = item.strip().split("=", 1)
                        if k == "name":
                            name = v.strip('"')
                        elif k == "filename":
                            filename = v.strip('"')
        if name is None:
            raise ValueError("part without name")
        fields[name] = {"filename": filename, "data": data}
    return fields


# ----------------------------------------------------------------------------------------------------------------
# The simulator's state

class Simulator:
    def __init__(self, args):
        self.args = args
        salt = None if args.salt.lower() == "none" else bytes.fromhex(args.salt)
        self.cipher = BodyCipher(args.passphrase.encode("utf-8"), salt, args.rounds)
        self.lock = threading.RLock()
        self.log_lock = threading.Lock()
        self.stopping = threading.Event()
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        self.seq = 0
        self.conn_seq = 0
        self.ports = {}
        self.initial_knobs = default_knobs()
        for path in args.knobs or []:
            with open(path, encoding="utf-8") as f:
                self.initial_knobs.update(json.load(f))
        for item in args.knob or []:
            key, _, value = item.partition("=")
            if isinstance(self.initial_knobs.get(key), str):
                self.initial_knobs[key] = value     # "1.2" stays a version text, not a number
                continue
            try:
                self.initial_knobs[key] = json.loads(value)
            except ValueError:
                self.initial_knobs[key] = value
        self.initial_docs = default_docs()
        for path in args.docs or []:
            with open(path, encoding="utf-8") as f:
                deep_merge(self.initial_docs, yaml.safe_load(f))
        self.reset()

    def reset(self):
        with self.lock:
            self.knobs = copy.deepcopy(self.initial_knobs)
            self.docs = copy.deepcopy(self.initial_docs)
            self.cgi = default_cgi()
            self.clock_offset = 0
            self.event_target = None
            self.pushes = []
            self.sets = []
            self.tests = []
            self.uploads = []
            self.vb_requests = []
            self.firmware_updates = []
            self.fisheye_shifts = {}
            self.config_file = b"[camera]\nname=Camera\n"
            self.counters = {"connections": 0, "requests": 0, "logins": 0, "failed_logins": 0, "unauthorized": 0,
                             "refused_bodies": 0, "reboots": 0, "downloads": 0}
        self.write_state_file()

    # -- bookkeeping
    def next_conn(self):
        with self.lock:
            self.conn_seq += 1
            self.counters["connections"] += 1
            return self.conn_seq

    def log(self, entry):
        with self.log_lock:
            self.seq += 1
            line = dict({"seq": self.seq, "time": round(time.time(), 6)}, **entry)
            if self.log_file:
                self.log_file.write(json.dumps(line, ensure_ascii=False) + "\n")
                self.log_file.flush()

    def snapshot(self):
        with self.lock:
            return {
                "ports": dict(self.ports),
                "knobs": copy.deepcopy(self.knobs),
                "docs": copy.deepcopy(self.docs),
                "cgi": {"params": dict(self.cgi["params"]), "vb_requests": copy.deepcopy(self.vb_requests)},
                "event_target": copy.deepcopy(self.event_target),
                "pushes": copy.deepcopy(self.pushes),
                "sets": copy.deepcopy(self.sets),
                "tests": copy.deepcopy(self.tests),
                "uploads": copy.deepcopy(self.uploads),
                "firmware_updates": copy.deepcopy(self.firmware_updates),
                "fisheye_shifts": copy.deepcopy(self.fisheye_shifts),
                "config_file": {"size": len(self.config_file),
                                "sha256": hashlib.sha256(self.config_file).hexdigest()},
                "counters": dict(self.counters),
            }

    def write_state_file(self):
        path = self.args.state_file
        if not path:
            return
        text = json.dumps(self.snapshot(), indent=1, ensure_ascii=False)
        tmp = "%s.%d.%d.tmp" % (path, os.getpid(), threading.get_ident())
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)

    def take_rule(self, family, method, path):
        """The first rule that matches the request (counting down its "times"), with its index."""
        with self.lock:
            for index, rule in enumerate(self.knobs.get("rules") or []):
                pattern = rule.get("path", "*")
                if pattern != "*" and pattern != path and not (pattern.endswith("*") and
                                                                path.startswith(pattern[:-1])):
                    continue
                if rule.get("family") not in (None, family):
                    continue
                if rule.get("method") not in (None, method):
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    rule["times"] = times - 1
                return index, copy.deepcopy(rule)
        return None, None

    # -- camera clock
    def camera_now(self):
        return time.time() + self.clock_offset

    def systime_doc(self):
        doc = copy.deepcopy(self.docs["GetSysTimeSetting"])
        if not self.knobs.get("clock_fixed"):
            t = time.gmtime(self.camera_now())
            for key, value in (("Year", t.tm_year), ("Month", t.tm_mon), ("Day", t.tm_mday),
                               ("Hour", t.tm_hour), ("Minute", t.tm_min), ("Second", t.tm_sec)):
                if key in doc:
                    doc[key] = value
            if "CurrentSysTime" in doc:
                doc["CurrentSysTime"] = time.strftime("%Y/%m/%d %H:%M:%S", t)
        return doc

    # -- motion seen
    def see_motion(self):
        """Motion in front of the camera: pushes MD=1 when motion detection has an enabled window and the
        event target takes motion; otherwise the push record says why nothing went out."""
        with self.lock:
            blocks = self.docs.get("GetMotionDetectionSettings", {}).get("MotionDetection", {}).get("MotionBlock", [])
            armed = any(isinstance(b, dict) and b.get("Enable") for b in blocks)
            target = copy.deepcopy(self.event_target)
        if not armed:
            return {"target": target, "url": None, "status": None, "error": "motion detection off", "reply": None}
        if not target or not target.get("MD"):
            return {"target": target, "url": None, "status": None, "error": "motion not pushed", "reply": None}
        return self.push_event({"MD": 1})

    # -- event push
    def push_event(self, detectors=None):
        """Sends GET /event.cgi to the address the client gave; returns the push record."""
        with self.lock:
            target = copy.deepcopy(self.event_target)
            timeout = float(self.knobs.get("push_timeout", 5.0))
        record = {"target": target, "url": None, "status": None, "error": None, "reply": None}
        if not target:
            record["error"] = "no event target"
        elif not target.get("Enable"):
            record["error"] = "event push disabled"
        else:
            query = [("Channel", target.get("Channel", 0))]
            if not detectors:
                query += [(k, 1) for k in ("MD", "AD", "TD", "DI") if target.get(k)]
            else:
                query += list(detectors.items())
            path = "/event.cgi?" + "&".join("%s=%s" % (k, v) for k, v in query)
            host, port = str(target.get("IP", "")), int(target.get("Port", 0))
            record["url"] = "http://%s:%d%s" % (host, port, path)
            source = None
            if self.args.host not in ("", "0.0.0.0"):
                source = (self.args.host, 0)
            try:
                record["status"], record["reply"] = http_get_once(host, port, path, timeout, source)
            except (OSError, ValueError) as e:
                record["error"] = "%s: %s" % (type(e).__name__, e)
        with self.lock:
            self.pushes.append(record)
        self.log(dict({"kind": "push"}, **record))
        self.write_state_file()
        return record


def http_get_once(host, port, path, timeout, source=None):
    """(status, body text or None) of one GET on a connection of its own.

    The client's listener answers with a bare status line and headers, without a length, and may keep the
    connection open: the body is read until the peer closes, the length is reached or it falls silent for a
    second, and an unfinished body reads as None."""
    with socket.create_connection((host, port), timeout=timeout, source_address=source) as sock:
        sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: camsim\r\nConnection: close\r\n\r\n"
                      % (path, host, port)).encode("latin-1"))
        data = b""
        while b"\r\n\r\n" not in data:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
            if len(data) > 1 << 20:
                raise ValueError("reply head too long")
        head, sep, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ", 2)
        if len(parts) < 2 or not parts[0].startswith("HTTP/") or not parts[1].isdigit():
            raise ValueError("no HTTP status line: %r" % lines[0][:100])
        status = int(parts[1])
        length = None
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length" and value.strip().isdigit():
                length = int(value.strip())
        sock.settimeout(min(timeout, 1.0))
        complete = bool(sep)
        try:
            while length is None or len(body) < length:
                piece = sock.recv(65536)
                if not piece:
                    break
                body += piece
                if len(body) > 1 << 20:
                    break
        except socket.timeout:
            complete = False
        if length is not None:
            complete = complete and len(body) >= length
            body = body[:length]
        return status, (body.decode("latin-1") if complete else None)


# ----------------------------------------------------------------------------------------------------------------
# Request handling shared by both families

class Reply:
    """What a family handler answers: a status and either a JSON document, a text or bytes."""

    def __init__(self, status=200, doc=None, text=None, data=None, content_type="text/plain", headers=None,
                 encrypt=None):
        self.status = status
        self.doc = doc
        self.text = text
        self.data = data
        self.content_type = content_type
        self.headers = headers or {}
        self.encrypt = encrypt      # None: the family's default


class SimHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "camsim/1.0"
    sys_version = ""
    family = "?"
    timeout = 600

    @property
    def sim(self):
        return self.server.sim

    def setup(self):
        super().setup()
        self.conn_id = self.sim.next_conn()
        self.logged_in = False
        self.sim.log({"kind": "open", "family": self.family, "conn": self.conn_id,
                      "local": addr_text(self.connection.getsockname()),
                      "peer": addr_text(self.client_address)})

    def finish(self):
        try:
            super().finish()
        finally:
            self.sim.log({"kind": "close", "family": self.family, "conn": self.conn_id})

    def log_message(self, fmt, *args):
        if self.sim.args.verbose:
            sys.stderr.write("camsim %s conn %d: %s\n" % (self.family, self.conn_id, fmt % args))

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    def read_body(self):
        # GETs after an encrypted login carry the login's Content-Length without a body: a GET's body is
        # never read, or the connection would wait for bytes that never come.
        if self.command in ("GET", "HEAD"):
            return b""
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def local_host(self):
        return self.connection.getsockname()[0]

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, url.query
        try:
            body = self.read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        if path.startswith("/__sim/"):
            self.control(path, query, body)
            return
        with self.sim.lock:
            self.sim.counters["requests"] += 1
        entry = {"kind": "request", "family": self.family, "conn": self.conn_id,
                 "local": addr_text(self.connection.getsockname()), "peer": addr_text(self.client_address),
                 "method": self.command, "path": path, "query": query, "version": self.request_version,
                 "headers": {}, "body_len": len(body), "body_raw": None, "body": None, "body_json": None,
                 "error": None, "status": None, "reply": None, "reply_len": 0, "rule": None}
        for name, value in self.headers.items():
            entry["headers"][name] = entry["headers"][name] + ", " + value if name in entry["headers"] else value
        if body:
            entry["body_raw"], cut = text_for_log(body)
            if cut:
                entry["body_truncated"] = True
        rule_index, rule = self.sim.take_rule(self.family, self.command, path)
        entry["rule"] = rule_index
        rule = rule or {}
        if rule.get("hang"):
            entry["error"] = "hang"
            self.sim.log(entry)
            self.sim.stopping.wait()
            self.close_connection = True
            return
        if rule.get("delay"):
            time.sleep(float(rule["delay"]))
        if rule.get("close"):
            entry["error"] = "closed without answer"
            self.sim.log(entry)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if rule.get("flood") is not None or rule.get("endless"):
            self.send_hostile(rule, entry)
            self.sim.log(entry)
            return
        try:
            reply = self.handle_family(path, query, body, entry)
        except Exception as e:  # a fault in the simulator must show, not hang the client
            entry["error"] = "simulator fault: %s: %s" % (type(e).__name__, e)
            reply = Reply(500, text="")
        self.send_reply(reply, rule, entry)
        self.sim.write_state_file()

    def render(self, reply, rule, entry):
        """(status, body bytes, plain text for the log) after the rule's changes."""
        status = int(rule.get("status", reply.status))
        doc = copy.deepcopy(reply.doc)
        if isinstance(doc, dict):
            for member in rule.get("drop", []):
                parent, key = path_get_parent(doc, member)
                if parent is not None:
                    del parent[key]
            for member, value in (rule.get("set") or {}).items():
                parent, key = path_get_parent(doc, member)
                if parent is None and "/" not in member:
                    parent, key = doc, member
                if parent is not None:
                    parent[key] = value
            if rule.get("pad"):
                doc["Padding"] = "x" * int(rule["pad"])
        if doc is not None:
            plain = json.dumps(doc, ensure_ascii=False).replace("{host}", self.local_host())
        elif reply.text is not None:
            plain = reply.text
            if rule.get("pad"):
                plain += "\n" + "#" * int(rule["pad"])
        else:
            plain = None
        if "reply" in rule:             # the bytes to send, exactly, not encrypted
            return status, rule["reply"].encode("utf-8"), rule["reply"]
        if "status" in rule and status != 200:
            return status, b"", None
        if plain is None:
            return status, reply.data or b"", None
        if rule.get("not_json"):
            plain = rule["not_json"] if isinstance(rule["not_json"], str) else "<html>not a JSON document</html>"
        encrypt = reply.encrypt if reply.encrypt is not None else self.default_encrypt()
        if rule.get("plain"):
            encrypt = False
        if rule.get("bad_base64"):
            bad = rule["bad_base64"] if isinstance(rule["bad_base64"], str) else "@@@@not*base64**"
            return status, bad.encode("latin-1"), plain
        if encrypt and plain:
            return status, self.sim.cipher.encode_text(plain, bool(self.sim.knobs.get("reply_nul", True))), plain
        return status, plain.encode("utf-8"), plain

    def default_encrypt(self):
        return False

    def send_reply(self, reply, rule, entry):
        """Sends the reply and logs the request. A client may read the log as soon as it has the
        reply, so a whole reply's record is written before its last bytes go out; a reply cut or
        trickled is logged after, with what became of it."""
        status, data, plain = self.render(reply, rule, entry)
        entry["status"] = status
        entry["reply"] = plain
        entry["reply_len"] = len(data)
        cut = rule.get("cut")
        whole = cut is None and not rule.get("trickle")
        if whole:
            self.sim.log(entry)
        self.send_response_only(status)
        self.send_header("Date", self.date_time_string())
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in reply.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            body = data[:int(cut)] if cut is not None else data
            if rule.get("trickle"):
                try:
                    self.write_paced(body, float(rule["trickle"]))
                except OSError:
                    entry["error"] = "client gave up during a trickled reply"
                    self.close_connection = True
                    self.sim.log(entry)
                    return
            else:
                self.wfile.write(body)
        self.wfile.flush()
        if cut is not None:
            entry["error"] = "reply cut after %d bytes" % int(cut)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if not whole:
            self.sim.log(entry)

    def write_paced(self, data, rate, chunked=False):
        """Writes data at `rate` bytes per second (one second's worth at a time); until the simulator stops."""
        step = max(1, int(rate))
        for start in range(0, len(data), step):
            if self.sim.stopping.is_set():
                return
            piece = data[start:start + step]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.sim.stopping.wait(len(piece) / rate)

    def send_hostile(self, rule, entry):
        """A body no camera should send: `flood` bytes announced by their length, or `endless` chunks, at
        `trickle` bytes per second when given; until it is all sent, the client gives up or the simulator
        stops. The bytes are Base64 letters, so a reader that decodes as it goes keeps going."""
        status = int(rule.get("status", 200))
        endless = bool(rule.get("endless"))
        left = None if endless else int(rule["flood"])
        rate = float(rule["trickle"]) if rule.get("trickle") else None
        piece = b"A" * 65536
        sent = 0
        entry["status"] = status
        try:
            self.send_response_only(status)
            self.send_header("Date", self.date_time_string())
            self.send_header("Content-Type", "text/plain")
            if endless:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(left))
            self.end_headers()
            while not self.sim.stopping.is_set() and (left is None or left > 0):
                data = piece if left is None or left >= len(piece) else piece[:left]
                if rate:
                    self.write_paced(data, rate, chunked=endless)
                elif endless:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                else:
                    self.wfile.write(data)
                sent += len(data)
                if left is not None:
                    left -= len(data)
            entry["error"] = "hostile body sent whole (%d bytes)" % sent
        except OSError:
            entry["error"] = "client gave up after %d bytes" % sent
        entry["reply_len"] = sent
        self.close_connection = True

    # -- control requests, never logged
    def control(self, path, query, body):
        sim = self.sim
        status, answer = 200, None
        try:
            payload = json.loads(body.decode("utf-8")) if body.strip() else None
            if path == "/__sim/state":
                answer = sim.snapshot()
            elif path == "/__sim/knobs" and self.command == "POST":
                with sim.lock:
                    sim.knobs.update(payload or {})
                answer = sim.snapshot()["knobs"]
            elif path == "/__sim/docs" and self.command == "POST":
                with sim.lock:
                    deep_merge(sim.docs, payload or {})
                answer = {"ok": True}
            elif path == "/__sim/cgi" and self.command == "POST":
                with sim.lock:
                    deep_merge(sim.cgi, payload or {})
                answer = {"ok": True}
            elif path == "/__sim/push" and self.command == "POST":
                answer = sim.push_event(payload)
            elif path == "/__sim/motion" and self.command == "POST":
                answer = sim.see_motion()
            elif path == "/__sim/reset" and self.command == "POST":
                sim.reset()
                answer = {"ok": True}
            else:
                status, answer = 404, {"error": "unknown control request"}
        except (ValueError, TypeError, AttributeError) as e:
            status, answer = 400, {"error": str(e)}
        sim.write_state_file()
        data = json.dumps(answer, ensure_ascii=False).encode("utf-8")
        self.send_response_only(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


# ----------------------------------------------------------------------------------------------------------------
# JSON family

class JsonHandler(SimHandler):
    family = "json"

    def default_encrypt(self):
        return bool(self.sim.knobs.get("encrypt_replies", True))

    def handle_family(self, path, query, body, entry):
        sim = self.sim
        if not path.startswith("/json/"):
            return Reply(404, text="")
        name = path[len("/json/"):]
        request = None
        if body:
            try:
                plain, had_nul = sim.cipher.decode_body(body)
                entry["body"] = plain
                entry["body_nul"] = had_nul
                request = json.loads(plain)
                entry["body_json"] = request
            except ValueError as e:
                entry["error"] = "not JSON" if entry["body"] is not None else str(e)
                with sim.lock:
                    sim.counters["refused_bodies"] += 1
                return Reply(400, text="")
        if name == "Login":
            return self.login(request, entry)
        if sim.knobs.get("require_login", True) and not self.logged_in:
            with sim.lock:
                sim.counters["unauthorized"] += 1
            entry["error"] = "not logged in on this connection"
            return Reply(401, text="", encrypt=False)
        with sim.lock:
            return self.answer(name, request, entry)

    def login(self, request, entry):
        sim = self.sim
        with sim.lock:
            ok = (isinstance(request, dict) and request.get("AdminUsername") == sim.knobs.get("user") and
                  request.get("AdminPassword") == sim.knobs.get("password"))
            self.logged_in = ok
            entry["logged_in"] = ok
            if ok:
                sim.counters["logins"] += 1
                return Reply(doc={"LoginResult": "OK", "FirmwareVersion": sim.knobs.get("firmware_version"),
                                  "APIVersion": sim.knobs.get("api_version")})
            sim.counters["failed_logins"] += 1
            return Reply(doc={"LoginResult": "ERROR"})

    def answer(self, name, body, entry):
        sim = self.sim
        host = self.local_host()
        cgi_port = sim.ports.get("cgi", -1)
        if name == "GetSysTimeSetting":
            return Reply(doc=sim.systime_doc())
        if name in sim.docs:
            return Reply(doc=copy.deepcopy(sim.docs[name]))
        if name == "GetFwUpgradeURL":
            return Reply(doc={"GetFwUpgradeURLResult": "OK",
                              "GetFwUpgradeUrl": "http://%s:%d/cgi-bin/upgrade.cgi" % (host, cgi_port)})
        if name == "GetConfigUpgradeURL":
            return Reply(doc={"GetConfigUpgradeURLResult": "OK",
                              "ConfigUpgradeURL": "http://%s:%d/cgi-bin/config_upload.cgi" % (host, cgi_port)})
        if name == "DownloadDeviceConfigFile":
            return Reply(doc={"DownloadDeviceConfigFileResult": "OK",
                              "ConfigFilePath": "http://%s:%d/cgi-bin/config.bin" % (host, cgi_port)})
        if name in ("GetSambaTesting", "GetFtpTesting", "GetSMTPTesting"):
            results = sim.knobs.get("testing_result") or {}
            sim.tests.append({"name": name, "body": body})
            doc = {name + "Result": results.get(name, "OK")}
            if name == "GetSambaTesting":
                doc["FolderSizeResult"] = results.get("FolderSizeResult", "OK")
            return Reply(doc=doc)
        result_key = name + "Result"
        if name == "Reboot":
            sim.counters["reboots"] += 1
            return Reply(doc={result_key: "OK"})
        if body is not None and not isinstance(body, dict):
            return self.refused_set(name, body, "body is not a JSON object")
        body = body or {}
        if name == "CheckStorageMount":
            value = (sim.knobs.get("storage_mount") or {}).get(str(body.get("storage")), "ERROR")
            return Reply(doc={result_key: value})
        if name in SET_TO_DOC:
            doc = sim.docs[SET_TO_DOC[name]]
            unknown = unknown_members(doc, body)
            if unknown:
                return self.refused_set(name, body, "unknown members: " + ", ".join(unknown))
            merge_coerced(doc, body)
            return self.applied_set(name, body)
        handler = getattr(self, "set_" + name, None)
        if handler is None:
            return Reply(404, text="")
        problem = handler(body)
        if problem:
            return self.refused_set(name, body, problem)
        return self.applied_set(name, body)

    def applied_set(self, name, body):
        self.sim.sets.append({"name": name, "body": body, "applied": True, "conn": self.conn_id})
        if name == "SetTreloEventDetectors" and self.sim.knobs.get("push_after_set"):
            threading.Thread(target=self.sim.push_event, daemon=True).start()
        return Reply(doc={name + "Result": "OK"})

    def refused_set(self, name, body, problem):
        self.sim.sets.append({"name": name, "body": body, "applied": False, "error": problem,
                              "conn": self.conn_id})
        return Reply(doc={name + "Result": "ERROR", "Reason": problem})

    # Set requests whose body differs from any GET document; each returns a problem text or None.
    def set_SetTreloEventDetectors(self, body):
        need = ("Enable", "Channel", "IP", "Port", "MD", "AD", "TD", "DI")
        missing = [k for k in need if k not in body]
        if missing:
            return "missing members: " + ", ".join(missing)
        self.sim.event_target = {k: body[k] for k in need}
        return None

    def set_SetVideoStreamSettingsByID(self, body):
        streams = self.sim.docs["GetVideoStreamSettings"]["StreamSettings"]["StreamSetting"]
        sid = body.get("StreamID")
        if not isinstance(sid, int) or not 1 <= sid <= len(streams):
            return "bad StreamID"
        unknown = unknown_members(streams[sid - 1], body)
        if unknown:
            return "unknown members: " + ", ".join(unknown)
        merge_coerced(streams[sid - 1], body)
        return None

    def set_SetSysTimeSetting(self, body):
        doc = self.sim.docs["GetSysTimeSetting"]
        unknown = unknown_members(doc, body)
        if unknown:
            return "unknown members: " + ", ".join(unknown)
        merge_coerced(doc, body)
        try:
            given = calendar.timegm((int(doc["Year"]), int(doc["Month"]), int(doc["Day"]), int(doc["Hour"]),
                                     int(doc["Minute"]), int(doc["Second"]), 0, 0, 0))
        except (KeyError, ValueError, TypeError, OverflowError):
            return "bad date"
        doc["CurrentSysTime"] = time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(given))
        if all(k in body for k in ("Year", "Month", "Day", "Hour", "Minute", "Second")):
            self.sim.clock_offset = given - time.time()
        return None

    def set_SetAutoFirmwareUpdate(self, body):
        if "enable" not in body:
            return "missing member: enable"
        self.sim.docs["GetFirmwareReleaseInfo"]["autoUpdate"] = 1 if body["enable"] in (True, 1, "true") else 0
        return None

    def set_DoAutoFirmwareUpdate(self, body):
        if "id" not in body:
            return "missing member: id"
        self.sim.firmware_updates.append(body)
        return None

    def _profile(self, index):
        for profile in self.sim.docs["GetProfileList"]["ProfileList"]["Profile"]:
            if profile.get("index") == index:
                return profile
        return None

    def set_SetProfileSettings(self, body):
        profile = self._profile(body.get("index"))
        if profile is None:
            return "no profile with that index"
        unknown = unknown_members(profile, body)
        if unknown:
            return "unknown members: " + ", ".join(unknown)
        merge_coerced(profile, body)
        return None

    def set_SetProfileAction(self, body):
        profile = self._profile(body.get("index"))
        action = body.get("action")
        if profile is None:
            return "no profile with that index"
        if action in (0, 1):
            profile["isEnable"] = action
        elif action == 2:
            profile.clear()
            profile.update(_free_profile(body["index"]))
        else:
            return "bad action"
        return None

    def _layout(self):
        return self.sim.docs["GetFishEyeLayoutSettings"]["FishEyeLayoutSettings"]

    def set_SetFishEyeDisplayMode(self, body):
        mode = body.get("DisplayMode")
        if not isinstance(mode, int) or not 0 <= mode <= 4:
            return "bad DisplayMode"
        self._layout()["DisplayMode"] = mode
        return None

    def set_SetFishEyePanelSelect(self, body):
        panel = body.get("Panel")
        if not isinstance(panel, int) or not 0 <= panel <= 4:
            return "bad Panel"
        self._layout()["CurrentSelect"] = panel
        return None

    def set_SetFishEyePanelSetting(self, body):
        item = body.get("FishEyePanelSettings")
        panels = self._layout()["Panel"]
        if not isinstance(item, dict) or not isinstance(item.get("PanelId"), int) or \
                not 0 <= item["PanelId"] < len(panels):
            return "bad FishEyePanelSettings"
        values = {k: v for k, v in item.items() if k != "PanelId"}
        unknown = unknown_members(panels[item["PanelId"]], values)
        if unknown:
            return "unknown members: " + ", ".join(unknown)
        merge_coerced(panels[item["PanelId"]], values)
        return None

    def set_SetFishEyePanelShift(self, body):
        item = body.get("FishEyePanelShift")
        need = ("PanelId", "Enable", "ShiftX", "ShiftY", "width", "height")
        if not isinstance(item, dict) or any(k not in item for k in need):
            return "bad FishEyePanelShift"
        self.sim.fisheye_shifts[str(item["PanelId"])] = item
        return None


# ----------------------------------------------------------------------------------------------------------------
# CGI family

UNAUTHORIZED_PAGE = ("<HTML><HEAD><TITLE>401 Unauthorized</TITLE></HEAD>"
                     "<BODY><H1>401 Unauthorized</H1></BODY></HTML>")
UPLOAD_PAGES = {  # (page value, reply text on success, reply text on failure)
    "/cgi-bin/upgrade.cgi": ("firmware", "tlupgrade2", "Upgrade Success!", "Upgrade Error!"),
    "/cgi-bin/config_upload.cgi": ("config", "tlcon2", "Config Upload OK!", "CONFIG UPLOAD ERROR!"),
}


class CgiHandler(SimHandler):
    family = "cgi"

    def fill(self, text):
        return text.replace("{host}", self.local_host()).replace("{user}", str(self.sim.knobs.get("cgi_user")))

    def handle_family(self, path, query, body, entry):
        sim = self.sim
        if path in UPLOAD_PAGES and self.command == "POST":
            return self.upload(path, body, entry)
        if path == "/cgi-bin/config.bin":
            with sim.lock:
                sim.counters["downloads"] += 1
                return Reply(data=sim.config_file, content_type="application/octet-stream")
        auth = self.headers.get("Authorization") or ""
        user = password = None
        if auth.lower().startswith("basic "):
            try:
                user, _, password = base64.b64decode(auth[6:].strip(), validate=True).decode("utf-8").partition(":")
            except (binascii.Error, ValueError):
                pass
        entry["auth_user"] = user
        with sim.lock:
            if user != sim.knobs.get("cgi_user") or password != sim.knobs.get("cgi_password"):
                sim.counters["unauthorized"] += 1
                entry["error"] = "authentication failed"
                return Reply(401, text=UNAUTHORIZED_PAGE, content_type="text/html",
                             headers={"WWW-Authenticate": 'Basic realm="camera"'})
            if path == "/ini.htm":
                return Reply(text="".join("%s=%s<br>" % (k, self.fill(str(v)))
                                          for k, v in sim.cgi["ini"].items()), content_type="text/html")
            if path == "/commands/get-brief-profile.do":
                return Reply(text=yaml.safe_dump(sim.cgi["profile"], sort_keys=False), content_type="text/plain")
            if path == "/hxpi/capabilities.do":
                if urllib.parse.parse_qs(query).get("method") != ["query"]:
                    return Reply(400, text="unknown method\n")
                return Reply(text=yaml.safe_dump(sim.cgi["capabilities"], sort_keys=False),
                             content_type="text/plain")
            if path == "/qvini.htm":
                keys = [k for k in query.split("&") if k]
                params = sim.cgi["params"]
                return Reply(text="".join("%s=%s<br>" % (k, self.fill(str(params[k]))) for k in keys
                                          if k in params), content_type="text/html")
            if path == "/vb.htm":
                pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
                sim.vb_requests.append({"query": query, "params": [[k, v] for k, v in pairs], "conn": self.conn_id})
                for k, v in pairs:
                    sim.cgi["params"][k] = v
                return Reply(text="".join("OK %s<br>" % k for k, _ in pairs), content_type="text/html")
        return Reply(404, text="<HTML><BODY>404 Not Found</BODY></HTML>", content_type="text/html")

    def upload(self, path, body, entry):
        sim = self.sim
        kind, page_value, ok_text, error_text = UPLOAD_PAGES[path]
        record = {"kind": kind, "page": None, "filename": None, "size": 0, "sha256": None, "error": None,
                  "conn": self.conn_id}
        try:
            fields = parse_multipart(self.headers.get("Content-Type") or "", body)
            record["page"] = fields.get("page", {}).get("data", b"").decode("latin-1")
            binary = fields.get("binary")
            if binary is None:
                raise ValueError("no binary part")
            record["filename"] = binary["filename"]
            record["size"] = len(binary["data"])
            record["sha256"] = hashlib.sha256(binary["data"]).hexdigest()
            if record["page"] != page_value:
                raise ValueError("page value %r, expected %r" % (record["page"], page_value))
        except ValueError as e:
            record["error"] = str(e)
        entry["upload"] = record
        entry.pop("body_raw", None)
        with sim.lock:
            if sim.args.upload_dir:
                # The request as the client sent it, readable by any MIME parser.
                saved = os.path.join(sim.args.upload_dir, "upload-%d.mime" % (len(sim.uploads) + 1))
                with open(saved, "wb") as f:
                    f.write(b"Content-Type: " + (self.headers.get("Content-Type") or "").encode("latin-1") +
                            b"\r\nMIME-Version: 1.0\r\n\r\n" + body)
                record["saved"] = saved
            sim.uploads.append(record)
            good = record["error"] is None and (sim.knobs.get("upgrade_result") or {}).get(kind, "ok") == "ok"
            if good and kind == "config":
                sim.config_file = binary["data"]
        text = ok_text if good else error_text
        return Reply(text='<html> <script> document.write("%s");</script> </html>' % text,
                     content_type="text/html")


# ----------------------------------------------------------------------------------------------------------------
# A port that accepts and never answers

def silent_listener(sim, sock):
    held = []
    sock.settimeout(0.5)
    while not sim.stopping.is_set():
        try:
            conn, peer = sock.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        conn_id = sim.next_conn()
        sim.log({"kind": "accept", "family": "silent", "conn": conn_id, "local": addr_text(conn.getsockname()),
                 "peer": addr_text(peer)})
        held.append(conn)

        def drain(c):
            try:
                while c.recv(65536):
                    pass
            except OSError:
                pass
        threading.Thread(target=drain, args=(conn,), daemon=True).start()
    for c in held:
        c.close()


class SimServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main(argv=None):
    p = argparse.ArgumentParser(description="Camera simulator for the JSON and CGI camera families.")
    p.add_argument("--host", default="127.0.0.1", help="address every listener binds (default 127.0.0.1)")
    p.add_argument("--json-port", type=int, default=9090,
                   help="JSON-family port; 0 picks a free one, -1 disables (default 9090)")
    p.add_argument("--cgi-port", type=int, default=0,
                   help="CGI-family port (also serves uploads and downloads); 0 picks one, -1 disables (default 0)")
    p.add_argument("--silent-port", type=int, default=-1,
                   help="a port that accepts connections and never answers; 0 picks one (default off)")
    p.add_argument("--passphrase", default=DEFAULT_PASSPHRASE, help="body encryption pass phrase")
    p.add_argument("--salt", default=DEFAULT_SALT_HEX, help="8-byte salt as 16 hex digits, or 'none'")
    p.add_argument("--rounds", type=int, default=DEFAULT_ROUNDS, help="EVP_BytesToKey rounds (default 5)")
    p.add_argument("--log", help="append one JSON line per exchange to this file")
    p.add_argument("--upload-dir", help="keep every upload's request (its Content-Type and body, a MIME message) "
                                        "in this folder as upload-N.mime")
    p.add_argument("--state-file", help="rewrite this file with the state dump after every exchange")
    p.add_argument("--ready-file", help="write {\"json\":..,\"cgi\":..,\"silent\":..,\"pid\":..} here when ready")
    p.add_argument("--knobs", action="append", help="JSON file of knobs (repeatable)")
    p.add_argument("--knob", action="append", help="KEY=VALUE, VALUE read as JSON when it parses (repeatable)")
    p.add_argument("--docs", action="append", help="JSON or YAML file merged into the JSON-family documents")
    p.add_argument("--die-with-parent", action="store_true",
                   help="end when the process (strictly: the thread) that started the simulator ends")
    p.add_argument("--verbose", action="store_true", help="trace requests on standard error")
    args = p.parse_args(argv)

    if args.die_with_parent:
        import ctypes
        parent = os.getppid()
        pr_set_pdeathsig = 1
        ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent:      # the parent ended before the request took hold
            return 0

    sim = Simulator(args)
    servers = []
    for name, port, handler in (("json", args.json_port, JsonHandler), ("cgi", args.cgi_port, CgiHandler)):
        if port < 0:
            sim.ports[name] = -1
            continue
        server = SimServer((args.host, port), handler)
        server.sim = sim
        sim.ports[name] = server.server_address[1]
        servers.append(server)
    silent_sock = None
    sim.ports["silent"] = -1
    if args.silent_port >= 0:
        silent_sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        silent_sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent_sock.bind((args.host, args.silent_port))
        silent_sock.listen(64)
        sim.ports["silent"] = silent_sock.getsockname()[1]

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
               for s in servers]
    if silent_sock:
        threads.append(threading.Thread(target=silent_listener, args=(sim, silent_sock), daemon=True))
    for t in threads:
        t.start()

    def stop(signum, frame):
        sim.stopping.set()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    sim.write_state_file()
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(dict(sim.ports, pid=os.getpid()), f)
        os.replace(tmp, args.ready_file)
    print("ready json=%d cgi=%d silent=%d" % (sim.ports["json"], sim.ports["cgi"], sim.ports["silent"]),
          flush=True)

    while not sim.stopping.wait(0.5):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()
    if silent_sock:
        silent_sock.close()
    sim.write_state_file()
    return 0


if __name__ == "__main__":
    sys.exit(main())
