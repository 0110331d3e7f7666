// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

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

size_t terminal_columns() {
    if (const char *columns = getenv("COLUMNS"); columns != nullptr) {
        char *end = nullptr;
        const long n = strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && n > 0 && n < 100000) {
            return static_cast<size_t>(n);
        }
    }
    struct winsize ws = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

std::string wrap_text(const std::string &text, size_t indent, size_t width) {
    std::string out, line;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(' ', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(from, end - from);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        from = end + 1;
    }
    return out + line;
}

namespace {

// Edits turning one word into the other: a letter added, removed, changed,
// or two neighbours swapped.
size_t edits(const std::string &a, const std::string &b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; i++) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= m; j++) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::string nearest_name(const std::string &word, const std::vector<std::string> &names) {
    // Near enough: a third of the word's letters, at least one, at most three.
    const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
    std::string best;
    size_t best_edits = allowed + 1;
    for (const std::string &name : names) {
        const size_t e = edits(word, name);
        if (e < best_edits) {
            best = name;
            best_edits = e;
        }
    }
    return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &names) {
    const std::string near = nearest_name(word, names);
    return near.empty() ? "" : "; did you mean " + near + "?";
}

}  // namespace tsctl
