// dpshell's line editor (see LineEditor.h): the key state machine, then the terminal side
// that draws the line and reads the keys.

#include "tools/dpshell/LineEditor.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <utility>

namespace dpshell {

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool utf8SecondByteFits(unsigned char lead, unsigned char second) {
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;   // no overlong three-byte form
  if (lead == 0xED) high = 0x9F;  // no surrogate
  if (lead == 0xF0) low = 0x90;   // no overlong four-byte form
  if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  return second >= low && second <= high;
}

namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

std::size_t characterLength(const std::string& text, std::size_t at, bool utf8) {
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (!utf8 || lead < 0x80) return 1;
  const std::size_t length = utf8Length(lead);
  if (length == 0 || at + length > text.size()) return 0;
  if (!utf8SecondByteFits(lead, static_cast<unsigned char>(text[at + 1]))) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!isContinuation(static_cast<unsigned char>(text[at + k]))) return 0;
  }
  return length;
}

namespace {

bool isWordByte(unsigned char byte) { return std::isalnum(byte) != 0 || byte >= 0x80; }

}  // namespace

LineEditor::LineEditor(bool utf8, Completer completer) : utf8_(utf8), completer_(std::move(completer)) {}

void LineEditor::start(const std::vector<std::string>* history) {
  history_ = history;
  historyIndex_ = history_ != nullptr ? history_->size() : 0;
  line_.clear();
  draft_.clear();
  cursor_ = 0;
  state_ = State::kPlain;
  pending_.clear();
  needed_ = 0;
  lastWasTab_ = false;
  listing_.clear();
}

bool LineEditor::takeBell() { return std::exchange(bell_, false); }
bool LineEditor::takeRedraw() { return std::exchange(redraw_, false); }
std::vector<std::string> LineEditor::takeListing() { return std::exchange(listing_, {}); }

LineEditor::Event LineEditor::key(unsigned char byte) {
  switch (state_) {
    case State::kPlain: return plainKey(byte);
    case State::kEscape: escapeKey(byte); return Event::kNone;
    case State::kCsi: return csiKey(byte);
    case State::kCharacter: {
      const bool fits = pending_.size() == 1 ? utf8SecondByteFits(static_cast<unsigned char>(pending_[0]), byte)
                                             : isContinuation(byte);
      if (!fits) {  // the bytes so far form no character: dropped, and this byte is a key of its own
        ring();
        pending_.clear();
        state_ = State::kPlain;
        return plainKey(byte);
      }
      characterByte(byte);
      return Event::kNone;
    }
    case State::kQuoted:
      state_ = State::kPlain;
      if (byte == 0) {
        ring();
      } else if (byte < 0x20 || byte == 0x7F || !utf8_) {
        insert(std::string(1, static_cast<char>(byte)));
      } else {
        return plainKey(byte);  // a character quoted is the character
      }
      return Event::kNone;
  }
  return Event::kNone;
}

void LineEditor::characterByte(unsigned char byte) {
  pending_ += static_cast<char>(byte);
  if (pending_.size() < needed_) return;
  state_ = State::kPlain;
  insert(pending_);
  pending_.clear();
}

LineEditor::Event LineEditor::plainKey(unsigned char byte) {
  const bool tab = byte == '\t';
  const bool secondTab = tab && lastWasTab_;
  lastWasTab_ = tab;
  if (byte >= 0x20 && byte < 0x7F) {
    insert(std::string(1, static_cast<char>(byte)));
    return Event::kNone;
  }
  if (byte >= 0x80) {
    if (!utf8_) {
      insert(std::string(1, static_cast<char>(byte)));
      return Event::kNone;
    }
    needed_ = utf8Length(byte);
    if (needed_ == 0) {
      ring();  // a byte that starts no character
      return Event::kNone;
    }
    pending_.assign(1, static_cast<char>(byte));
    state_ = State::kCharacter;
    return Event::kNone;
  }
  switch (byte) {
    case 0x01: cursor_ = 0; break;
    case 0x02: cursor_ = previousBoundary(cursor_); break;
    case 0x03:
      start(history_);
      return Event::kCancel;
    case 0x04:
      if (line_.empty()) return Event::kEndOfInput;
      if (cursor_ < line_.size()) {
        eraseRange(cursor_, nextBoundary(cursor_), false);
      } else {
        ring();
      }
      break;
    case 0x05: cursor_ = line_.size(); break;
    case 0x06: cursor_ = nextBoundary(cursor_); break;
    case 0x08:
    case 0x7F:
      if (cursor_ > 0) {
        eraseRange(previousBoundary(cursor_), cursor_, false);
      } else {
        ring();
      }
      break;
    case '\t':
      if (secondTab && completer_) {
        const std::string prefix = line_.substr(0, cursor_);
        if (prefix.find_first_of(" \t") == std::string::npos) listing_ = completer_(prefix);
        if (listing_.empty()) ring();
      } else {
        complete();
      }
      break;
    case '\n':
    case '\r': return Event::kAccept;
    case 0x0B: eraseRange(cursor_, line_.size(), true); break;
    case 0x0C: redraw_ = true; break;
    case 0x0E:
      if (history_ != nullptr && historyIndex_ < history_->size()) {
        recall(historyIndex_ + 1);
      } else {
        ring();
      }
      break;
    case 0x10:
      if (history_ != nullptr && historyIndex_ > 0) {
        recall(historyIndex_ - 1);
      } else {
        ring();
      }
      break;
    case 0x15: eraseRange(0, cursor_, true); break;
    case 0x16: state_ = State::kQuoted; break;
    case 0x17: eraseRange(wordStartBefore(cursor_), cursor_, true); break;
    case 0x19:
      if (killed_.empty()) {
        ring();
      } else {
        insert(killed_);
      }
      break;
    case 0x1B: state_ = State::kEscape; break;
    default: ring(); break;  // NUL and every other control key
  }
  return Event::kNone;
}

void LineEditor::escapeKey(unsigned char byte) {
  state_ = State::kPlain;
  switch (byte) {
    case '[':
    case 'O':
      pending_.assign(1, static_cast<char>(byte));
      state_ = State::kCsi;
      break;
    case 'b': cursor_ = wordStartBefore(cursor_); break;
    case 'f': cursor_ = wordEndAfter(cursor_); break;
    case 'd': eraseRange(cursor_, wordEndAfter(cursor_), true); break;
    case 0x08:
    case 0x7F: eraseRange(wordStartBefore(cursor_), cursor_, true); break;
    case '<':
      if (history_ != nullptr && !history_->empty()) {
        recall(0);
      } else {
        ring();
      }
      break;
    case '>':
      if (history_ != nullptr) recall(history_->size());
      break;
    case 0x1B:
      ring();
      state_ = State::kEscape;  // a second escape starts the next sequence
      break;
    default: ring(); break;  // a meta key the editor has not: dropped with the bell
  }
}

// An escape sequence's parameters (at most 16 bytes) up to its final byte; only the cursor
// keys, Home, End and Delete mean something.
LineEditor::Event LineEditor::csiKey(unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x3F) {
    pending_ += static_cast<char>(byte);
    if (pending_.size() > 16) {
      ring();
      pending_.clear();
      state_ = State::kPlain;
    }
    return Event::kNone;
  }
  state_ = State::kPlain;
  const std::string sequence = pending_;
  pending_.clear();
  if (byte < 0x40 || byte > 0x7E) {  // a control key cuts the sequence short and counts itself
    ring();
    return plainKey(byte);
  }
  const std::string parameters = sequence.substr(1);
  const auto is = [&parameters](const char* number) { return parameters == number; };
  switch (byte) {
    case 'A': (void)plainKey(0x10); break;
    case 'B': (void)plainKey(0x0E); break;
    case 'C': cursor_ = nextBoundary(cursor_); break;
    case 'D': cursor_ = previousBoundary(cursor_); break;
    case 'H': cursor_ = 0; break;
    case 'F': cursor_ = line_.size(); break;
    case '~':
      if (is("1") || is("7")) {
        cursor_ = 0;
      } else if (is("4") || is("8")) {
        cursor_ = line_.size();
      } else if (is("3") && cursor_ < line_.size()) {
        eraseRange(cursor_, nextBoundary(cursor_), false);
      } else {
        ring();
      }
      break;
    default: ring(); break;
  }
  return Event::kNone;
}

// Inserts the whole characters of `text` that fit within kMaxLine (bytes of it that form no
// character, as a completion's name in the shared block may hold, are dropped); the bell
// when not all of it is inserted.
void LineEditor::insert(const std::string& text) {
  std::string taken;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = characterLength(text, i, utf8_);
    if (length == 0) {
      ring();
      ++i;
      continue;
    }
    if (line_.size() + taken.size() + length > kMaxLine) {
      ring();
      break;
    }
    taken.append(text, i, length);
    i += length;
  }
  line_.insert(cursor_, taken);
  cursor_ += taken.size();
}

void LineEditor::eraseRange(std::size_t from, std::size_t to, bool keep) {
  from = std::min(from, line_.size());
  to = std::min(std::max(to, from), line_.size());
  if (keep && to > from) killed_ = line_.substr(from, to - from);
  line_.erase(from, to - from);
  cursor_ = from;
}

void LineEditor::recall(std::size_t index) {
  if (historyIndex_ == history_->size()) draft_ = line_;
  historyIndex_ = index;
  line_ = index == history_->size() ? draft_ : (*history_)[index].substr(0, kMaxLine);
  cursor_ = line_.size();
}

// Completion of the first word (the text before the cursor, when it holds no blank): one
// candidate completes it and adds a blank, several complete what they share.
void LineEditor::complete() {
  const std::string prefix = line_.substr(0, cursor_);
  if (!completer_ || prefix.find_first_of(" \t") != std::string::npos) {
    ring();
    return;
  }
  const std::vector<std::string> candidates = completer_(prefix);
  if (candidates.empty()) {
    ring();
    return;
  }
  std::string shared = candidates.front();
  for (const std::string& c : candidates) {
    std::size_t n = 0;
    while (n < shared.size() && n < c.size() && shared[n] == c[n]) ++n;
    shared.resize(n);
  }
  if (candidates.size() == 1) shared += ' ';
  if (shared.size() <= prefix.size()) {
    ring();
    return;
  }
  insert(shared.substr(prefix.size()));
}

std::size_t LineEditor::previousBoundary(std::size_t at) const {
  if (at == 0) return 0;
  --at;
  while (utf8_ && at > 0 && isContinuation(static_cast<unsigned char>(line_[at]))) --at;
  return at;
}

std::size_t LineEditor::nextBoundary(std::size_t at) const {
  if (at >= line_.size()) return line_.size();
  std::size_t length = utf8_ ? std::max<std::size_t>(1, utf8Length(static_cast<unsigned char>(line_[at]))) : 1;
  return std::min(line_.size(), at + length);
}

std::size_t LineEditor::wordStartBefore(std::size_t at) const {
  at = std::min(at, line_.size());
  while (at > 0 && !isWordByte(static_cast<unsigned char>(line_[at - 1]))) --at;
  while (at > 0 && isWordByte(static_cast<unsigned char>(line_[at - 1]))) --at;
  return at;
}

std::size_t LineEditor::wordEndAfter(std::size_t at) const {
  while (at < line_.size() && !isWordByte(static_cast<unsigned char>(line_[at]))) ++at;
  while (at < line_.size() && isWordByte(static_cast<unsigned char>(line_[at]))) ++at;
  return at;
}

// ---- the terminal ----

namespace {

termios gSavedTerminal{};
volatile sig_atomic_t gTerminalChanged = 0;

// Keys one at a time, without echo, signals or flow control; the output as it was.
bool enterKeyMode() {
  if (gTerminalChanged != 0) return true;
  if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return false;
  termios keys = gSavedTerminal;
  keys.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  keys.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &keys) != 0) return false;  // keys typed ahead stay
  gTerminalChanged = 1;
  return true;
}

int terminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// How `text` is shown: control bytes as ^X, bytes that form no character as \ooo; the
// columns it takes in `columns`.
std::string shown(const std::string& text, bool utf8, std::size_t& columns) {
  std::string out;
  columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
      columns += 2;
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++columns;
      ++i;
      continue;
    }
    const std::size_t length = characterLength(text, i, utf8);
    if (!utf8 || length == 0) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
      columns += 4;
      ++i;
      continue;
    }
    std::mbstate_t state{};
    wchar_t wide = 0;
    int width = 1;
    if (std::mbrtowc(&wide, text.data() + i, length, &state) == length) width = std::max(0, wcwidth(wide));
    out.append(text, i, length);
    columns += static_cast<std::size_t>(width);
    i += length;
  }
  return out;
}

// Where the cursor is on the screen, in rows below the prompt's first row; whether the
// prompt is on the screen yet.
struct Screen {
  bool promptShown = false;
  std::size_t cursorRow = 0;
  std::size_t endRow = 0;
};

// Draws the line after its prompt: the prompt too the first time, then only the line (a
// terminal reader sees the prompt once per line, as it sees it from other line editors).
void draw(const std::string& prompt, const LineEditor& editor, Screen& screen, std::string& out) {
  const std::size_t width = static_cast<std::size_t>(terminalWidth());
  std::size_t promptColumns = 0, beforeColumns = 0, afterColumns = 0;
  const std::string promptText = shown(prompt, editor.utf8(), promptColumns);
  const std::string before = shown(editor.line().substr(0, editor.cursor()), editor.utf8(), beforeColumns);
  const std::string after = shown(editor.line().substr(editor.cursor()), editor.utf8(), afterColumns);
  if (!screen.promptShown) {
    out += promptText;  // where the output before it ended, as it ended (no text of it overwritten)
    screen.promptShown = true;
  } else {
    const std::size_t promptRow = promptColumns / width;
    if (screen.cursorRow > promptRow) out += "\x1b[" + std::to_string(screen.cursorRow - promptRow) + "A";
    out += "\r";
    if (promptColumns % width > 0) out += "\x1b[" + std::to_string(promptColumns % width) + "C";
  }
  out += before + after + "\x1b[J";
  const std::size_t end = promptColumns + beforeColumns + afterColumns;
  if (end > 0 && end % width == 0) out += "\r\n";  // the terminal waits to wrap: make it
  const std::size_t at = promptColumns + beforeColumns;
  screen.endRow = end / width;
  screen.cursorRow = at / width;
  if (screen.endRow > screen.cursorRow) out += "\x1b[" + std::to_string(screen.endRow - screen.cursorRow) + "A";
  out += "\r";
  if (at % width > 0) out += "\x1b[" + std::to_string(at % width) + "C";
}

// Moves below the line drawn and starts a fresh screen line.
void leaveLine(Screen& screen, std::string& out, const char* mark) {
  if (screen.endRow > screen.cursorRow) out += "\x1b[" + std::to_string(screen.endRow - screen.cursorRow) + "B";
  out += mark;
  out += "\r\n";
  screen = Screen{};
}

bool inputWaiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool readByte(unsigned char& byte) {
  for (;;) {
    ssize_t r = read(STDIN_FILENO, &byte, 1);
    if (r < 0 && errno == EINTR) continue;
    return r == 1;
  }
}

// The bytes up to a line feed or the end of input, NULs dropped; `tooLong` when they are more
// than kMaxLine (read to the line's end all the same, so that none of it is left to be read as
// the next line).
std::optional<std::string> readPlainLine(bool& tooLong) {
  std::string line;
  bool any = false;
  tooLong = false;
  unsigned char byte = 0;
  while (readByte(byte)) {
    any = true;
    if (byte == '\n') return line;
    if (byte == 0) continue;
    if (line.size() < kMaxLine) {
      line += static_cast<char>(byte);
    } else {
      tooLong = true;
    }
  }
  if (!any) return std::nullopt;
  return line;
}

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::string(codeset) == "UTF-8";
}

}  // namespace

void restoreTerminal() {
  if (gTerminalChanged == 0) return;
  (void)tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedTerminal);
  gTerminalChanged = 0;
}

std::optional<std::string> readLine(const char* prompt, const std::vector<std::string>* history,
                                    const LineEditor::Completer& completer) {
  const std::string promptText = prompt != nullptr ? prompt : "";
  if (!isatty(STDIN_FILENO) || !enterKeyMode()) {
    for (;;) {
      std::fputs(promptText.c_str(), stdout);
      std::fflush(stdout);
      bool tooLong = false;
      std::optional<std::string> line = readPlainLine(tooLong);
      if (!tooLong) return line;
      // Not cut to the bound and run: the head of a longer line may be a different command.
      std::fprintf(stderr, "line refused: longer than %zu bytes\n", kMaxLine);
    }
  }
  std::fflush(stdout);
  LineEditor editor(localeIsUtf8(), completer);
  editor.start(history);
  Screen screen;
  std::string out;
  draw(promptText, editor, screen, out);
  for (;;) {
    writeAll(out);
    out.clear();
    unsigned char byte = 0;
    if (!readByte(byte)) {
      leaveLine(screen, out, "");
      writeAll(out);
      return std::nullopt;
    }
    const LineEditor::Event event = editor.key(byte);
    if (editor.takeBell()) out += '\a';
    const std::vector<std::string> listing = editor.takeListing();
    if (!listing.empty()) {
      leaveLine(screen, out, "");
      for (const std::string& name : listing) {
        std::size_t columns = 0;
        out += shown(name, editor.utf8(), columns) + "  ";
      }
      out += "\r\n";
    }
    if (editor.takeRedraw()) {
      out += "\x1b[H\x1b[2J";  // the screen cleared, the line drawn at its top
      screen = Screen{};
    }
    switch (event) {
      case LineEditor::Event::kAccept:
        draw(promptText, editor, screen, out);
        leaveLine(screen, out, "");
        writeAll(out);
        return editor.line();
      case LineEditor::Event::kEndOfInput:
        leaveLine(screen, out, "");
        writeAll(out);
        return std::nullopt;
      case LineEditor::Event::kCancel:
        leaveLine(screen, out, "^C");
        break;
      case LineEditor::Event::kNone: break;
    }
    if (!inputWaiting()) draw(promptText, editor, screen, out);  // keys typed ahead: drawn once they are in
  }
}

}  // namespace dpshell
