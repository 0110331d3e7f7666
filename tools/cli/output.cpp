// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "shared/text.h"
#include "tools/cli/message.h"

namespace tsctl {

namespace {

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            // A driver's reply is bytes, not UTF-8: each stays valid JSON.
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

void json_writer::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!opened_.empty()) {
        if (opened_.back()) {
            out_ += ',';
        }
        opened_.back() = true;
    }
}

json_writer &json_writer::begin(char bracket) {
    separate();
    out_ += bracket;
    opened_.push_back(false);
    return *this;
}

json_writer &json_writer::end(char bracket) {
    out_ += bracket;
    opened_.pop_back();
    return *this;
}

json_writer &json_writer::key(const char *name) {
    separate();
    out_ += json_string(name) + ':';
    after_key_ = true;
    return *this;
}

json_writer &json_writer::value(const std::string &text) {
    separate();
    out_ += json_string(text);
    return *this;
}

json_writer &json_writer::value(const char *text) {
    return text == nullptr ? null() : value(std::string(text));
}

json_writer &json_writer::number_text(const std::string &digits) {
    separate();
    out_ += digits;
    return *this;
}

json_writer &json_writer::seconds(int64_t usec) {
    char digits[32];
    snprintf(digits, sizeof(digits), "%lld.%06lld", static_cast<long long>(usec / 1000000),
             static_cast<long long>(usec % 1000000));
    return number_text(digits);
}

json_writer &json_writer::value(bool truth) {
    separate();
    out_ += truth ? "true" : "false";
    return *this;
}

json_writer &json_writer::null() {
    separate();
    out_ += "null";
    return *this;
}

json_writer &json_writer::bytes(const std::vector<uint8_t> &list) {
    return value(kivts_shared::hex_list(list));
}

json_writer &json_writer::call_answer(int result, bool failed, const std::vector<uint8_t> *parsed,
                                      const std::vector<uint8_t> *raw) {
    field("result", result).field("failed", failed);
    if (parsed != nullptr) {
        key("bytes").bytes(*parsed);
    }
    if (raw != nullptr) {
        key("data").bytes(*raw);
    }
    return *this;
}

void hex_dump(const std::vector<uint8_t> &data) {
    for (size_t off = 0; off < data.size(); off += 16) {
        printf("%08zx ", off);
        for (size_t i = 0; i < 16; i++) {
            if (off + i < data.size()) {
                printf(" %02x", data[off + i]);
            } else {
                printf("   ");
            }
        }
        printf("  |");
        for (size_t i = 0; i < 16 && off + i < data.size(); i++) {
            unsigned char c = data[off + i];
            putchar(c >= 0x20 && c < 0x7f ? c : '.');
        }
        printf("|\n");
    }
}

bool write_output(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = path == "-" ? stdout : fopen(path.c_str(), "wb");
    if (f == nullptr) {
        say("cannot write %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (f == stdout ? fflush(f) == 0 : fclose(f) == 0) && ok;
    if (!ok) {
        say("cannot write %s: %s", path.c_str(), strerror(errno));
    }
    return ok;
}

std::string shown_reply(const std::string &reply) {
    return "\"" + kivts_shared::printable(reply) + "\"";
}

}  // namespace tsctl
