#pragma once
// dpshell's line editor: one line of at most kMaxLine bytes, edited with a small set of
// keys, and the shell's history to recall from. The editor owns nothing but its line, its
// draft and its kill buffer, each a std::string no longer than kMaxLine, so no key can make
// it hold more, free anything or loop: every key is one step of a state machine.
//
// Keys (everything else rings the bell and is dropped):
//   printable characters      inserted at the cursor (in a UTF-8 locale whole characters
//                             only: bytes that form no character ring the bell and are dropped)
//   Enter (CR or LF)          the line is done
//   Ctrl-A / Home, Ctrl-E / End, Ctrl-B / Left, Ctrl-F / Right, M-b, M-f   cursor moves
//   Backspace (DEL, Ctrl-H), Ctrl-D / Delete   remove the character before / at the cursor;
//                             Ctrl-D on an empty line is the end of input
//   Ctrl-K, Ctrl-U, Ctrl-W, M-d, M-Backspace   kill to the end / to the start / the word
//                             before / the word after / the word before; Ctrl-Y yanks the last kill
//   Ctrl-P / Up, Ctrl-N / Down, M-<, M->       the previous / next / oldest line of the
//                             history / back to the line being typed
//   Tab                       completion of the first word (a second Tab lists the candidates)
//   Ctrl-V                    the next key inserted as it is (a control key shown as ^X;
//                             NUL is never inserted)
//   Ctrl-C                    the line is dropped and a new one begins
//   Ctrl-L                    the line is drawn again
// A key that would make the line longer than kMaxLine inserts what fits, in whole
// characters, and rings the bell. NUL rings the bell in every locale.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dpshell {

inline constexpr std::size_t kMaxLine = 256;

class LineEditor {
 public:
  // The candidates for a first word that starts with the given text, in the order offered.
  using Completer = std::function<std::vector<std::string>(const std::string&)>;
  enum class Event { kNone, kAccept, kEndOfInput, kCancel };

  // `utf8`: the locale's characters are UTF-8 (else every byte is one character).
  LineEditor(bool utf8, Completer completer);

  // A new, empty line over `history` (oldest first; may be null), which must outlive it.
  void start(const std::vector<std::string>* history);

  // One byte of input. kAccept: line() is the line typed; kEndOfInput: Ctrl-D on an empty
  // line; kCancel: Ctrl-C, the line is empty again. Can't fail.
  Event key(unsigned char byte);

  const std::string& line() const { return line_; }
  std::size_t cursor() const { return cursor_; }
  bool utf8() const { return utf8_; }
  // True once after a key rang the bell.
  bool takeBell();
  // True once after a key asked for the whole screen line to be drawn again (Ctrl-L).
  bool takeRedraw();
  // The candidates a second Tab asked to list (empty once taken).
  std::vector<std::string> takeListing();

 private:
  enum class State { kPlain, kEscape, kCsi, kQuoted, kCharacter };
  Event plainKey(unsigned char byte);
  void escapeKey(unsigned char byte);
  Event csiKey(unsigned char byte);
  void characterByte(unsigned char byte);
  void insert(const std::string& text);
  void eraseRange(std::size_t from, std::size_t to, bool keep);
  void recall(std::size_t index);
  void complete();
  std::size_t previousBoundary(std::size_t at) const;
  std::size_t nextBoundary(std::size_t at) const;
  std::size_t wordStartBefore(std::size_t at) const;
  std::size_t wordEndAfter(std::size_t at) const;
  void ring() { bell_ = true; }

  bool utf8_;
  Completer completer_;
  const std::vector<std::string>* history_ = nullptr;
  std::size_t historyIndex_ = 0;  // history_->size(): the line being typed
  std::string line_, draft_, killed_;
  std::size_t cursor_ = 0;
  State state_ = State::kPlain;
  std::string pending_;        // the bytes of an unfinished character or escape sequence
  std::size_t needed_ = 0;     // the bytes the unfinished character needs in all
  bool lastWasTab_ = false;
  bool bell_ = false;
  bool redraw_ = false;
  std::vector<std::string> listing_;
};

// The number of bytes of the UTF-8 character that starts with `lead`, 0 for a byte that
// starts none.
std::size_t utf8Length(unsigned char lead);
// True when `second` may follow `lead` in a UTF-8 character (no overlong form, no surrogate,
// nothing above U+10FFFF).
bool utf8SecondByteFits(unsigned char lead, unsigned char second);

// The bytes of the character at text[at]: 1 for every byte where a character is one byte (and
// for ASCII), the UTF-8 character's length in UTF-8, 0 for bytes there that form none (or at
// the end).
std::size_t characterLength(const std::string& text, std::size_t at, bool utf8);

// Reads one line at `prompt` from standard input with the editor on a terminal, or as the
// bytes up to a line feed when the input is no terminal (NULs dropped; a line of more than
// kMaxLine bytes is refused with a line on standard error, and the next one read at a new
// prompt). Nothing when the input ends (or cannot be read) before a line. The terminal's
// settings are restored before it returns.
std::optional<std::string> readLine(const char* prompt, const std::vector<std::string>* history,
                                    const LineEditor::Completer& completer);

// Restores the terminal settings readLine changed, if it is reading now (for a signal
// handler: async-signal-safe).
void restoreTerminal();

}  // namespace dpshell
