#pragma once
// mgmtagent's NETCONF transport: the SSH server (or the plain loopback listener), and for each
// connection the bytes between the client and the NETCONF library. The library only ever sees
// whole messages that passed the checks (NcFraming.h), handed over on a socket pair
// (nc_accept_inout); what breaks the framing, is too big, is not one well-formed XML document
// with the root the library reads at that point, or is an <rpc> without message-id is refused
// here, before the library reads it.
//
// Framing (RFC 6242): the hellos end with "]]>]]>"; after them the session's version (the
// library's verdict on the two hellos) chooses the end-of-message mark (base:1.0) or chunks
// (base:1.1) in both directions. A framing error ends the input of that session alone: what
// was read before it is answered, then the session is closed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NcFraming.h"
#include "NcLoginGuard.h"

struct nc_session;

namespace NetConf {

struct TransportSettings {
  bool plain = false;  // plain TCP on the loopback address, no authentication
  std::string address = "0.0.0.0";
  int port = 830;
  std::string hostKey;       // SSH host private key file
  std::string passwordFile;  // "user:crypt-hash" lines; empty: the system's shadow entries
  std::string shadowFile = "/etc/shadow";  // the system's shadow entries (under ENB_ROOT)
  std::vector<std::string> users;           // accounts allowed to log in
  std::vector<std::string> authorizedKeys;  // "user:/path/key.pub"
  MessageLimits limits;
  unsigned handshakeSeconds = 20;  // SSH handshake, login and hello
  unsigned kexSeconds = 5;         // the client's banner and the key exchange
  unsigned maxConnections = 32;    // logged-in connections at once; one beyond is closed at once
  StartupLimits startups;          // connections not logged in yet
  FailureDelay failureDelay;       // what a refused password costs its source address
  // The longest wait for the library's reply to one request; then the session is closed.
  unsigned replySeconds = 40;
};

// What the transport asks of the NETCONF server.
struct TransportServer {
  // Runs the library's hello on `fd` (blocking, within the hello time-out): the session, which
  // owns `fd` from then on, or null (fd closed).
  std::function<nc_session*(int fd, const char* user)> accept;
  // Hands an accepted session to the server's poll; it may be freed at any time afterwards.
  std::function<void(nc_session*)> admit;
  // The library's own refusal `reply` of `request` (its parse of the request failed), made
  // what the server says of that request (optional; true when `reply` was changed).
  std::function<bool(std::string const& request, std::string& reply)> mendRefusal;
};

class Transport;

// Makes sure the host key file exists (a missing one is generated as an Ed25519 key, private
// to this user). 0, or 1 (logged) when it cannot be written.
int ensureHostKey(std::string const& path);

// Binds the listener (SSH: loads the host key and the authorized keys). Null (logged) on
// failure, nothing left open, and `*why` (when given) the reason in a few words.
Transport* openTransport(TransportSettings const& settings, TransportServer server, std::string* why = nullptr);
// Accepts connections on a thread of its own, each served on a thread of its own. False (errno
// the reason, "Could not create thread !!!!" in the log) when that thread cannot be started.
bool runTransport(Transport* transport);
// Stops accepting, closes every connection and waits for their threads. Returns how many
// connections were closed. Null is ignored.
unsigned stopTransport(Transport* transport);
void freeTransport(Transport* transport);
// Closes the connection of the library session `id` (its replies written first). False when
// no connection carries that session.
bool closeConnectionOf(Transport* transport, std::uint32_t id);
// Changes what a refused password costs its source from now on. Null is ignored.
void setLoginFailureDelay(Transport* transport, FailureDelay delay);
// Changes the longest wait for the library's reply (tests). Null is ignored.
void setReplyWait(Transport* transport, unsigned seconds);

}  // namespace NetConf
