// SPDX-License-Identifier: Apache-2.0
#include "shared/text.h"

#include <log/log.h>

namespace kivts_shared {

namespace {
std::vector<LogLine> captured;
}  // namespace

std::string hex_list(const std::vector<uint8_t> &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i > 0) {
            s += ' ';
        }
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 0xf];
    }
    return s;
}

char priority_letter(int priority) {
    static const char letters[] = "??VDIWEFS";
    return priority >= 0 && priority < static_cast<int>(sizeof(letters) - 1) ? letters[priority]
                                                                             : '?';
}

void capture_line(const __android_log_message *msg) {
    captured.push_back({msg->priority, msg->tag ? msg->tag : "", msg->message ? msg->message : ""});
}

std::vector<LogLine> take_captured_lines() {
    std::vector<LogLine> lines;
    lines.swap(captured);
    return lines;
}

}  // namespace kivts_shared
