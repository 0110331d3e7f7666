// SPDX-License-Identifier: Apache-2.0
// How answers are printed: JSON texts, byte lists, hex dumps, raw files.
#ifndef KIVTS_TOOLS_CLI_OUTPUT_H
#define KIVTS_TOOLS_CLI_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

namespace tsctl {

// A JSON text built in order: the writer places the commas and the colons.
// Strings keep bytes outside printable ASCII as \n or \u00XX; a byte list
// is one string of hex bytes, "01 ab 10".
//   json_writer j; j.open().field("score", 87).key("stages").open_list()...
class json_writer {
  public:
    json_writer &open() { return begin('{'); }
    json_writer &close() { return end('}'); }
    json_writer &open_list() { return begin('['); }
    json_writer &close_list() { return end(']'); }
    json_writer &key(const char *name);
    json_writer &value(const std::string &text);
    json_writer &value(const char *text);
    json_writer &value(bool truth);
    template <typename T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)json_writer &value(T number) {
        return number_text(std::to_string(number));
    }
    json_writer &null();
    json_writer &seconds(int64_t usec);                    // 6861.100000
    json_writer &bytes(const std::vector<uint8_t> &list);  // "01 ab 10"
    // The answer of one call, in every verb the same: "result" and "failed",
    // with the bytes a list reader parsed as "bytes" or the raw data a
    // transfer read as "data".
    json_writer &call_answer(int result, bool failed, const std::vector<uint8_t> *parsed,
                             const std::vector<uint8_t> *raw);
    template <typename T>
    json_writer &field(const char *name, const T &v) {
        return key(name).value(v);
    }
    const std::string &text() const { return out_; }

  private:
    void separate();
    json_writer &begin(char bracket);
    json_writer &end(char bracket);
    json_writer &number_text(const std::string &digits);
    std::string out_;
    std::vector<bool> opened_;  // per open object or list: whether it holds an item
    bool after_key_ = false;
};

void hex_dump(const std::vector<uint8_t> &data);

// Writes data to the file, or to stdout for "-"; false with a message.
bool write_output(const std::string &path, const std::vector<uint8_t> &data);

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
