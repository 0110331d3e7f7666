// SPDX-License-Identifier: Apache-2.0
// How answers are printed: JSON texts, byte lists, hex dumps, raw files.
#ifndef KIVTS_TOOLS_TSCTL_OUTPUT_H
#define KIVTS_TOOLS_TSCTL_OUTPUT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace tsctl {

// A JSON string; bytes outside printable ASCII as \n or \u00XX.
std::string json_string(const std::string &s);

// Every byte list in JSON: "bytes":"01 ab 10".
std::string json_bytes(const std::vector<uint8_t> &bytes);

void hex_dump(const std::vector<uint8_t> &data);

// Writes data to the file, or to stdout for "-"; false with a message.
bool write_output(const std::string &path, const std::vector<uint8_t> &data);

// A reply as a quoted text with \n and \0 visible.
std::string shown_reply(const std::string &reply);

}  // namespace tsctl

#endif
