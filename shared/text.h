// SPDX-License-Identifier: Apache-2.0
// Texts the tests and the tool both show: byte lists and log lines.
#ifndef KIVTS_SHARED_TEXT_H
#define KIVTS_SHARED_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

struct __android_log_message;

namespace kivts_shared {

// Two lowercase hexadecimal digits a byte, separated by spaces: "01 ab 10".
std::string hex_list(const std::vector<uint8_t> &bytes);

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
