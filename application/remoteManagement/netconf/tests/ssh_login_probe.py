#!/usr/bin/env python3
"""Password logins through paramiko from a chosen source address, timed, for the tests.

Usage: ssh_login_probe.py HOST PORT SOURCE MODE ARGS...
  refusals USERS ROUNDS   ROUNDS times each of the ','-separated USERS with a wrong password,
                          the users in turn, five attempts a connection;
                          prints one line a user: USER SECONDS SECONDS ...
  failures USER COUNT     COUNT connections one after the other, each one wrong password;
                          prints "total SECONDS", "refused N", "each SECONDS SECONDS ..."
  login USER PASSWORD     one login (\\0 in USER or PASSWORD stands for a NUL);
                          prints "ok 1|0" and "seconds SECONDS"
  cutoff USER PASSWORD N  N wrong passwords on one connection, then PASSWORD on it;
                          prints "refused N" and "ok 1|0" (the last login)
  pipeline USER PASSWORD N  N wrong passwords and then PASSWORD, sent on one connection in one
                          write, before any answer; prints "refused K" and "ok 1|0" (the
                          answers seen before the connection ended)
  cap USER PASSWORD N     N NETCONF sessions held open at once, then one login more, then (one of
                          them closed) logins until one succeeds, 60 s at most; prints "held K"
                          (the sessions that got the hello), "beyond 1|0" (the login more
                          succeeded) and "after 1|0"
  session USER PASSWORD   a NETCONF session that ends with close-session; prints "replied 1|0"
                          (the close-session answered), "eof 1|0" (the server's end of data
                          came on the channel before its close)
  publickey USER KEY HOW  one login offering the public half of the private KEY file, signed
                          as HOW says: "own" (by KEY), "corrupt" (KEY's signature with its last
                          byte changed) or "signer:OTHER" (by the private key file OTHER);
                          prints "ok 1|0"
  beside USER PASSWORD THREADS COUNT  THREADS threads guess (one wrong password a connection,
                          again and again) while COUNT logins with PASSWORD are made one after
                          the other, all from SOURCE; prints "ok K" (the logins that succeeded)
                          and "guesses N" (the wrong passwords answered meanwhile)
  logins USER PASSWORD COUNT  COUNT logins one after the other; prints "ok K"
SOURCE is the local address the connections are made from (127.0.0.2, ..., or ::1 towards an
IPv6 HOST).
Every mode also prints the first SSH disconnect the server sent, if any: "disconnect CODE" (the
reason code) and "said TEXT" (its description).
"""
import logging
import os
import re
import socket
import sys
import threading
import time

import paramiko

# The disconnects the server sent, as paramiko logs them: (reason code, description).
DISCONNECTS = []


class DisconnectSeen(logging.Handler):
    def emit(self, record):
        said = re.match(r"Disconnect \(code (\d+)\): (.*)", record.getMessage())
        if said:
            DISCONNECTS.append((int(said.group(1)), said.group(2)))


logging.getLogger("paramiko.transport").addHandler(DisconnectSeen())
logging.getLogger("paramiko.transport").setLevel(logging.INFO)

TIMEOUT = 120
WRONG = "not-the-password"


def connect(host, port, source):
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(TIMEOUT)
    sock.bind((source, 0))
    sock.connect((host, port))
    transport = paramiko.Transport(sock)
    transport.banner_timeout = TIMEOUT
    transport.auth_timeout = TIMEOUT
    transport.start_client(timeout=TIMEOUT)
    return transport


def wait_for_the_servers_end(transport):
    """Until the server has ended a refused connection: a close of our own before its disconnect
    is read would lose what the server said."""
    deadline = time.monotonic() + TIMEOUT
    while transport.is_active() and time.monotonic() < deadline:
        time.sleep(0.05)


def attempt(transport, user, password):
    """(logged in, seconds) of one password attempt."""
    start = time.monotonic()
    try:
        transport.auth_password(user, password)
        ok = transport.is_authenticated()
    except paramiko.AuthenticationException:
        ok = False
    return ok, time.monotonic() - start


def refusals(host, port, source, users, rounds):
    times = {u: [] for u in users}
    transport = None
    used = 0
    for _ in range(rounds):
        for user in users:
            if transport is None or used == 5 or not transport.is_active():
                if transport is not None:
                    transport.close()
                transport = connect(host, port, source)
                used = 0
            times[user].append(attempt(transport, user, WRONG)[1])
            used += 1
    if transport is not None:
        transport.close()
    return times


def failures(host, port, source, user, count):
    start = time.monotonic()
    each = []
    refused = 0
    for _ in range(count):
        transport = connect(host, port, source)
        ok, seconds = attempt(transport, user, WRONG)
        refused += 0 if ok else 1
        each.append(seconds)
        transport.close()
    return {"total": [time.monotonic() - start], "refused": [refused], "each": each}


def login(host, port, source, user, password):
    try:
        transport = connect(host, port, source)
    except (paramiko.SSHException, EOFError, OSError):
        return {"ok": [0], "seconds": [0]}  # refused before the login
    ok, seconds = attempt(transport, user.replace("\\0", "\0"), password.replace("\\0", "\0"))
    transport.close()
    return {"ok": [1 if ok else 0], "seconds": [seconds]}


def cutoff(host, port, source, user, password, wrong):
    transport = connect(host, port, source)
    refused = 0
    for _ in range(wrong):
        try:
            ok, _ = attempt(transport, user, WRONG)
        except (paramiko.SSHException, EOFError, OSError):
            break  # the connection ended
        refused += 0 if ok else 1
    try:
        ok, _ = attempt(transport, user, password)
    except (paramiko.SSHException, EOFError, OSError):
        ok = False
    if not ok:
        wait_for_the_servers_end(transport)
    transport.close()
    return {"refused": [refused], "ok": [1 if ok else 0]}


class Gather:
    """Takes what paramiko writes, so that several packets leave in one write."""

    def __init__(self):
        self.data = b""

    def send(self, data):
        self.data += bytes(data)
        return len(data)


def pipeline(host, port, source, user, password, wrong):
    transport = connect(host, port, source)
    try:
        transport.auth_none(user)  # the userauth service, and paramiko's handler of its answers
    except paramiko.BadAuthenticationType:
        pass
    answers = {"refused": 0, "ok": 0}
    done = threading.Event()
    handler = transport.auth_handler
    table = dict(handler._client_handler_table)
    table[paramiko.common.MSG_USERAUTH_FAILURE] = lambda h, m: answers.update(refused=answers["refused"] + 1)
    table[paramiko.common.MSG_USERAUTH_SUCCESS] = lambda h, m: answers.update(ok=answers["ok"] + 1)
    handler._client_handler_table = table
    packetizer = transport.packetizer
    sock = packetizer._Packetizer__socket
    gather = Gather()
    packetizer._Packetizer__socket = gather
    for secret in [WRONG] * wrong + [password]:
        m = paramiko.Message()
        m.add_byte(paramiko.common.cMSG_USERAUTH_REQUEST)
        m.add_string(user)
        m.add_string("ssh-connection")
        m.add_string("password")
        m.add_boolean(False)
        m.add_string(secret)
        transport._send_message(m)
    packetizer._Packetizer__socket = sock
    sock.sendall(gather.data)
    deadline = time.monotonic() + TIMEOUT
    while transport.is_active() and answers["refused"] + answers["ok"] < wrong + 1 and time.monotonic() < deadline:
        done.wait(0.05)
    if not answers["ok"]:
        wait_for_the_servers_end(transport)
    transport.close()
    return {"refused": [answers["refused"]], "ok": [1 if answers["ok"] else 0]}


HELLO = (b'<hello xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><capabilities><capability>'
         b'urn:ietf:params:netconf:base:1.0</capability></capabilities></hello>]]>]]>')
CLOSE = b'<rpc message-id="1" xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><close-session/></rpc>]]>]]>'


def open_session(host, port, source, user, password):
    """A logged-in transport whose netconf channel has read the server's hello, or None."""
    transport = None
    try:
        transport = connect(host, port, source)
        transport.auth_password(user, password)
        channel = transport.open_session()
        channel.settimeout(TIMEOUT)
        channel.invoke_subsystem("netconf")
        hello = b""
        while b"]]>]]>" not in hello:
            data = channel.recv(65536)
            if not data:
                break
            hello += data
        if b"<session-id>" in hello:
            return transport
    except (paramiko.SSHException, EOFError, OSError):
        pass
    if transport is not None:
        transport.close()
    return None


def logs_in(host, port, source, user, password):
    try:
        transport = connect(host, port, source)
    except (paramiko.SSHException, EOFError, OSError):
        return False
    try:
        ok, _ = attempt(transport, user, password)
    except (paramiko.SSHException, EOFError, OSError):
        ok = False  # the server ended the connection
    if not ok:
        wait_for_the_servers_end(transport)
    transport.close()
    return ok


def cap(host, port, source, user, password, count):
    held = [t for t in (open_session(host, port, source, user, password) for _ in range(count)) if t is not None]
    beyond = logs_in(host, port, source, user, password)
    held.pop().close()
    after = False
    deadline = time.monotonic() + 60
    while not after and time.monotonic() < deadline:
        after = logs_in(host, port, source, user, password)
        if not after:
            time.sleep(0.1)
    for t in held:
        t.close()
    return {"held": [len(held) + 1], "beyond": [1 if beyond else 0], "after": [1 if after else 0]}


def session(host, port, source, user, password):
    transport = connect(host, port, source)
    transport.auth_password(user, password)
    channel = transport.open_session()
    channel.settimeout(TIMEOUT)
    channel.invoke_subsystem("netconf")
    channel.sendall(HELLO + CLOSE)
    received = b""
    while True:
        data = channel.recv(65536)
        if not data:
            break
        received += data
    eof = channel.eof_received
    transport.close()
    return {"replied": [1 if b"<ok/>" in received else 0], "eof": [1 if eof else 0]}


class CorruptSignature(paramiko.RSAKey):
    """KEY's own signature with its last byte changed: the server must not verify it."""

    def sign_ssh_data(self, data, algorithm=None):
        sig = paramiko.Message(super().sign_ssh_data(data, algorithm).asbytes())
        name = sig.get_text()
        blob = bytearray(sig.get_binary())
        blob[-1] ^= 0x01
        out = paramiko.Message()
        out.add_string(name)
        out.add_string(bytes(blob))
        return out


def publickey(host, port, source, user, key_file, how):
    if how == "corrupt":
        key = CorruptSignature.from_private_key_file(key_file)
    elif how.startswith("signer:"):
        offered = paramiko.RSAKey.from_private_key_file(key_file)
        key = paramiko.RSAKey.from_private_key_file(how[len("signer:"):])
        # The request names the offered key; the signature is the other key's.
        key.public_blob = paramiko.PublicBlob(offered.get_name(), offered.asbytes())
    else:
        key = paramiko.RSAKey.from_private_key_file(key_file)
    transport = connect(host, port, source)
    try:
        transport.auth_publickey(user, key)
        ok = transport.is_authenticated()
    except paramiko.AuthenticationException:
        ok = False
    transport.close()
    return {"ok": [1 if ok else 0]}


def logins(host, port, source, user, password, count):
    return {"ok": [sum(1 for _ in range(count) if logs_in(host, port, source, user, password))]}


def beside(host, port, source, user, password, threads, count):
    stop = threading.Event()
    guesses = []

    def guess():
        while not stop.is_set():
            try:
                transport = connect(host, port, source)
                ok, _ = attempt(transport, user, WRONG)
                if not ok:
                    guesses.append(1)
                transport.close()
            except (paramiko.SSHException, EOFError, OSError):
                time.sleep(0.05)  # refused at the accept: again, not in a busy loop

    guessers = [threading.Thread(target=guess, daemon=True) for _ in range(threads)]
    for g in guessers:
        g.start()
    time.sleep(2)  # the guesses are under way before the first login
    ok = sum(1 for _ in range(count) if logs_in(host, port, source, user, password))
    answered = len(guesses)
    stop.set()
    return {"ok": [ok], "guesses": [answered]}


def main():
    # paramiko logs a reset its reader thread meets (a close with our next packet still unread
    # gives one) on stderr, which the tests read with the result: the result lines alone say
    # what happened, and a traceback still shows.
    logging.getLogger("paramiko").addHandler(logging.NullHandler())
    host, port, source, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    args = sys.argv[5:]
    if mode == "refusals":
        result = refusals(host, port, source, args[0].split(","), int(args[1]))
    elif mode == "failures":
        result = failures(host, port, source, args[0], int(args[1]))
    elif mode == "login":
        result = login(host, port, source, args[0], args[1])
    elif mode == "cutoff":
        result = cutoff(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "pipeline":
        result = pipeline(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "cap":
        result = cap(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "beside":
        result = beside(host, port, source, args[0], args[1], int(args[2]), int(args[3]))
    elif mode == "logins":
        result = logins(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "session":
        result = session(host, port, source, args[0], args[1])
    elif mode == "publickey":
        result = publickey(host, port, source, args[0], args[1], args[2])
    else:
        sys.exit("unknown mode " + mode)
    for name, values in result.items():
        print(name, " ".join(str(v) for v in values))
    if DISCONNECTS:
        print("disconnect", DISCONNECTS[0][0])
        print("said", DISCONNECTS[0][1])
    sys.stdout.flush()
    # paramiko's transport threads may still be winding down; the interpreter's own shutdown
    # racing them has aborted in the crypto library ("double free or corruption") after the
    # result was printed, so the probe leaves without it.
    os._exit(0)


if __name__ == "__main__":
    main()
