// SPDX-License-Identifier: Apache-2.0
// How answers are printed: JSON texts, byte lists, hex dumps, raw files.
#ifndef KIVTS_TOOLS_CLI_OUTPUT_H
#define KIVTS_TOOLS_CLI_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tsctl {

// A JSON answer, built and printed by the library: an object keeps its keys
// in the order they were set. Its strings hold bytes, not UTF-8 (a driver's
// reply, a file name): json_line prints each byte as one character.
using json = nlohmann::ordered_json;

// A text, or null for none.
json text_or_null(const char *text);

// A byte list as one string of hex bytes: "01 ab 10".
json byte_list(const std::vector<uint8_t> &list);

// The answer of one call, in every verb the same: "result" and "failed",
// with the bytes a list reader parsed as "bytes" or the raw data a transfer
// read as "data", set in `object`.
void add_call_answer(json *object, int result, bool failed, const std::vector<uint8_t> *parsed,
                     const std::vector<uint8_t> *raw);

// A JSON value as one line, compact and ASCII: a string's byte outside
// printable ASCII is \n, \t... or \u00XX (the character of that number).
// Never throws.
std::string json_line(const json &value);

// An object as one line with "time" first, in seconds with six decimals
// (the library would print 6861.1 for 6861.100000), then the keys of `rest`.
std::string json_line_at(int64_t usec, const json &rest);

// The bytes of a string read from JSON that json_line wrote: each character
// up to U+00FF one byte; a character beyond stays UTF-8.
std::string bytes_of(const std::string &utf8);

void hex_dump(const std::vector<uint8_t> &data);

// Writes data to standard output for "-", else as the file `path`: made
// anew beside it and renamed over it (shared/handles.h, replace_file), so
// a file or a link there is replaced, never written through; a FIFO, a
// folder or a device there is refused. False with a message.
bool write_output(const std::string &path, const std::string &data);

// The name among `names` nearest to a mistyped `word` (stauts: status), by
// edits of one letter or a swap of two; empty when none is near enough.
std::string nearest_name(const std::string &word, const std::vector<std::string> &names);

// "; did you mean status?" for the nearest name, or nothing.
std::string did_you_mean(const std::string &word, const std::vector<std::string> &names);

// The columns of the terminal the answer is printed on: $COLUMNS when it is
// a number, else the width of standard output's terminal, else 80.
size_t terminal_columns();

// The text in lines of at most `width` columns, broken at spaces, the
// lines after the first indented by `indent` (where the first starts).
std::string wrap_text(const std::string &text, size_t indent, size_t width);

// A reply as a quoted text, printable: "ok\n", "\x1b[2J".
std::string shown_reply(const std::string &reply);

}  // namespace tsctl

#endif
