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
  pipeline USER PASSWORD N [KEY]  N wrong passwords and then PASSWORD (with KEY: a public-key
                          request signed by the private KEY file in its place), sent on one
                          connection in one write, before any answer; prints "refused K" and
                          "ok 1|0" (the answers seen before the connection ended)
  cap USER PASSWORD N     N NETCONF sessions held open at once, then one login more, then (one of
                          them closed) logins until one succeeds, 60 s at most; prints "held K"
                          (the sessions that got the hello), "beyond 1|0" (the login more
                          succeeded) and "after 1|0"
  session USER PASSWORD   a NETCONF session that ends with close-session; prints "replied 1|0"
                          (the close-session answered), "eof 1|0" (the server's end of data
                          came on the channel before its close)
  linger USER PASSWORD SECONDS  a NETCONF session ended by close-session whose connection is kept
                          open SECONDS after the server's end of the channel (an SSH ignore message
                          every 0.2 s, so that the server waits for the client's close); prints
                          "ended 1" (flushed) once the channel has ended, then "lingered SECONDS"
  publickey USER KEY HOW  one login offering the public half of the private KEY file, signed
                          as HOW says: "own" (by KEY), "corrupt" (KEY's signature with its last
                          byte changed) or "signer:OTHER" (by the private key file OTHER);
                          prints "ok 1|0" and "session 1|0" (logged in, the netconf
                          subsystem's hello came)
  hangup USER             one wrong password, the connection closed 1 s later without waiting for
                          its answer; prints "closed 1"
  leave USER STAGE        the client says goodbye (an SSH disconnect) and closes the connection
                          once a login without credentials was refused (STAGE "none") or after one
                          wrong password's answer ("refused"); prints "left 1"
  twochannels USER PASSWORD  a NETCONF session's channel (its hello read), then a second session
                          channel asked on the same connection, then a hello and a get of the
                          timers on the first; prints "second 1|0" (the second channel was
                          opened) and "answered 1|0" (the get's reply, read by lxml, holds data)
  afterrefusal USER N     N connections each refused one wrong password and held open, then one
                          connection more; prints "held N" and "beyond 1|0" (it was admitted)
  beside USER PASSWORD THREADS COUNT  THREADS threads guess (one wrong password a connection,
                          again and again) while COUNT logins with PASSWORD are made one after
                          the other, all from SOURCE; prints "ok K" (the logins that succeeded)
                          and "guesses N" (the wrong passwords answered meanwhile)
  logins USER PASSWORD COUNT  COUNT logins one after the other; prints "ok K"
  crowded USER PASSWORD SILENT KEXED COUNT  SILENT connections that send half a key exchange and
                          KEXED ones that finish the key exchange, each then silent and opened
                          again 50 ms after the server closes it, all from SOURCE; once all have
                          been opened, COUNT logins one after the other; prints "ok K", "silent N"
                          and "kexed N" (the connections of each kind opened)
  kexstream USER PASSWORD RATE COUNT  a new connection from SOURCE RATE times a second, each
                          finishing its key exchange and then sending an SSH ignore message every
                          0.1 s until the server ends it; once 8 are open, COUNT logins one after
                          the other from SOURCE, 0.3 s apart; prints "ok K", "opened N" (the stream's
                          connections), "before N" (logins that ended before their key exchange
                          was done: refused at the accept, or ended in the key exchange), and for
                          the logins that failed past it "letgo N" (told the agent's text for a
                          connection let go, in a banner or the disconnect), "otherwise N" (told
                          another reason) and "untold N" (told nothing)
  displaced USER PASSWORD HOLDERS  HOLDERS connections that finish their key exchange and keep
                          sending (an SSH ignore message every 0.1 s); then the operator's, whose
                          client sends one wrong password and, answered, waits (as one typing the
                          password again) while a newer connection of SOURCE comes 0.7 s later;
                          then PASSWORD on the operator's connection; prints "newer 1|0"
                          (the newer one was answered past its key exchange), "ok 1|0" (the
                          operator's login) and "told 1|0" (the operator's client was told the
                          agent's text for a connection let go)
  outdone USER PASSWORD HOLDERS  HOLDERS connections that finish their key exchange and then
                          wait, silent (1 s first); then a login whose client is held in its key exchange
                          after its KEXINIT until a newer connection of SOURCE has done its key
                          exchange and been answered past it; prints "held N" (the holders
                          connected), "paused 1|0" (the login was held), "newer 1|0" (the newer
                          one was answered) and "ok 1|0" (the login)
  behind USER PASSWORD PLACES  PLACES connections that send a banner and read the server's; then
                          a login held after its KEXINIT (as "outdone"); then the PLACES closed
                          and as many new ones made, each sending a banner (read the server's)
                          and then a byte every 0.1 s; then the login goes on; prints "held N",
                          "ended N" (closed by the server after our close), "opened N",
                          "paused 1|0" and "ok 1|0"
  sessions USER PASSWORD COUNT [LIMIT]  COUNT NETCONF sessions one after the other, each a hello
                          and a get of the timers, its reply parsed by lxml; prints "ok K" (the
                          sessions whose get was answered with data within LIMIT seconds of the
                          connect, 10 unless given), "refused K"
                          (right passwords answered as wrong), "seconds S S ..." (each session's
                          time, 0 when it failed)
  guessing USER PASSWORD THREADS COUNT  as "beside", but the operator's COUNT turns are NETCONF
                          sessions as "sessions" makes them; prints "ok K", "refused K",
                          "seconds ..." and "guesses N"
  spread USER SOURCES SECONDS  one thread on each address of SOURCES (FIRST-LAST of the last
                          byte of SOURCE, as 127.0.3.1-100) guessing for SECONDS; prints "guesses N"
                          (the wrong passwords answered within SECONDS), "refused N" (connections refused before
                          a password), "rate R" (answered wrong passwords a second after the first
                          second)
  idle USER PASSWORD N SECONDS  N NETCONF sessions opened (hellos exchanged), left idle SECONDS,
                          then a get of the timers on each, one after the other; prints "held K"
                          (the sessions opened), "answered K" (gets answered with an rpc-reply that
                          lxml reads), "ms MS MS ..." (each get's time to its reply)
  stall USER PASSWORD N   a NETCONF session with a channel window of 1 GiB that asks N replies of
                          the largest module's text and then stops itself (SIGSTOP), reading
                          neither its channel nor its socket again; prints "pid PID" and "asked 1"
                          before it stops (the caller ends it)
SOURCE is the local address the connections are made from (127.0.0.2, ..., or ::1 towards an
IPv6 HOST).
Every mode also prints the first SSH disconnect the server sent, if any: "disconnect CODE" (the
reason code) and "said TEXT" (its description).
"""
import logging
import os
import re
import signal
import socket
import sys
import threading
import time

import paramiko

# The disconnects the server sent, as paramiko logs them: (reason code, description).
DISCONNECTS = []
# The same by the transport's log channel (set_log_channel), for the modes that tell their
# connections apart.
DISCONNECTS_BY_CHANNEL = {}


class DisconnectSeen(logging.Handler):
    def emit(self, record):
        said = re.match(r"Disconnect \(code (\d+)\): (.*)", record.getMessage())
        if said:
            DISCONNECTS.append((int(said.group(1)), said.group(2)))
            DISCONNECTS_BY_CHANNEL.setdefault(record.name, []).append(said.group(2))


logging.getLogger("paramiko.transport").addHandler(DisconnectSeen())
logging.getLogger("paramiko.transport").setLevel(logging.INFO)

TIMEOUT = 120
WRONG = "not-the-password"


def connect(host, port, source, log_channel=None):
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(TIMEOUT)
    sock.bind((source, 0))
    sock.connect((host, port))
    transport = paramiko.Transport(sock)
    if log_channel is not None:
        transport.set_log_channel(log_channel)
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


def timed_login(log_in):
    """(logged in, seconds) of one login attempt made by log_in()."""
    start = time.monotonic()
    try:
        log_in()
        ok = True
    except paramiko.AuthenticationException:
        ok = False
    return ok, time.monotonic() - start


def attempt(transport, user, password):
    """(logged in, seconds) of one password attempt."""
    ok, seconds = timed_login(lambda: transport.auth_password(user, password))
    return ok and transport.is_authenticated(), seconds


def last_attempt(transport, user, password):
    """Whether PASSWORD logs in; a refusal waits for the server's end, so that what the server
    said is read."""
    try:
        ok, _ = attempt(transport, user, password)
    except (paramiko.SSHException, EOFError, OSError):
        ok = False  # the server ended the connection
    if not ok:
        wait_for_the_servers_end(transport)
    return ok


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


def key_attempt(transport, user, key):
    """(logged in, seconds) of one public key attempt."""
    ok, seconds = timed_login(lambda: transport.auth_publickey(user, key))
    return ok and transport.is_authenticated(), seconds


def cutoff(host, port, source, user, password, wrong, key_file=None):
    """WRONG failed logins (wrong passwords, or KEY_FILE's key when given), then the right password."""
    key = paramiko.RSAKey.from_private_key_file(key_file) if key_file else None
    transport = connect(host, port, source)
    refused = 0
    for _ in range(wrong):
        try:
            ok, _ = key_attempt(transport, user, key) if key else attempt(transport, user, WRONG)
        except (paramiko.SSHException, EOFError, OSError):
            break  # the connection ended
        refused += 0 if ok else 1
    ok = last_attempt(transport, user, password)
    transport.close()
    return {"refused": [refused], "ok": [1 if ok else 0]}


class Gather:
    """Takes what paramiko writes, so that several packets leave in one write. Everything else
    goes to the connection's socket: the transport's reader thread asks the packetizer's socket
    anew after each of its read timeouts (0.1 s), however long the requests take to make."""

    def __init__(self, sock):
        self.sock = sock
        self.data = b""

    def send(self, data):
        self.data += bytes(data)
        return len(data)

    def __getattr__(self, name):
        return getattr(self.sock, name)


def login_request(user, method):
    """The head of a login request of USER by METHOD for the connection service; the method's
    own fields follow it."""
    m = paramiko.Message()
    m.add_byte(paramiko.common.cMSG_USERAUTH_REQUEST)
    m.add_string(user)
    m.add_string("ssh-connection")
    m.add_string(method)
    return m


def password_request(user, password):
    m = login_request(user, "password")
    m.add_boolean(False)
    m.add_string(password)
    return m


def signed_key_request(handler, user, key_file):
    """A public-key login request signed by the private KEY file, as paramiko's own is made."""
    key = paramiko.RSAKey.from_private_key_file(key_file)
    key_type, bits = handler._get_key_type_and_bits(key)
    algorithm = handler._finalize_pubkey_algorithm(key_type)
    m = login_request(user, "publickey")
    m.add_boolean(True)
    m.add_string(algorithm)
    m.add_string(bits)
    m.add_string(key.sign_ssh_data(handler._get_session_blob(key, "ssh-connection", user, algorithm), algorithm))
    return m


def pipeline(host, port, source, user, password, wrong, key_file=None):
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
    gather = Gather(sock)
    packetizer._Packetizer__socket = gather
    last = signed_key_request(handler, user, key_file) if key_file else password_request(user, password)
    for m in [password_request(user, WRONG) for _ in range(wrong)] + [last]:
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


def netconf_channel(transport):
    """The netconf subsystem's channel of a logged-in transport and the server's hello read on it."""
    channel = transport.open_session()
    channel.settimeout(TIMEOUT)
    channel.invoke_subsystem("netconf")
    return channel, read_message(channel)


def read_message(channel):
    """What the channel brings up to and with the end-of-message mark (or its end)."""
    received = b""
    while b"]]>]]>" not in received:
        data = channel.recv(65536)
        if not data:
            break
        received += data
    return received


def open_session(host, port, source, user, password):
    """A logged-in transport whose netconf channel has read the server's hello, or None."""
    transport = None
    try:
        transport = connect(host, port, source)
        transport.auth_password(user, password)
        _, hello = netconf_channel(transport)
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
    ok = last_attempt(transport, user, password)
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


def linger(host, port, source, user, password, seconds):
    transport = connect(host, port, source)
    transport.auth_password(user, password)
    channel = transport.open_session()
    channel.settimeout(TIMEOUT)
    channel.invoke_subsystem("netconf")
    channel.sendall(HELLO + CLOSE)
    while channel.recv(65536):
        pass
    print("ended 1", flush=True)
    until = time.monotonic() + seconds
    while time.monotonic() < until and transport.is_active():
        transport.send_ignore()
        time.sleep(0.2)
    transport.close()
    return {"lingered": [seconds]}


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
    session = False
    if ok:
        try:
            session = b"<session-id>" in netconf_channel(transport)[1]
        except (paramiko.SSHException, EOFError, OSError):
            pass
    transport.close()
    return {"ok": [1 if ok else 0], "session": [1 if session else 0]}


def hangup(host, port, source, user):
    transport = connect(host, port, source)
    threading.Thread(target=attempt, args=(transport, user, WRONG), daemon=True).start()
    time.sleep(1)
    transport.close()
    return {"closed": [1]}


def leave(host, port, source, user, stage):
    transport = connect(host, port, source)
    if stage == "none":
        try:
            transport.auth_none(user)  # answered once the key exchange is over on both sides
        except paramiko.BadAuthenticationType:
            pass
    elif stage == "refused":
        attempt(transport, user, WRONG)
    goodbye = paramiko.Message()
    goodbye.add_byte(paramiko.common.cMSG_DISCONNECT)
    goodbye.add_int(11)  # by application
    goodbye.add_string("goodbye")
    goodbye.add_string("")  # no language tag
    transport._send_message(goodbye)
    transport.close()
    return {"left": [1]}


def two_channels(host, port, source, user, password):
    from lxml import etree
    transport = connect(host, port, source)
    transport.auth_password(user, password)
    channel, _ = netconf_channel(transport)
    try:
        transport.open_session(timeout=TIMEOUT)
        second = True
    except paramiko.ChannelException:
        second = False  # refused by the server
    channel.sendall(HELLO + GET_TIMERS)
    received = read_message(channel)
    answered = False
    try:
        reply = etree.fromstring(received.split(b"]]>]]>")[0].strip())
        answered = reply.tag == "{urn:ietf:params:xml:ns:netconf:base:1.0}rpc-reply" and reply.get("message-id") == "7" and \
            reply.find("{urn:ietf:params:xml:ns:netconf:base:1.0}data") is not None
    except etree.XMLSyntaxError:
        pass
    transport.close()
    return {"second": [1 if second else 0], "answered": [1 if answered else 0]}


def after_refusal(host, port, source, user, count):
    """COUNT connections each with one wrong password, held open; then one connection more."""
    held = []
    for _ in range(count):
        transport = connect(host, port, source)
        attempt(transport, user, WRONG)
        held.append(transport)
    try:
        connect(host, port, source).close()
        beyond = True
    except (paramiko.SSHException, EOFError, OSError):
        beyond = False
    for t in held:
        t.close()
    return {"held": [len(held)], "beyond": [1 if beyond else 0]}


def logins(host, port, source, user, password, count):
    return {"ok": [sum(1 for _ in range(count) if logs_in(host, port, source, user, password))]}


# A banner and the start of a KEXINIT announcing 1000 bytes (the tests' half key exchange).
HALF_KEXINIT = (b"SSH-2.0-Probe_1.0\r\n" + b"\x00\x00\x03\xe8\x04\x14" + b"\x5a" * 16 + b"\x00\x00\x00\xc8" +
                b"curve25519-sha256,")


def crowded(host, port, source, user, password, silent, kexed, count):
    stop = threading.Event()
    lock = threading.Lock()
    opened = {"silent": 0, "kexed": 0}

    def counted(kind):
        with lock:
            opened[kind] += 1

    def half_kex():
        while not stop.is_set():
            try:
                sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
                sock.bind((source, 0))
                sock.connect((host, port))
                sock.sendall(HALF_KEXINIT)
                counted("silent")
                sock.settimeout(0.2)
                while not stop.is_set():
                    try:
                        if not sock.recv(4096):
                            break
                    except socket.timeout:
                        continue
                sock.close()
            except OSError:
                pass
            time.sleep(0.05)

    def finished_kex():
        while not stop.is_set():
            try:
                transport = connect(host, port, source)
                counted("kexed")
                while transport.is_active() and not stop.is_set():
                    time.sleep(0.05)
                transport.close()
            except (paramiko.SSHException, EOFError, OSError):
                pass
            time.sleep(0.05)

    crowd = [threading.Thread(target=half_kex, daemon=True) for _ in range(silent)]
    crowd += [threading.Thread(target=finished_kex, daemon=True) for _ in range(kexed)]
    for c in crowd:
        c.start()
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with lock:
            if opened["silent"] >= silent and opened["kexed"] >= kexed:
                break
        time.sleep(0.05)
    time.sleep(1)  # the crowd's connections wait, silent
    ok = sum(1 for _ in range(count) if logs_in(host, port, source, user, password))
    stop.set()
    with lock:
        return {"ok": [ok], "silent": [opened["silent"]], "kexed": [opened["kexed"]]}


# What the agent tells a connection it lets go for a newer one of its address.
LET_GO_TEXT = "too many connections from its address: let go for a newer one"


def kex_stream(host, port, source, user, password, rate, count):
    stop = threading.Event()
    lock = threading.Lock()
    opened = [0]

    def one_of_the_stream():
        try:
            transport = connect(host, port, source)
        except (paramiko.SSHException, EOFError, OSError):
            return
        with lock:
            opened[0] += 1
        keep_sending(transport, stop)
        transport.close()

    def stream():
        while not stop.wait(1.0 / rate):
            threading.Thread(target=one_of_the_stream, daemon=True).start()

    streamer = threading.Thread(target=stream, daemon=True)
    streamer.start()
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with lock:
            if opened[0] >= 8:
                break
        time.sleep(0.05)
    result = {"ok": 0, "before": 0, "letgo": 0, "otherwise": 0, "untold": 0}
    for i in range(count):
        time.sleep(0.3)  # the logins spread over the stream's renewals of the address's places
        channel = "paramiko.transport.operator%d" % i
        try:
            transport = connect(host, port, source, channel)
        except (paramiko.SSHException, EOFError, OSError):
            # Refused at the accept (told in the clear, which paramiko does not read) or ended
            # in its key exchange.
            result["before"] += 1
            continue
        ok = last_attempt(transport, user, password)
        said = list(DISCONNECTS_BY_CHANNEL.get(channel, []))
        banner = transport.get_banner()
        if banner:
            said.append(banner.decode("utf-8", "replace").strip())
        transport.close()
        if ok:
            result["ok"] += 1
        elif any(LET_GO_TEXT in text for text in said):
            result["letgo"] += 1
        else:
            result["otherwise" if said else "untold"] += 1
    stop.set()
    with lock:
        result["opened"] = opened[0]
    return {name: [value] for name, value in result.items()}


# The longest SSH identification line (RFC 4253 section 4.2): a client that has sent more has
# begun its first key exchange packet.
LONGEST_IDENTIFICATION_LINE = 255


class HeldAfterKexInit:
    """A client's socket that holds the client's first write after its KEXINIT (its key
    exchange begun, its bytes past an identification line) until `go` is set; `held` is set
    when it starts to hold. Everything else goes to the connection's socket."""

    def __init__(self, sock, go):
        self.sock = sock
        self.go = go
        self.held = threading.Event()
        self.sent = 0

    def send(self, data):
        if self.sent > LONGEST_IDENTIFICATION_LINE and not self.held.is_set():
            self.held.set()
            self.go.wait(TIMEOUT)
        n = self.sock.send(data)
        self.sent += n
        return n

    def __getattr__(self, name):
        return getattr(self.sock, name)


def connected(host, port, source, count):
    """COUNT connections of SOURCE past their key exchange (those the server took)."""
    held = []
    for _ in range(count):
        try:
            held.append(connect(host, port, source))
        except (paramiko.SSHException, EOFError, OSError):
            pass
    return held


def newer_answered(host, port, source, user):
    """Whether a new connection of SOURCE is answered past its key exchange (its login service
    asked for: answered once it has a place, a thread of its own)."""
    try:
        newcomer = connect(host, port, source)
    except (paramiko.SSHException, EOFError, OSError):
        return False
    newer = False
    try:
        newcomer.auth_none(user)
    except paramiko.BadAuthenticationType:
        newer = True
    except (paramiko.SSHException, EOFError, OSError):
        pass
    newcomer.close()
    return newer


def keep_sending(transport, stop):
    """Sends an SSH ignore message every 0.1 s until `stop` is set or the transport ends."""
    try:
        while transport.is_active() and not stop.is_set():
            transport.send_ignore()
            time.sleep(0.1)
    except (paramiko.SSHException, EOFError, OSError):
        pass


def displaced(host, port, source, user, password, holders):
    stop = threading.Event()
    held = connected(host, port, source, holders)
    senders = [threading.Thread(target=keep_sending, args=(t, stop), daemon=True) for t in held]
    for sender in senders:
        sender.start()
    channel = "paramiko.transport.displaced"
    operator = connect(host, port, source, channel)
    attempt(operator, user, WRONG)
    time.sleep(0.7)  # the operator silent, as one typing its password again: the newer one comes now
    newer = newer_answered(host, port, source, user)
    ok = last_attempt(operator, user, password)
    operator.close()
    stop.set()
    for t in held:
        t.close()
    told = any(LET_GO_TEXT in text for text in DISCONNECTS_BY_CHANNEL.get(channel, []))
    return {"newer": [1 if newer else 0], "ok": [1 if ok else 0], "told": [1 if told else 0]}


def outdone(host, port, source, user, password, holders):
    """HOLDERS connections that finish their key exchange and then wait, silent (1 s); then the
    operator's, held in its key exchange after its KEXINIT until a newer connection of the same
    address has done its whole key exchange and been answered past it (its login service asked
    for); then the operator's key exchange and login go on."""
    held = connected(host, port, source, holders)
    time.sleep(1)  # the holders silent half a second or more: no longer answering the server
    thread, slow, go, result = held_operator(host, port, source, user, password)
    newer = newer_answered(host, port, source, user)
    go.set()
    thread.join(TIMEOUT)
    for t in held:
        t.close()
    return {"held": [len(held)], "newer": [1 if newer else 0], "paused": [1 if slow.held.is_set() else 0],
            "ok": [1 if result.get("ok") else 0]}


def banner_sent(host, port, source):
    """A connection that has sent a banner and read the server's (it has been taken), or None."""
    try:
        sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
        sock.settimeout(TIMEOUT)
        sock.bind((source, 0))
        sock.connect((host, port))
        sock.sendall(b"SSH-2.0-x\r\n")
        line = b""
        while not line.endswith(b"\n"):
            got = sock.recv(1)
            if not got:
                sock.close()
                return None
            line += got
        return sock
    except OSError:
        return None


def ended_by_the_server(sock):
    """Our end of `sock` closed; whether the server then closed its own."""
    try:
        sock.shutdown(socket.SHUT_WR)
        while sock.recv(4096):
            pass
        return True
    except OSError:
        return False
    finally:
        sock.close()


def held_operator(host, port, source, user, password):
    """The operator's login on its own thread, its client held after its KEXINIT (see
    HeldAfterKexInit) until the returned event is set; the thread, the held socket and the
    result (its "ok" once the thread has ended)."""
    go = threading.Event()
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(TIMEOUT)
    sock.bind((source, 0))
    sock.connect((host, port))
    slow = HeldAfterKexInit(sock, go)
    result = {}

    def operator():
        try:
            transport = paramiko.Transport(slow)
            transport.banner_timeout = TIMEOUT
            transport.auth_timeout = TIMEOUT
            transport.start_client(timeout=TIMEOUT)
            ok, _ = attempt(transport, user, password)
            transport.close()
        except (paramiko.SSHException, EOFError, OSError):
            ok = False
        result["ok"] = ok

    thread = threading.Thread(target=operator, daemon=True)
    thread.start()
    slow.held.wait(TIMEOUT)
    return thread, slow, go, result


def behind(host, port, source, user, password, places):
    """PLACES connections that send a banner and are answered; then the operator's, held after
    its KEXINIT; then the PLACES closed (the server closing them too) and as many new ones made,
    each sending its banner and then a byte every 0.1 s; then the operator's key exchange and
    login go on."""
    old = [s for s in (banner_sent(host, port, source) for _ in range(places)) if s is not None]
    thread, slow, go, result = held_operator(host, port, source, user, password)
    ended = sum(1 for s in old if ended_by_the_server(s))
    new = [s for s in (banner_sent(host, port, source) for _ in range(places)) if s is not None]
    stop = threading.Event()

    def trickle():
        while not stop.wait(0.1):
            for s in new:
                try:
                    s.send(b"z")
                except OSError:
                    pass

    trickler = threading.Thread(target=trickle, daemon=True)
    trickler.start()
    go.set()
    thread.join(TIMEOUT)
    stop.set()
    trickler.join()
    for s in new:
        s.close()
    return {"held": [len(old)], "ended": [ended], "opened": [len(new)], "paused": [1 if slow.held.is_set() else 0],
            "ok": [1 if result.get("ok") else 0]}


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


GET_TIMERS = (b'<rpc message-id="7" xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><get><filter type="subtree">'
              b'<enb-internal xmlns="http://www.orvanta.com/ns/yang/orvanta-enb-internal"><timers/></enb-internal>'
              b'</filter></get></rpc>]]>]]>')


def netconf_session(host, port, source, user, password, limit=10.0):
    """(answered, refused): a hello and a get of the timers within `limit` seconds of the connect,
    the reply a well-formed rpc-reply holding <data>; refused when the right password was answered
    as a wrong one."""
    from lxml import etree
    start = time.monotonic()
    transport = None
    try:
        transport = connect(host, port, source)
        try:
            transport.auth_password(user, password)
        except paramiko.AuthenticationException:
            return False, True
        channel = transport.open_session()
        channel.settimeout(max(0.1, limit - (time.monotonic() - start)))
        channel.invoke_subsystem("netconf")
        channel.sendall(HELLO + GET_TIMERS)
        received = b""
        while received.count(b"]]>]]>") < 2 and time.monotonic() - start < limit:
            data = channel.recv(65536)
            if not data:
                break
            received += data
        messages = received.split(b"]]>]]>")
        if len(messages) < 3:
            return False, False
        reply = etree.fromstring(messages[1].strip())
        ok = reply.tag == "{urn:ietf:params:xml:ns:netconf:base:1.0}rpc-reply" and reply.get("message-id") == "7" and \
            reply.find("{urn:ietf:params:xml:ns:netconf:base:1.0}data") is not None
        ok = ok and time.monotonic() - start <= limit
        # The session ends before the next one starts (one session is served at a time).
        channel.sendall(CLOSE)
        while channel.recv(65536):
            pass
        return ok, False
    except (paramiko.SSHException, EOFError, OSError, etree.XMLSyntaxError):
        return False, False
    finally:
        if transport is not None:
            transport.close()


def sessions(host, port, source, user, password, count, limit=10.0):
    ok, refused, seconds = 0, 0, []
    for _ in range(count):
        start = time.monotonic()
        answered, wrong = netconf_session(host, port, source, user, password, limit)
        ok += 1 if answered else 0
        refused += 1 if wrong else 0
        seconds.append(round(time.monotonic() - start, 3) if answered else 0)
    return {"ok": [ok], "refused": [refused], "seconds": seconds}


def guesser(host, port, source, user, stop, guesses, refused=None, pause=0.05):
    while not stop.is_set():
        try:
            transport = connect(host, port, source)
        except (paramiko.SSHException, EOFError, OSError):
            if refused is not None:
                refused.append(1)
            time.sleep(pause)  # refused at the accept: again, not in a busy loop
            continue
        try:
            ok, _ = attempt(transport, user, WRONG)
            if not ok:
                guesses.append(time.monotonic())
        except (paramiko.SSHException, EOFError, OSError):
            time.sleep(0.05)
        transport.close()


def guessing(host, port, source, user, password, threads, count):
    stop = threading.Event()
    guesses = []
    guessers = [threading.Thread(target=guesser, args=(host, port, source, user, stop, guesses), daemon=True)
                for _ in range(threads)]
    for g in guessers:
        g.start()
    time.sleep(2)  # the guesses are under way before the first session
    result = sessions(host, port, source, user, password, count)
    result["guesses"] = [len(guesses)]
    stop.set()
    return result


def spread(host, port, source, user, sources, seconds):
    first, last = (int(x) for x in sources.split("-"))
    prefix = source.rsplit(".", 1)[0]
    stop = threading.Event()
    guesses, refused = [], []
    threads = [threading.Thread(target=guesser, args=(host, port, "%s.%d" % (prefix, i), user, stop, guesses, refused, 0.25),
                                daemon=True) for i in range(first, last + 1)]
    start = time.monotonic()
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    # The answers of the SECONDS from the start: on a busy machine this thread may wake from its
    # sleep late, and answers after the span would count too.
    within = [t for t in guesses if t - start <= seconds]
    counted = [t for t in within if t - start >= 1.0]
    span = max(0.001, seconds - 1.0)
    return {"guesses": [len(within)], "refused": [len(refused)], "rate": [round(len(counted) / span, 3)]}


def idle(host, port, source, user, password, count, seconds):
    from lxml import etree
    held = []
    for _ in range(count):
        try:
            transport = connect(host, port, source)
            transport.auth_password(user, password)
            channel, _ = netconf_channel(transport)
            channel.sendall(HELLO)
            held.append((transport, channel))
        except (paramiko.SSHException, EOFError, OSError):
            pass
    time.sleep(seconds)
    answered, times = 0, []
    for transport, channel in held:
        start = time.monotonic()
        try:
            channel.sendall(GET_TIMERS)
            received = read_message(channel)
            reply = etree.fromstring(received.split(b"]]>]]>")[0].strip())
            if reply.tag == "{urn:ietf:params:xml:ns:netconf:base:1.0}rpc-reply":
                answered += 1
                times.append(round((time.monotonic() - start) * 1000, 2))
        except (paramiko.SSHException, EOFError, OSError, etree.XMLSyntaxError):
            pass
    for transport, _ in held:
        transport.close()
    return {"held": [len(held)], "answered": [answered], "ms": times}


GET_SCHEMA = (b'<get-schema xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring"><identifier>orvanta-enb'
              b'</identifier></get-schema>')


def stall(host, port, source, user, password, count):
    transport = connect(host, port, source)
    transport.auth_password(user, password)
    # The window lets the server write far more than the sockets between hold.
    channel = transport.open_session(window_size=1 << 30)
    channel.settimeout(TIMEOUT)
    channel.invoke_subsystem("netconf")
    read_message(channel)
    requests = b"".join(b'<rpc message-id="%d" xmlns="urn:ietf:params:xml:ns:netconf:base:1.0">' % i + GET_SCHEMA +
                        b"</rpc>]]>]]>" for i in range(1, count + 1))
    channel.sendall(HELLO + requests)
    print("pid", os.getpid())
    print("asked 1")
    sys.stdout.flush()
    os.kill(os.getpid(), signal.SIGSTOP)
    return {}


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
        result = cutoff(host, port, source, args[0], args[1], int(args[2]), args[3] if len(args) > 3 else None)
    elif mode == "pipeline":
        result = pipeline(host, port, source, args[0], args[1], int(args[2]), args[3] if len(args) > 3 else None)
    elif mode == "cap":
        result = cap(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "beside":
        result = beside(host, port, source, args[0], args[1], int(args[2]), int(args[3]))
    elif mode == "hangup":
        result = hangup(host, port, source, args[0])
    elif mode == "leave":
        result = leave(host, port, source, args[0], args[1])
    elif mode == "twochannels":
        result = two_channels(host, port, source, args[0], args[1])
    elif mode == "afterrefusal":
        result = after_refusal(host, port, source, args[0], int(args[1]))
    elif mode == "sessions":
        result = sessions(host, port, source, args[0], args[1], int(args[2]), float(args[3]) if len(args) > 3 else 10.0)
    elif mode == "guessing":
        result = guessing(host, port, source, args[0], args[1], int(args[2]), int(args[3]))
    elif mode == "spread":
        result = spread(host, port, source, args[0], args[1], float(args[2]))
    elif mode == "idle":
        result = idle(host, port, source, args[0], args[1], int(args[2]), float(args[3]))
    elif mode == "crowded":
        result = crowded(host, port, source, args[0], args[1], int(args[2]), int(args[3]), int(args[4]))
    elif mode == "behind":
        result = behind(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "kexstream":
        result = kex_stream(host, port, source, args[0], args[1], float(args[2]), int(args[3]))
    elif mode == "displaced":
        result = displaced(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "outdone":
        result = outdone(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "logins":
        result = logins(host, port, source, args[0], args[1], int(args[2]))
    elif mode == "session":
        result = session(host, port, source, args[0], args[1])
    elif mode == "linger":
        result = linger(host, port, source, args[0], args[1], float(args[2]))
    elif mode == "stall":
        result = stall(host, port, source, args[0], args[1], int(args[2]))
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
