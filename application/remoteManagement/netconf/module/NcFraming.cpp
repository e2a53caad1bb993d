// The de-framer, the frame of a message, the message checks and the transport's own error
// replies: bytes in, verdicts out, no connection.
#include "NcFraming.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NetConf {

namespace {

constexpr const char kEndMark[] = "]]>]]>";
constexpr unsigned kEndMarkSize = 6;
constexpr const char* kBaseNs = "urn:ietf:params:xml:ns:netconf:base:1.0";

}  // namespace

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- framing ----

Deframer::State Deframer::fail(const char* why) {
  fault_ = why;
  return State::kFramingError;
}

std::size_t Deframer::feed(const char* data, std::size_t size, State& state) {
  if (fault_ != nullptr) {
    state = std::strcmp(fault_, "too big") == 0 ? State::kTooBig : State::kFramingError;
    return 0;
  }
  return mode_ == Mode::kEndOfMessage ? feedEndOfMessage(data, size, state) : feedChunked(data, size, state);
}

std::string Deframer::take() {
  std::string out;
  out.swap(message_);
  return out;
}

// The mark "]]>]]>" is matched byte by byte (its own prefix "]]>" can restart a match).
std::size_t Deframer::feedEndOfMessage(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    message_ += c;
    // Knuth-Morris-Pratt over the mark: on a mismatch fall back to the longest prefix of the
    // mark that still ends here.
    static const unsigned kFallback[kEndMarkSize] = {0, 1, 0, 1, 2, 3};
    while (marked_ > 0 && kEndMark[marked_] != c) marked_ = kFallback[marked_ - 1];
    if (kEndMark[marked_] == c) ++marked_;
    if (marked_ == kEndMarkSize) {
      message_.resize(message_.size() - kEndMarkSize);
      marked_ = 0;
      state = State::kMessage;
      return i + 1;
    }
    if (message_.size() - marked_ > maxBytes_) {
      fault_ = "too big";
      state = State::kTooBig;
      return i + 1;
    }
  }
  return size;
}

// RFC 6242 section 4.2: chunk = LF HASH chunk-size LF chunk-data; end-of-chunks = LF HASH
// HASH LF; chunk-size 1 to 4294967295 without leading zeros; at least one chunk a message.
std::size_t Deframer::feedChunked(const char* data, std::size_t size, State& state) {
  state = State::kNeedMore;
  std::size_t i = 0;
  while (i < size) {
    char c = data[i];
    switch (chunk_) {
      case Chunk::kLf:
        if (c != '\n') return state = fail("a chunk header without its line feed"), i;
        chunk_ = Chunk::kHash;
        ++i;
        break;
      case Chunk::kHash:
        if (c != '#') return state = fail("a chunk header without '#'"), i;
        chunk_ = Chunk::kFirst;
        ++i;
        break;
      case Chunk::kFirst:
        if (c == '#') {
          chunk_ = Chunk::kEndLf;
        } else if (c >= '1' && c <= '9') {
          remaining_ = static_cast<std::uint64_t>(c - '0');
          chunk_ = Chunk::kSize;
        } else {
          return state = fail("a chunk size that is not a number from 1"), i;
        }
        ++i;
        break;
      case Chunk::kSize:
        if (c >= '0' && c <= '9') {
          remaining_ = remaining_ * 10 + static_cast<std::uint64_t>(c - '0');
          if (remaining_ > 4294967295ull) return state = fail("a chunk size beyond 4294967295"), i;
          ++i;
          break;
        }
        if (c != '\n') return state = fail("a chunk size that is not a number from 1"), i;
        // Refused by its header, before its data is read.
        if (message_.size() + remaining_ > maxBytes_) {
          fault_ = "too big";
          state = State::kTooBig;
          return i + 1;
        }
        message_.reserve(message_.size() + remaining_);
        anyChunk_ = true;
        chunk_ = Chunk::kData;
        ++i;
        break;
      case Chunk::kData: {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size - i));
        message_.append(data + i, take);
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) chunk_ = Chunk::kLf;
        break;
      }
      case Chunk::kEndLf:
        if (c != '\n') return state = fail("an end of chunks without its line feed"), i;
        if (!anyChunk_) return state = fail("an end of chunks without a chunk"), i;
        chunk_ = Chunk::kLf;
        anyChunk_ = false;
        state = State::kMessage;
        return i + 1;
    }
  }
  return size;
}

std::string frameMessage(std::string const& message, Deframer::Mode mode) {
  if (mode == Deframer::Mode::kEndOfMessage) return message + kEndMark;
  if (message.empty()) return "";
  return "\n#" + std::to_string(message.size()) + "\n" + message + "\n##\n";
}

// ---- message checks ----

namespace {

// A scan of the tags of one message; `stop` is set where the text is no XML it can read.
struct TagScan {
  std::string const& s;
  std::size_t at = 0;
  bool stop = false;

  // Moves past the next occurrence of `end` from `from`; stop when there is none.
  void skipPast(std::size_t from, const char* end) {
    std::size_t found = s.find(end, from);
    if (found == std::string::npos) {
      stop = true;
    } else {
      at = found + std::strlen(end);
    }
  }
  void skipSpace() {
    while (at < s.size() && isXmlSpace(s[at])) ++at;
  }
  // A name up to space, '=', '/' or '>'.
  std::string name() {
    std::size_t start = at;
    while (at < s.size() && !isXmlSpace(s[at]) && s[at] != '=' && s[at] != '/' && s[at] != '>') ++at;
    return s.substr(start, at - start);
  }
};

std::string localOf(std::string const& qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
}
std::string prefixOf(std::string const& qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string::npos ? "" : qualified.substr(0, colon);
}

MessageCheck tooBig(MessageCheck check, std::string why) {
  check.verdict = MessageCheck::Verdict::kTooBig;
  check.why = std::move(why);
  return check;
}

}  // namespace

MessageCheck checkMessage(std::string const& message, MessageLimits const& limits) {
  MessageCheck check;
  TagScan scan{message};
  unsigned elements = 0;
  unsigned namespaces = 0;
  bool root = true;
  while (!scan.stop) {
    std::size_t open = message.find('<', scan.at);
    if (open == std::string::npos) break;
    if (message.compare(open, 4, "<!--") == 0) {
      scan.skipPast(open + 4, "-->");
      continue;
    }
    if (message.compare(open, 9, "<![CDATA[") == 0) {
      scan.skipPast(open + 9, "]]>");
      continue;
    }
    if (message.compare(open, 2, "<?") == 0) {
      scan.skipPast(open + 2, "?>");
      continue;
    }
    if (message.compare(open, 2, "</") == 0 || message.compare(open, 2, "<!") == 0) {
      scan.skipPast(open + 2, ">");
      continue;
    }
    scan.at = open + 1;
    std::string element = scan.name();
    if (element.empty()) break;
    if (++elements > limits.maxElements) {
      return tooBig(check, "more than " + std::to_string(limits.maxElements) + " elements in one message");
    }
    unsigned attributes = 0;
    std::string defaultNs, prefixNs;
    bool messageId = false;
    while (true) {
      scan.skipSpace();
      if (scan.at >= message.size()) {
        scan.stop = true;
        break;
      }
      if (message[scan.at] == '>' || message[scan.at] == '/') {
        ++scan.at;
        break;
      }
      std::string attribute = scan.name();
      scan.skipSpace();
      if (attribute.empty() || scan.at >= message.size() || message[scan.at] != '=') {
        scan.stop = true;
        break;
      }
      ++scan.at;
      scan.skipSpace();
      char quote = scan.at < message.size() ? message[scan.at] : '\0';
      std::size_t close = quote == '"' || quote == '\'' ? message.find(quote, scan.at + 1) : std::string::npos;
      if (close == std::string::npos) {
        scan.stop = true;
        break;
      }
      std::string value = message.substr(scan.at + 1, close - scan.at - 1);
      scan.at = close + 1;
      if (++attributes > limits.maxAttributes) {
        return tooBig(check, "more than " + std::to_string(limits.maxAttributes) + " attributes on one element");
      }
      bool declaration = attribute == "xmlns" || attribute.compare(0, 6, "xmlns:") == 0;
      if (declaration && ++namespaces > limits.maxNamespaces) {
        return tooBig(check, "more than " + std::to_string(limits.maxNamespaces) + " namespace declarations in one message");
      }
      if (!root) continue;
      if (attribute == "message-id") {
        messageId = true;
        check.messageId = value;
      } else if (attribute == "xmlns") {
        defaultNs = value;
      } else if (declaration && attribute.substr(6) == prefixOf(element)) {
        prefixNs = value;
      }
    }
    if (root && !scan.stop) {
      std::string ns = prefixOf(element).empty() ? defaultNs : prefixNs;
      check.rpc = localOf(element) == "rpc" && ns == kBaseNs;
      if (check.rpc && !messageId) check.verdict = MessageCheck::Verdict::kMissingMessageId;
    }
    root = false;
  }
  return check;
}

std::string transportErrorReply(std::string const& messageId, const char* tag, const char* text,
                                const char* badAttribute, const char* badElement) {
  std::string id;
  for (char c : messageId) id += c == '"' ? std::string("&quot;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  std::string out = std::string("<rpc-reply xmlns=\"") + kBaseNs + "\"" + (messageId.empty() ? "" : " message-id=\"" + id + "\"") +
                    "><rpc-error><error-type>rpc</error-type><error-tag>" + tag +
                    "</error-tag><error-severity>error</error-severity><error-message xml:lang=\"en\">" + text +
                    "</error-message>";
  if (badAttribute != nullptr || badElement != nullptr) {
    out += "<error-info>";
    if (badAttribute != nullptr) out += std::string("<bad-attribute>") + badAttribute + "</bad-attribute>";
    if (badElement != nullptr) out += std::string("<bad-element>") + badElement + "</bad-element>";
    out += "</error-info>";
  }
  return out + "</rpc-error></rpc-reply>";
}

}  // namespace NetConf
