#pragma once
// mgmtagent's binding to the NETCONF server library (libnetconf2 over libssh, libyang for
// the YANG schemas): the server set-up, the RPC callbacks of get, get-config, edit-config
// and the reboot RPC, and the session loop.
//
// These are this module's functions, not a service behind a facade: there is no abstract
// server service with a replaceable implementation and a facade over it (its slots: the
// response queue's creation and release, which NcModule does, then the server's creation,
// destruction, model set-up, start, request loop and time-outs). Nothing stands in for the
// server (the tests drive it whole, over SSH), so nothing would call through such slots.
//
// Settings (environment):
//   NETCONF_MODEL_PATH     folder of our YANG modules (<module>@<revision>.yang)
//   LIBYANG_SEARCH_DIR     further YANG search folders, ':'-separated (the standard IETF
//                          modules: /usr/share/yuma/modules/ietf is always searched last)
//   NETCONF_HOST_KEY_PATH  SSH host private key (PEM or OpenSSH format), default
//                          /etc/netconf/ssh_host_ed25519_key (under ENB_ROOT); a missing
//                          file is generated as an Ed25519 key
//   NETCONF_PLAIN_SOCKETS  exactly "true": plain TCP, unauthenticated, loopback only
//   NETCONF_PORT           TCP port, default 830
//   NETCONF_ADDRESS        SSH listening address, default "0.0.0.0"
//   NETCONF_USERS          ','-separated accounts allowed to log in, default "admin";
//                          logins of any other account are refused
//   NETCONF_PASSWORD_FILE  "user:crypt-hash" lines checked for password logins; unset: the
//                          system's account database (shadow) of the allowed accounts
//   NETCONF_AUTHORIZED_KEYS ','-separated "user:/path/key.pub" public keys
//   NETCONF_MAX_SESSIONS   sessions served at once, default 1
//   NETCONF_MAX_CONTENT_BYTES  the largest configuration an edit-config may carry (names
//                          and texts), default 1048576; a larger one is refused too-big
//   NETCONF_MAX_MESSAGE_BYTES  the largest message read (framing excluded), default 4194304;
//                          a larger one is refused too-big as it arrives, and its session closed
//   NETCONF_MAX_ATTRIBUTES attributes on one element (namespace declarations included), 16
//   NETCONF_MAX_NAMESPACES namespace declarations in one message, default 4096
//   NETCONF_MAX_ELEMENTS   elements in one message, default 10000; beyond any of the three
//                          the message is refused too-big before the library reads it
//   NETCONF_IDLE_TIMEOUT   seconds without a request after which a session is closed,
//                          default 600; 0 never
//   NETCONF_KEX_TIMEOUT    seconds for the client's banner and the key exchange, default 5
//   NETCONF_MAX_STARTUPS   connections not logged in yet: start:rate:full, default start 10,
//                          rate 30 (percent), full 60
//   NETCONF_MAX_STARTUPS_PER_SOURCE  connections not logged in yet from one address, default 4
//                          (from one IPv6 /64 four times as many)
//   NETCONF_LOGIN_FAILURE_DELAY      milliseconds a refused password holds its address at
//                          first, default 500 (0 none), doubling up to
//   NETCONF_LOGIN_FAILURE_DELAY_MAX  default 4000
// Secrets (passwords, the content of edits) are never logged.

#include <cstdint>
#include <string>

#include "framework/common/GblBase.h"

namespace NetConf {

struct NetconfServerContext;

// Creates the server: YANG context with our modules and features, callbacks, endpoint.
// Null (logged) on failure; nothing is left open then.
NetconfServerContext* createNetconfServer();
// Serves sessions until stopNetconfServer() (from any thread): the transport accepts and
// relays each connection on a thread of its own, this thread polls the library's sessions.
// On the stop every connection is closed before it returns.
void handleRequests(NetconfServerContext* server);
void stopNetconfServer(NetconfServerContext* server);
// Frees the server after handleRequests has returned. Null is ignored.
void destroyNetconfServer(NetconfServerContext* server);
// The port the server listens on (after createNetconfServer).
int netconfServerPort(NetconfServerContext const* server);

// How long an RPC callback waits for the module's answer (10 s; tests shorten it).
void setResponseWaitForTest(std::uint64_t microseconds);
// The idle time-out of the running server, in seconds (tests shorten it).
void setIdleTimeoutForTest(unsigned seconds);
// The delays of refused passwords of the running server, in milliseconds (tests change them).
void setLoginFailureDelayForTest(unsigned firstMs, unsigned maxMs);
// The session loop's longest wait without an event, in milliseconds (1000; tests lengthen it
// or shorten it). The loop takes it at once.
void setIdleCheckForTest(unsigned milliseconds);
// The session loop's pause after a wait that found input the library did not take, in
// milliseconds (10; tests lengthen it). From the loop's next pause on.
void setUntakenInputPauseForTest(unsigned milliseconds);
// The transport's longest wait for the library's reply to a request, in seconds (tests
// shorten it; the running module's server only).
void setReplyWaitForTest(unsigned seconds);

// The module start: response queue, then the network thread (create, serve). 0 started;
// 1 when it cannot serve (startFailure says why).
GBL::CmnResult startNetconfModule();
// Why the last module start failed, in a few words ("cannot listen on 0.0.0.0 port 830: ...",
// "cannot read the host key PATH"); "" when it did not. Thread-safe.
std::string startFailure();
// Stops the network thread and releases the server and the queue (tests and shutdown).
void stopNetconfModule();

}  // namespace NetConf
