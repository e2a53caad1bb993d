#pragma once
// The engine of mgmtagent's NETCONF transport without any connection: the de-framer of one
// direction of a byte stream (RFC 6242), the frame of a message, the checks of a whole message
// before the NETCONF library reads it, and the transport's own error replies. Pure functions
// and a class holding only its bytes, so a test or a fuzzer drives it without an SSH server.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NetConf {

struct MessageLimits {
  std::size_t maxBytes = 4u << 20;  // one message, framing excluded
  unsigned maxAttributes = 16;      // on one element, namespace declarations included
  unsigned maxNamespaces = 4096;    // namespace declarations in one message
  unsigned maxElements = 10000;     // elements in one message
  unsigned maxDepth = 64;           // elements nested in one another
  std::size_t maxTextBytes = 1u << 20;  // text and CDATA of one message (white space between tags aside)
  unsigned maxNotes = 64;           // comments and processing instructions in one message
  std::size_t maxNoteBytes = 16384;  // their bytes
};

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
  // No message under way: what was read since the last whole message is white space at most
  // (chunked: no chunk header begun either).
  bool betweenMessages() const;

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

// XML white space (the space, tab, carriage return and line feed).
bool isXmlSpace(char c);

// The frame of one message in the given mode.
std::string frameMessage(std::string const& message, Deframer::Mode mode);

// The verdict on one whole message before the library reads it.
struct MessageCheck {
  enum class Verdict {
    kPass,
    kTooBig,            // beyond a limit
    kMissingMessageId,  // an <rpc> without message-id
    kMalformed,         // not one well-formed XML document the checks can read
    kUnexpected,        // a root the library does not read here (a second <hello>, no <rpc>)
    kUnsupported,       // an <rpc> whose operation belongs to a capability the server does not announce
    kBadAttribute,      // an edit's operation attribute of a value no edit operation has ("none")
    kUnknownAttribute,  // an operation attribute in no namespace inside an edit's content
  } verdict = Verdict::kPass;
  std::string why;        // for every verdict but kPass and kMissingMessageId
  std::string badElement;  // kBadAttribute, kUnknownAttribute: the element carrying it (without prefix)
  std::string messageId;  // of the root, as written (references unresolved); "" when none
  bool rpc = false;       // the root is <rpc> of the base namespace
  // A get-schema's <format> whose bare value ("yin", as ncclient writes it under a prefixed
  // element) has no default namespace to resolve against: its text at `formatAt` (length
  // `formatLength`) is to read `formatValue`, the value under the element's own prefix.
  std::size_t formatAt = std::string::npos;
  std::size_t formatLength = 0;
  std::string formatValue;
  // Where a TAB, line feed or carriage return is written literally in an attribute value
  // (ascending): a parser reads each as a space (see readAsParsed).
  std::vector<std::size_t> attributeBlanks;
};
// Passes only one well-formed XML document in UTF-8 (no document type declaration, names of
// the characters of YANG identifiers, every prefix declared) within the limits, whose root
// is <hello> (`hello`: the client's hello is due) or else <rpc> of the base namespace with a
// message-id. Reads the root's message-id even when the message fails later (a message cut
// short gives the id of its reply). Two attributes of one element with one namespace and
// local name, and character references the library refuses (see the scan), are malformed.
// Can't fail.
MessageCheck checkMessage(std::string const& message, MessageLimits const& limits, bool hello);
// A message that passed the checks, made what an XML parser reads for the library, which
// reads line ends and attribute values as they are written: every line end (CR LF, a lone
// CR) one line feed (XML 1.0 section 2.11), every TAB, line feed or CR written in an
// attribute value one space (section 3.3.3), and a get-schema's bare <format> (formatAt)
// its prefixed value. A message-id "a<TAB>b" then comes back "a b", as the client's parser
// read its own request, and a carriage return reaches a value only as "&#13;".
void readAsParsed(std::string& message, MessageCheck const& check);
// The <rpc-reply> with one rpc-error, written by the transport itself: of type protocol for
// operation-not-supported and bad-attribute (the request was read, its operation is refused),
// else of type rpc. Every text is escaped; `messageId` is written as it came (its references kept).
std::string transportErrorReply(std::string const& messageId, const char* tag, const char* text,
                                const char* badAttribute = nullptr, const char* badElement = nullptr);

// `text` as XML character data or attribute value: '&', '<', '>' and both quotes escaped, so
// that no text a client sent becomes markup (nor, in base:1.0, an end-of-message mark).
std::string xmlEscaped(std::string const& text);
// The length of the longest start of `text` of at most `bytes` bytes that ends between two
// UTF-8 characters: a cut there leaves no character in pieces.
std::size_t utf8Cut(std::string const& text, std::size_t bytes);
// `text` without the bytes that are no UTF-8 (a character cut in pieces, a stray byte).
std::string validUtf8(std::string const& text);
// `text` as XML 1.0 can carry it: each character it cannot (a control character other than
// TAB, line feed and carriage return, U+FFFE, U+FFFF) and each byte that is no UTF-8 (a
// stray byte, an overlong form, a surrogate) becomes U+FFFD; how many in `replaced`.
std::string xmlCarriable(std::string const& text, std::size_t& replaced);
// A message the library wrote, made what an XML parser reads as the library meant it: the
// bytes of a character its ~20-byte cut of a quoted value left in pieces are dropped, and the
// TAB, line feed and carriage return it writes raw into the attribute values of the root (the
// rpc's message-id and attributes, copied) become character references, which a parser would
// otherwise read as spaces; a carriage return anywhere (a value holding one) becomes "&#13;",
// which a parser would otherwise read as a line feed.
void mendLibraryMessage(std::string& message);

}  // namespace NetConf
