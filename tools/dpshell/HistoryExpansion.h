#pragma once
// History expansion of a line the operator typed, against the shell's history (oldest first,
// as "!" numbers it from 1), with the forms, quoting and results of the line-editing
// library's history expansion (csh-style, as the GNU history library documents it).
//
// Events:       "!!" the previous line, "!n" line n, "!-n" the n-th line back, "!text" the
//               latest line that begins with text (text ends at a blank, ":", "^", "$", "*",
//               "%", or a "-" after its first character), "!?text?" (or "!?text" to the end)
//               the latest line holding text ("!??": the text of the last search), "!#" the
//               line typed so far; "^old^new^" at the start of the line is "!!:s^old^new^".
// Words:        after the event, with ":" before them (the ":" may be left out before "^",
//               "$", "*", "-" and "%"): "n" word n (0 the command), "^" word 1, "$" the last,
//               "x-y" a range ("-y" is "0-y"), "*" words 1 to the last (nothing when there is
//               only the command), "x*" x to the last, "x-" x to the one before the last, "%"
//               the word the last "!?text?" search matched. A "!" followed by a word alone
//               ("!$", "!^", "!*", "!:2") takes them from the previous line. A line's words
//               are split at blanks; quoted text and a character after a backslash stay in
//               their word.
// Modifiers:    each after a ":": "h" the head of a path, "t" its tail, "r" without the
//               last ".suffix", "e" the last ".suffix" only, "p" shown, not run, "q" quoted
//               as one word, "x" quoted word by word, "s/old/new/" new for the first old
//               (any delimiter; "\" before it takes it literally; "&" in new is old, "\&" an
//               "&"; an empty old is the last old, else the last search's text; the last
//               delimiter may be left out at the end of the line), "&" the last substitution
//               again, "g" or "a" before "s" or "&" for every occurrence, "G" for one in each
//               word.
// Quoting:      a "!" after a backslash, between single quotes, or before the closing
//               double quote stays as typed; so does one before a blank, "=", "(" or the end
//               of the line. Backslashes and quotes stay in the expansion.
//
// Answers 0 when nothing was expanded, 1 with the expansion in `out`, 2 with it when a "p"
// asks for it to be shown and not run, -1 with "<reference>: <reason>" in `error` (Event not
// found, Bad word specifier, Substitution failed, No previous substitution, Unrecognized
// history modifier) or "expansion too long" (the expansion, or a word of it on the way,
// would exceed kMaxExpansion characters).

#include <cstddef>
#include <string>
#include <vector>

namespace dpshell {

inline constexpr std::size_t kMaxExpansion = 4096;

// What one expansion leaves to the ones after it, as the library keeps it between lines.
struct HistoryMemory {
  std::string search;       // the text of the last "!?text?" search
  std::string searchWord;   // the word of the line it found where the match begins ("%")
  bool substituted = false;  // a substitution took place: oldText and newText hold it
  std::string oldText, newText;
};

inline constexpr int kExpansionFailed = -1;
inline constexpr int kNothingExpanded = 0;
inline constexpr int kExpanded = 1;
inline constexpr int kExpandedToShow = 2;

// `memory` null: an expansion with nothing remembered from lines before.
int expandHistory(const std::string& line, const std::vector<std::string>& history, std::string& out,
                  std::string& error, HistoryMemory* memory = nullptr);

}  // namespace dpshell
