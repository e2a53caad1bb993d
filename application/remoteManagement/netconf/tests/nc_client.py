#!/usr/bin/env python3
"""A NETCONF client for the tests: runs one script of operations over SSH with ncclient.

Usage: nc_client.py HOST PORT USER PASSWORD|key:PRIVATE_KEY_PATH STEPS_JSON
STEPS_JSON (or @FILE holding it) is a list of steps, each one of
  {"op": "capabilities"}
  {"op": "get", "filter": "<subtree xml>" (optional)}
  {"op": "get-config", "source": "running", "filter": "..." (optional)}
  {"op": "edit-config", "target": "running", "config": "<config ...>", "default-operation": "merge" (optional),
   "error-option": "stop-on-error" (optional)}
  {"op": "dispatch", "rpc": "<rpc body xml>"}
  {"op": "repeat-get", "filter": "...", "count": N}   (N gets in the one session)
  {"op": "get-schema", "identifier": "...", "version": "..." (optional), "format": "yin" (optional)}: adds "text"
  {"op": "hold", "ready": PATH, "release": PATH}   (writes PATH ready, keeps the session open
                                                    until PATH release exists, 120 s at most)
or a raw session of its own (the first and only step; no ncclient):
  {"op": "raw-session", "messages": ["<rpc ...>", ...], "base11": true (optional: chunks)}: the
  server's hello and one {"ok": true, "xml": "<reply>", "wellformed": "" or lxml's complaint,
  "message-id": as lxml reads it} per message (its bytes parsed as they came); with
  "read-after": PATH the messages are all written first and nothing is read from the socket
  until PATH exists (the agent's output piles up on its side), the channel's window so large
  that the client never adjusts it (it sends nothing more)
The result, printed as JSON on stdout, is a list with one entry per step:
  {"ok": true, "xml": "<reply>"} or {"ok": false, "error": "<text>", "tag": "<error-tag>", "path": "<error-path>"};
  get and get-config add "inner": the data without its <data> envelope; "tag" is empty when
  the error is not the server's rpc-error (no answer in time, the transport lost).
A failed connection prints {"connect-error": "<text>"} and exits 2. A close-session that fails
after the steps ran is said on stderr; the results are printed all the same.
"""
import json
import os
import socket
import sys
import time

from ncclient import manager
from ncclient.transport import ssh as ncssh
from ncclient.operations import RPCError
from ncclient.xml_ import to_ele
from lxml import etree


def data_result(reply):
    """The reply's data, and its content without the <data> envelope ("inner") for yanglint."""
    inner = "".join(etree.tostring(child).decode() for child in reply.data_ele)
    return {"ok": True, "xml": reply.data_xml, "inner": inner}


def run_step(m, step):
    op = step["op"]
    if op == "capabilities":
        return {"ok": True, "caps": sorted(m.server_capabilities)}
    if op == "get":
        f = ("subtree", step["filter"]) if "filter" in step else None
        return data_result(m.get(filter=f))
    if op == "get-config":
        f = ("subtree", step["filter"]) if "filter" in step else None
        return data_result(m.get_config(source=step.get("source", "running"), filter=f))
    if op == "edit-config":
        kwargs = {"target": step.get("target", "running"), "config": step["config"]}
        if "default-operation" in step:
            kwargs["default_operation"] = step["default-operation"]
        if "error-option" in step:
            kwargs["error_option"] = step["error-option"]
        return {"ok": True, "xml": m.edit_config(**kwargs).xml}
    if op == "repeat-get":
        f = ("subtree", step["filter"])
        for _ in range(step["count"]):
            m.get(filter=f)
        return {"ok": True, "xml": ""}
    if op == "get-schema":
        reply = m.get_schema(step["identifier"], step.get("version"), step.get("format"))
        return {"ok": True, "xml": reply.xml, "text": reply.data}
    if op == "hold":
        with open(step["ready"], "w") as f:
            f.write("ready\n")
        for _ in range(12000):
            if os.path.exists(step["release"]):
                break
            time.sleep(0.01)
        return {"ok": True, "xml": ""}
    if op in ("dispatch", "raw"):
        return {"ok": True, "xml": m.dispatch(to_ele(step["rpc"])).xml}
    return {"ok": False, "error": "unknown step " + op, "tag": ""}


class RawReader:
    """The messages of one direction of a raw session, NETCONF 1.0 or 1.1 framing, as bytes."""

    def __init__(self, channel):
        self.channel = channel
        self.data = b""

    def more(self):
        chunk = self.channel.recv(65536)
        self.data += chunk
        return bool(chunk)

    def end_of_message(self):
        """One message up to its ]]>]]> mark, or what came before the channel ended."""
        while b"]]>]]>" not in self.data:
            if not self.more():
                message, self.data = self.data, b""
                return message
        message, self.data = self.data.split(b"]]>]]>", 1)
        return message

    def chunked(self):
        """One message of chunks (RFC 6242 section 4.2), or what came before the channel ended."""
        message = b""
        while True:
            while not (self.data.startswith(b"\n#") and b"\n" in self.data[2:]):
                if not self.more():
                    return message
            header, rest = self.data[2:].split(b"\n", 1)
            if header == b"#":
                self.data = rest
                return message
            size = int(header)
            end = 2 + len(header) + 1 + size
            while len(self.data) < end:
                if not self.more():
                    return message + self.data[end - size:]
            message += self.data[end - size:end]
            self.data = self.data[end:]


def raw_result(message):
    """A raw reply: its text, "" in "wellformed" when lxml parses its bytes as one XML document
    (else lxml's complaint), and the message-id lxml reads from it (null when none)."""
    result = {"ok": True, "xml": message.decode(errors="replace"), "wellformed": "", "message-id": None}
    try:
        result["message-id"] = etree.fromstring(message).get("message-id")
    except Exception as e:  # noqa: BLE001 - any failure is the answer
        result["wellformed"] = type(e).__name__ + ": " + str(e)
    return result


# How long the client waits for the agent to connect and to answer a request. Generous: under
# the sanitizers on a loaded machine an SSH handshake and an answer can take many seconds, and a
# wait that ends early makes a sound agent look broken; an agent that hangs still fails.
WAIT_SECONDS = 180


class HeldSocket:
    """A connected socket whose reads wait, reading nothing, while it is held: until the file
    `release` exists once hold() was called."""

    def __init__(self, sock, release):
        self.sock = sock
        self.release = release
        self.held = False

    def hold(self):
        self.held = True

    def recv(self, n):
        if self.held and not os.path.exists(self.release):
            time.sleep(0.05)
            raise socket.timeout()  # paramiko's reader takes it as no data yet
        self.held = False
        return self.sock.recv(n)

    def __getattr__(self, name):
        return getattr(self.sock, name)


# The largest window SSH lets a channel give: a client that gives it never has to adjust it.
HUGE_WINDOW = 2 ** 31 - 1


def raw_session(host, port, user, password, messages, base11=False, read_after=None):
    import paramiko
    sock = socket.create_connection((host, int(port)), timeout=WAIT_SECONDS)
    if read_after is not None:
        sock = HeldSocket(sock, read_after)
    transport = paramiko.Transport(sock)
    transport.connect(username=user, password=password)
    channel = transport.open_session(window_size=HUGE_WINDOW if read_after is not None else None)
    channel.settimeout(WAIT_SECONDS)
    channel.invoke_subsystem("netconf")
    reader = RawReader(channel)
    results = [{"ok": True, "xml": reader.end_of_message().decode(errors="replace")}]
    channel.sendall(b'<hello xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><capabilities><capability>'
                    b'urn:ietf:params:netconf:base:1.0</capability>' +
                    (b'<capability>urn:ietf:params:netconf:base:1.1</capability>' if base11 else b'') +
                    b'</capabilities></hello>]]>]]>')
    framed = [m.encode() for m in messages]
    framed = [b"\n#%d\n%s\n##\n" % (len(d), d) if base11 else d + b"]]>]]>" for d in framed]
    if read_after is not None:
        channel.sendall(b"".join(framed))
        sock.hold()
    for data in framed:
        if read_after is None:
            channel.sendall(data)
        reply = reader.chunked() if base11 else reader.end_of_message()
        results.append(raw_result(reply))
    transport.close()
    return results


def main():
    # ncclient polls its socket every TICK seconds (0.1 by default), which would dominate
    # the time of every request in the tests.
    ncssh.TICK = 0.002
    host, port, user, password, steps = sys.argv[1:6]
    if steps.startswith("@"):
        with open(steps[1:]) as f:
            steps = f.read()
    # A password of the form "key:<path>" logs in with that private key instead.
    parsed = json.loads(steps)
    if parsed and parsed[0]["op"] == "raw-session":
        try:
            print(json.dumps(raw_session(host, port, user, password, parsed[0]["messages"], parsed[0].get("base11", False),
                                         parsed[0].get("read-after"))))
        except Exception as e:  # noqa: BLE001
            print(json.dumps({"connect-error": type(e).__name__ + ": " + str(e)}))
            return 2
        return 0
    auth = {"key_filename": password[4:]} if password.startswith("key:") else {"password": password}
    try:
        m = manager.connect(host=host, port=int(port), username=user, hostkey_verify=False,
                            look_for_keys=False, allow_agent=False, timeout=WAIT_SECONDS, **auth)
    except Exception as e:  # noqa: BLE001 - any failure is the answer
        print(json.dumps({"connect-error": type(e).__name__ + ": " + str(e)}))
        return 2
    m.raise_mode = 1  # RaiseMode.ERRORS
    m.timeout = WAIT_SECONDS
    results = []
    try:
        with m:
            for step in parsed:
                try:
                    results.append(run_step(m, step))
                except RPCError as e:
                    results.append({"ok": False, "error": e.message or "", "tag": e.tag or "",
                                    "path": (e.path or "").strip()})
                except Exception as e:  # noqa: BLE001
                    results.append({"ok": False, "error": type(e).__name__ + ": " + str(e), "tag": ""})
    except Exception as e:  # noqa: BLE001 - the close-session of a transport already gone
        # The answers to the steps are what the caller examines: a close that fails (on a busy
        # machine the transport can end before it) must not lose them. Said on stderr.
        print("close-session failed: " + type(e).__name__ + ": " + str(e), file=sys.stderr)
    print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
