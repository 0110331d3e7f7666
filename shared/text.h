// SPDX-License-Identifier: Apache-2.0
// Texts the tests and the tool both show: byte lists, log lines, and text
// from elsewhere made safe to print.
#ifndef KIVTS_SHARED_TEXT_H
#define KIVTS_SHARED_TEXT_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

struct __android_log_message;

namespace kivts_shared {

// Two lowercase hexadecimal digits a byte, separated by spaces: "01 ab 10".
std::string hex_list(const std::vector<uint8_t> &bytes);

// A hexadecimal digit's value, either case; -1 for any other character.
constexpr int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Text that came from outside (a driver's reply, a log line, a file's name,
// a recording's line, a manifest's field) as it may reach a terminal, an
// SVG or a JSON string: printable characters of valid UTF-8 kept as they
// are, a backslash doubled, newline, tab and NUL as \n, \t and \0, and
// every byte of anything else as \xNN: the other control bytes (C0, DEL
// and C1, which a terminal takes as commands), bytes that are not UTF-8,
// the characters that reorder or break a line (U+2028, U+2029, U+202A to
// U+202E, U+2066 to U+2069) and the non-characters XML cannot hold.
// "a\x1b]0;x\x07b" for "a", ESC, "]0;x", BEL, "b".
std::string printable(std::string_view text);

// A text's lines in turn, each with its number from 1: the text split at
// each '\n', a last line with none after it included, no empty line after
// a final '\n'. The text must outlive the reader.
class numbered_lines {
  public:
    explicit numbered_lines(std::string_view text) : text_(text) {}
    // The next line, without its '\n'; false after the last.
    bool next(std::string *line);
    // The number of the line next gave last.
    size_t number() const { return number_; }

  private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

// Logcat's letter for a priority: 'E' for 6, '?' for what has none.
char priority_letter(int priority);

struct LogLine {
    int priority;
    std::string tag;
    std::string message;
    bool operator==(const LogLine &o) const {
        return priority == o.priority && tag == o.tag && message == o.message;
    }
};

// A logger for __android_log_set_logger that keeps every line, and the
// lines it kept since the last call, in order.
void capture_line(const __android_log_message *message);
std::vector<LogLine> take_captured_lines();

}  // namespace kivts_shared

#endif
