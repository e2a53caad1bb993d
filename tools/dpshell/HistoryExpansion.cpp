// History expansion (see HistoryExpansion.h): one pass over the line, each reference read as
// its event, its words and its modifiers.

#include "tools/dpshell/HistoryExpansion.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dpshell {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// True when `c` is one of `set` (never for NUL, which strchr finds at every set's end).
bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

struct Span {
  std::size_t begin, end;
};

// The words of a line as the library splits them: runs between blanks, where quoted text
// (to its closing quote, or the end) and the character after a backslash belong to the word.
std::vector<Span> splitWords(const std::string& line) {
  std::vector<Span> words;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) return words;
    const std::size_t begin = i;
    char quote = 0;
    while (i < line.size() && (quote != 0 || !isBlank(line[i]))) {
      const char c = line[i];
      if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
        i += 2;
        continue;
      }
      if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
      ++i;
    }
    words.push_back({begin, i});
  }
}

std::string joinWords(const std::string& line, const std::vector<Span>& words, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t w = first; w <= last && w < words.size(); ++w) {
    if (w > first) out += ' ';
    out.append(line, words[w].begin, words[w].end - words[w].begin);
  }
  return out;
}

// The path and suffix modifiers: each makes the text over.
std::string head(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(0, slash);
}
std::string tail(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}
std::string root(const std::string& text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}
std::string extension(const std::string& text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot);
}

struct TextModifier {
  char name;
  std::string (*apply)(const std::string&);
};
constexpr TextModifier kTextModifiers[] = {{'h', head}, {'t', tail}, {'r', root}, {'e', extension}};

// "q": one single-quoted word; "x": as "q", broken into words at the blanks.
std::string quoted(const std::string& text, bool byWords) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (byWords && isBlank(c)) {
      out += '\'';
      out += c;
      out += '\'';
    } else {
      out += c;
    }
  }
  return out + "'";
}

enum class Scope { kFirst, kEveryOccurrence, kEachWord };

class Expander {
 public:
  Expander(const std::string& line, const std::vector<std::string>& history, HistoryMemory& memory)
      : line_(line), history_(history), memory_(memory) {}

  int run(std::string& out, std::string& error) {
    bool expanded = false;
    std::size_t i = 0;
    if (!line_.empty() && line_[0] == '^') {
      if (!quickSubstitution(i)) return failed(out, error);
      expanded = true;
    }
    bool singleQuoted = false, doubleQuoted = false;
    while (i < line_.size()) {
      const char c = line_[i];
      if (singleQuoted) {
        singleQuoted = c != '\'';
        out_ += line_[i++];
      } else if (c == '\\' && i + 1 < line_.size()) {
        out_.append(line_, i, 2);
        i += 2;
      } else if (c == '\'' && !doubleQuoted) {
        singleQuoted = true;
        out_ += line_[i++];
      } else if (c == '"') {
        doubleQuoted = !doubleQuoted;
        out_ += line_[i++];
      } else if (c == '!' && (i == 0 || line_[i - 1] != '\\') && startsReference(i + 1, doubleQuoted)) {
        if (!reference(i, doubleQuoted)) return failed(out, error);
        expanded = true;
      } else {
        out_ += line_[i++];
      }
      if (out_.size() > kMaxExpansion) return tooLong(out, error);
    }
    out = out_;
    if (show_) return kExpandedToShow;
    return expanded ? kExpanded : kNothingExpanded;
  }

 private:
  // A "!" before a blank, "=", "(", the end of the line or (in double quotes) the closing
  // quote is no reference.
  bool startsReference(std::size_t at, bool doubleQuoted) const {
    if (at >= line_.size()) return false;
    const char c = line_[at];
    return !isBlank(c) && c != '\r' && c != '=' && c != '(' && !(doubleQuoted && c == '"');
  }

  // The reference whose "!" is at `start`: its event, words and modifiers appended to the
  // expansion; `start` moved past it.
  bool reference(std::size_t& start, bool doubleQuoted) {
    std::size_t at = start + 1;
    std::string event;
    if (!findEvent(start, at, doubleQuoted, event)) return false;
    std::string text;
    if (!selectWords(start, at, event, text)) return false;
    if (!modify(start, at, text)) return false;
    out_ += text;
    start = at;
    return true;
  }

  // "^old^new^" at the start of the line: the previous line with the substitution, then any
  // modifiers after it.
  bool quickSubstitution(std::size_t& at) {
    if (history_.empty()) return fail(0, std::min(line_.find_first_of(" \t\n"), line_.size()), "Event not found");
    std::string text = history_.back();
    std::size_t end = 0;
    if (!substitute(0, end, Scope::kFirst, text)) return false;
    if (!modify(0, end, text)) return false;
    out_ += text;
    at = end;
    return true;
  }

  bool findEvent(std::size_t start, std::size_t& at, bool doubleQuoted, std::string& event) {
    const long count = static_cast<long>(history_.size());
    const char c = line_[at];
    long index = -1;
    if (c == '!') {
      ++at;
      index = count - 1;
    } else if (c == '#') {
      ++at;
      event = out_;  // the line typed so far
      return true;
    } else if (isDigit(c) || (c == '-' && at + 1 < line_.size() && isDigit(line_[at + 1]))) {
      index = numberedEvent(at, count);
    } else if (c == '?') {
      index = searchedEvent(at, count);
    } else if (isOneOf(c, ":^$*%")) {
      index = count - 1;  // words alone: of the previous line
    } else {
      index = prefixEvent(at, count, doubleQuoted);
    }
    if (index < 0 || index >= count) return fail(start, at, "Event not found");
    event = history_[static_cast<std::size_t>(index)];
    return true;
  }

  long numberedEvent(std::size_t& at, long count) {
    const bool back = line_[at] == '-';
    if (back) ++at;
    long n = 0;
    while (at < line_.size() && isDigit(line_[at])) {
      if (n <= count) n = n * 10 + (line_[at] - '0');  // beyond the list either way: no overflow
      ++at;
    }
    return back ? count - n : n - 1;
  }

  // "!?text?" (or to the end of the line): the latest line holding text, its last
  // occurrence's word remembered for "%".
  long searchedEvent(std::size_t& at, long count) {
    const std::size_t close = line_.find('?', at + 1);
    const std::size_t textEnd = close == std::string::npos ? line_.size() : close;
    std::string text = line_.substr(at + 1, textEnd - at - 1);
    at = close == std::string::npos ? line_.size() : close + 1;
    if (text.empty()) text = memory_.search;
    memory_.search = text;
    if (text.empty()) return -1;
    for (long i = count - 1; i >= 0; --i) {
      const std::string& candidate = history_[static_cast<std::size_t>(i)];
      const std::size_t match = candidate.rfind(text);
      if (match == std::string::npos) continue;
      memory_.searchWord.clear();
      for (const Span& word : splitWords(candidate)) {
        if (word.begin <= match && match < word.end) memory_.searchWord = candidate.substr(word.begin, word.end - word.begin);
      }
      return i;
    }
    return -1;
  }

  // "!text": the latest line that begins with text.
  long prefixEvent(std::size_t& at, long count, bool doubleQuoted) {
    const std::size_t begin = at;
    while (at < line_.size()) {
      const char c = line_[at];
      if (isBlank(c) || isOneOf(c, ":^$*%") || (c == '-' && at > begin) || (doubleQuoted && c == '"')) break;
      ++at;
    }
    const std::string prefix = line_.substr(begin, at - begin);
    for (long i = count - 1; i >= 0; --i) {
      if (history_[static_cast<std::size_t>(i)].compare(0, prefix.size(), prefix) == 0) return i;
    }
    return -1;
  }

  // The words the reference names (the whole event when it names none).
  bool selectWords(std::size_t start, std::size_t& at, const std::string& event, std::string& text) {
    const auto designatorAt = [this](std::size_t p) {
      return p < line_.size() && (isDigit(line_[p]) || isOneOf(line_[p], "^$*-%"));
    };
    std::size_t p = at;
    if (p < line_.size() && line_[p] == ':' && designatorAt(p + 1)) {
      ++p;
    } else if (!(p < line_.size() && isOneOf(line_[p], "^$*-%"))) {
      text = event;
      return true;
    }
    if (line_[p] == '%') {
      at = p + 1;
      text = memory_.searchWord;
      return true;
    }
    const std::vector<Span> words = splitWords(event);
    const long lastWord = static_cast<long>(words.size()) - 1;
    if (line_[p] == '*') {  // words 1 to the last, nothing when there is only the command
      at = p + 1;
      text = lastWord >= 1 ? joinWords(event, words, 1, static_cast<std::size_t>(lastWord)) : std::string();
      return true;
    }
    long first = 0, last = 0;
    bool toBeforeTheLast = false, lastAlone = false;
    if (line_[p] == '^') {
      first = 1;
      ++p;
    } else if (line_[p] == '$') {
      first = lastWord;
      lastAlone = true;  // "$" begins no range
      ++p;
    } else if (isDigit(line_[p])) {
      first = number(p, lastWord);
    }
    if (lastAlone) {
      last = first;
    } else if (p < line_.size() && line_[p] == '*') {
      ++p;
      last = lastWord;
    } else if (p < line_.size() && line_[p] == '-') {
      ++p;
      if (p < line_.size() && isDigit(line_[p])) {
        last = number(p, lastWord);
      } else if (p < line_.size() && line_[p] == '$') {
        ++p;
        last = lastWord;
      } else {
        toBeforeTheLast = true;
        last = lastWord - 1;
      }
    } else {
      last = first;
    }
    at = p;
    if (first > lastWord || (!toBeforeTheLast && (last > lastWord || first > last))) {
      return fail(start, at, "Bad word specifier");
    }
    text = first > last ? std::string()
                        : joinWords(event, words, static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    return true;
  }

  // A word number: held to one past `lastWord` at most (beyond the words either way).
  long number(std::size_t& p, long lastWord) {
    long n = 0;
    while (p < line_.size() && isDigit(line_[p])) {
      if (n <= lastWord + 1) n = n * 10 + (line_[p] - '0');
      ++p;
    }
    return n;
  }

  // The modifiers after the words, each after a ":"; "q" and "x" quote the text once the
  // others are done (the last of them counts).
  bool modify(std::size_t start, std::size_t& at, std::string& text) {
    char quoting = 0;
    while (at < line_.size() && line_[at] == ':') {
      const std::size_t m = at + 1;
      const char name = m < line_.size() ? line_[m] : '\0';
      at = m + 1;
      bool known = false;
      for (const TextModifier& t : kTextModifiers) {
        if (t.name != name) continue;
        text = t.apply(text);
        known = true;
      }
      if (known) continue;
      if (name == 'p') {
        show_ = true;
      } else if (name == 'q' || name == 'x') {
        quoting = name;
      } else if (name == 's' || name == '&') {
        at = m;
        if (!substitute(start, at, Scope::kFirst, text)) return false;
      } else if ((name == 'g' || name == 'a' || name == 'G') && at < line_.size() &&
                 (line_[at] == 's' || line_[at] == '&')) {
        if (!substitute(start, at, name == 'G' ? Scope::kEachWord : Scope::kEveryOccurrence, text)) return false;
      } else {
        return fail(start, std::min(at, line_.size()), "Unrecognized history modifier");
      }
      if (text.size() > kMaxExpansion) return fail(start, at, nullptr);
    }
    if (quoting != 0) text = quoted(text, quoting == 'x');
    if (text.size() > kMaxExpansion) return fail(start, at, nullptr);
    return true;
  }

  // "s<d>old<d>new<d>" or "&" at `at` (for the quick substitution, "^old^new^" at 0), in `scope`.
  bool substitute(std::size_t start, std::size_t& at, Scope scope, std::string& text) {
    std::string oldText, newText;
    if (line_[at] == '&') {
      ++at;
      if (!memory_.substituted) return fail(start, at, "No previous substitution");
      oldText = memory_.oldText;
      newText = memory_.newText;
    } else {
      std::size_t p = line_[at] == 's' ? at + 1 : at;
      const char delimiter = p < line_.size() ? line_[p++] : '\0';
      oldText = delimited(p, delimiter, false);
      const std::string newPattern = delimited(p, delimiter, true);
      at = p;
      if (oldText.empty() && memory_.substituted) oldText = memory_.oldText;
      if (oldText.empty()) oldText = memory_.search;
      if (oldText.empty()) return fail(start, at, "No previous substitution");
      for (std::size_t i = 0; i < newPattern.size(); ++i) {
        if (newPattern[i] == '\\' && i + 1 < newPattern.size() && newPattern[i + 1] == '&') {
          newText += '&';
          ++i;
        } else if (newPattern[i] == '&') {
          newText += oldText;
        } else {
          newText += newPattern[i];
        }
      }
      memory_.substituted = true;
      memory_.oldText = oldText;
      memory_.newText = newText;
    }
    if (!replace(text, oldText, newText, scope)) return fail(start, at, "Substitution failed");
    return true;
  }

  // The text up to the next `delimiter` that no backslash takes literally (or the end of the
  // line), `p` moved past that delimiter; a new text keeps its "\&" for the caller.
  std::string delimited(std::size_t& p, char delimiter, bool keepEscapedAmpersand) {
    std::string text;
    while (p < line_.size() && line_[p] != delimiter) {
      if (line_[p] == '\\' && p + 1 < line_.size() && line_[p + 1] == delimiter) {
        text += delimiter;
        p += 2;
        continue;
      }
      if (keepEscapedAmpersand && line_[p] == '\\' && p + 1 < line_.size() && line_[p + 1] == '&') {
        text += "\\&";
        p += 2;
        continue;
      }
      text += line_[p++];
    }
    if (p < line_.size()) ++p;
    return text;
  }

  // False when `oldText` is nowhere (in `scope`) or the text would grow past the bound.
  static bool replace(std::string& text, const std::string& oldText, const std::string& newText, Scope scope) {
    if (scope == Scope::kEachWord) {
      const std::vector<Span> words = splitWords(text);
      std::string out;
      bool any = false;
      for (std::size_t w = 0; w < words.size(); ++w) {
        std::string word = text.substr(words[w].begin, words[w].end - words[w].begin);
        any = replace(word, oldText, newText, Scope::kFirst) || any;
        if (w > 0) out += ' ';
        out += word;
        if (out.size() > kMaxExpansion) break;  // the caller finds the text too long
      }
      if (any) text = out;
      return any;
    }
    std::size_t at = text.find(oldText);
    if (at == std::string::npos) return false;
    do {
      text.replace(at, oldText.size(), newText);
      at = scope == Scope::kEveryOccurrence ? text.find(oldText, at + newText.size()) : std::string::npos;
    } while (at != std::string::npos && text.size() <= kMaxExpansion);
    return true;
  }

  // The reference's text from `start` to `end` with `reason`; no reason: the expansion is
  // too long.
  bool fail(std::size_t start, std::size_t end, const char* reason) {
    if (reason == nullptr) {
      tooLong_ = true;
      return false;
    }
    error_ = line_.substr(start, end - start) + ": " + reason;
    return false;
  }

  int failed(std::string& out, std::string& error) {
    if (tooLong_) return tooLong(out, error);
    error = error_;
    return kExpansionFailed;
  }

  static int tooLong(std::string& out, std::string& error) {
    out.clear();
    error = "expansion too long";
    return kExpansionFailed;
  }

  const std::string& line_;
  const std::vector<std::string>& history_;
  HistoryMemory& memory_;
  std::string out_, error_;
  bool show_ = false;
  bool tooLong_ = false;
};

}  // namespace

int expandHistory(const std::string& line, const std::vector<std::string>& history, std::string& out,
                  std::string& error, HistoryMemory* memory) {
  HistoryMemory none;
  out.clear();
  return Expander(line, history, memory != nullptr ? *memory : none).run(out, error);
}

}  // namespace dpshell
