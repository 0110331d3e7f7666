// SPDX-License-Identifier: Apache-2.0
#include "tools/tsctl_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "support/text.h"

namespace tsctl {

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

std::string json_bytes(const std::vector<uint8_t> &bytes) {
    return json_string(kivts_support::hex_list(bytes));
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
        fprintf(stderr, "tsctl: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (f == stdout ? fflush(f) == 0 : fclose(f) == 0) && ok;
    if (!ok) {
        fprintf(stderr, "tsctl: cannot write %s: %s\n", path.c_str(), strerror(errno));
    }
    return ok;
}
std::string shown_reply(const std::string &reply) {
    std::string shown = "\"";
    for (char c : reply) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\0') {
            shown += "\\0";
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            char b[8];
            snprintf(b, sizeof(b), "\\x%02x", static_cast<unsigned char>(c));
            shown += b;
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

}  // namespace tsctl
