#pragma once
// mgmtagent's NETCONF transport: the SSH server (or the plain loopback listener), and for each
// connection the bytes between the client and the NETCONF library. The library only ever sees
// whole messages that passed the limits, handed over on a socket pair (nc_accept_inout); what
// breaks the framing, is too big, carries too many attributes, namespace declarations or
// elements, or is an <rpc> without message-id is refused here, before the library reads it.
//
// Framing (RFC 6242): the hellos end with "]]>]]>"; after them the session's version (the
// library's verdict on the two hellos) chooses the end-of-message mark (base:1.0) or chunks
// (base:1.1) in both directions. A framing error ends the input of that session alone: what
// was read before it is answered, then the session is closed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct nc_session;

namespace NetConf {

struct MessageLimits {
  std::size_t maxBytes = 4u << 20;  // one message, framing excluded
  unsigned maxAttributes = 16;      // on one element, namespace declarations included
  unsigned maxNamespaces = 4096;    // namespace declarations in one message
  unsigned maxElements = 10000;     // elements in one message
};

struct TransportSettings {
  bool plain = false;  // plain TCP on the loopback address, no authentication
  std::string address = "0.0.0.0";
  int port = 830;
  std::string hostKey;       // SSH host private key file
  std::string passwordFile;  // "user:crypt-hash" lines; empty: the system's shadow entries
  std::vector<std::string> users;           // accounts allowed to log in
  std::vector<std::string> authorizedKeys;  // "user:/path/key.pub"
  MessageLimits limits;
  unsigned handshakeSeconds = 20;  // SSH handshake, login and hello
  unsigned maxConnections = 32;    // connections at once; one beyond is closed at once
};

// What the transport asks of the NETCONF server.
struct TransportServer {
  // Runs the library's hello on `fd` (blocking, within the hello time-out): the session, which
  // owns `fd` from then on, or null (fd closed).
  std::function<nc_session*(int fd, const char* user)> accept;
  // Hands an accepted session to the server's poll; it may be freed at any time afterwards.
  std::function<void(nc_session*)> admit;
};

class Transport;

// Makes sure the host key file exists (a missing one is generated as an Ed25519 key, private
// to this user). 0, or 1 (logged) when it cannot be written.
int ensureHostKey(std::string const& path);

// Binds the listener (SSH: loads the host key and the authorized keys). Null (logged) on
// failure, nothing left open.
Transport* openTransport(TransportSettings const& settings, TransportServer server);
// Accepts connections on a thread of its own, each served on a thread of its own.
void runTransport(Transport* transport);
// Stops accepting, closes every connection and waits for their threads. Returns how many
// connections were closed. Null is ignored.
unsigned stopTransport(Transport* transport);
void freeTransport(Transport* transport);
// Closes the connection of the library session `id` (its replies written first). False when
// no connection carries that session.
bool closeConnectionOf(Transport* transport, std::uint32_t id);

// ---- framing and message checks (the engine of the transport) ----

// Takes one direction of a NETCONF byte stream apart into messages. Can't fail; a stream that
// breaks the framing, or a message beyond `maxBytes`, stops it for good.
class Deframer {
 public:
  enum class Mode { kEndOfMessage, kChunked };
  enum class State { kNeedMore, kMessage, kFramingError, kTooBig };
  explicit Deframer(std::size_t maxBytes) : maxBytes_(maxBytes) {}
  void setMode(Mode mode) { mode_ = mode; }
  // Consumes bytes of data[0, size) up to the end of the next message (or the fault): the
  // count consumed, `state` what it found. After kMessage, take() hands the message over.
  std::size_t feed(const char* data, std::size_t size, State& state);
  std::string take();
  // What is read of the message under way (for the reply to one refused too big).
  std::string const& partial() const { return message_; }
  const char* fault() const { return fault_; }

 private:
  std::size_t feedEndOfMessage(const char* data, std::size_t size, State& state);
  std::size_t feedChunked(const char* data, std::size_t size, State& state);
  State fail(const char* why);

  std::size_t maxBytes_;
  Mode mode_ = Mode::kEndOfMessage;
  std::string message_;
  const char* fault_ = nullptr;
  // End-of-message mark: how many of its bytes have matched so far.
  unsigned marked_ = 0;
  // Chunks (RFC 6242 section 4.2): where in a header we are, the chunk's remaining data.
  enum class Chunk { kLf, kHash, kFirst, kSize, kEndLf, kData } chunk_ = Chunk::kLf;
  std::uint64_t remaining_ = 0;
  bool anyChunk_ = false;
};

// The frame of one message in the given mode.
std::string frameMessage(std::string const& message, Deframer::Mode mode);

// The verdict on one whole message before the library reads it.
struct MessageCheck {
  enum class Verdict { kPass, kTooBig, kMissingMessageId } verdict = Verdict::kPass;
  std::string why;        // for kTooBig
  std::string messageId;  // of an <rpc>, as written (entities unresolved); "" when none
  bool rpc = false;       // the root is <rpc> of the base namespace
};
// Counts elements, attributes per element and namespace declarations, and reads the root's
// name, namespace and message-id. Text it cannot read as XML ends the scan there (the library
// refuses such a message itself). Can't fail.
MessageCheck checkMessage(std::string const& message, MessageLimits const& limits);
// The <rpc-reply> with one rpc-error of type rpc, written by the transport itself.
std::string transportErrorReply(std::string const& messageId, const char* tag, const char* text,
                                const char* badAttribute = nullptr, const char* badElement = nullptr);

}  // namespace NetConf
