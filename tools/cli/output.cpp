// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/cli/message.h"

namespace tsctl {

namespace {

// Each byte one character: a reply that is not UTF-8 stays whole, and
// valid UTF-8 for the library's writer.
std::string chars_of(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The answers are a few levels deep, made by this tool: never a file's.
json with_chars(const json &value) {
    if (value.is_string()) {
        return chars_of(value.get_ref<const std::string &>());
    }
    if (value.is_array()) {
        json out = json::array();
        for (const json &item : value) {
            out.push_back(with_chars(item));
        }
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (const auto &[key, item] : value.items()) {
            out[chars_of(key)] = with_chars(item);
        }
        return out;
    }
    return value;
}

}  // namespace

json text_or_null(const char *text) {
    return text == nullptr ? json(nullptr) : json(text);
}

json byte_list(const std::vector<uint8_t> &list) {
    return kivts_shared::hex_list(list);
}

void add_call_answer(json *object, int result, bool failed, const std::vector<uint8_t> *parsed,
                     const std::vector<uint8_t> *raw) {
    (*object)["result"] = result;
    (*object)["failed"] = failed;
    if (parsed != nullptr) {
        (*object)["bytes"] = byte_list(*parsed);
    }
    if (raw != nullptr) {
        (*object)["data"] = byte_list(*raw);
    }
}

std::string json_line(const json &value) {
    // Every string is valid UTF-8 once made characters: the replacement
    // is never needed, and keeps the writer from throwing.
    return with_chars(value).dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string json_line_at(int64_t usec, const json &rest) {
    // The magnitude as unsigned: the most negative time has no positive.
    const uint64_t magnitude =
        usec < 0 ? 0 - static_cast<uint64_t>(usec) : static_cast<uint64_t>(usec);
    char time[40];
    snprintf(time, sizeof(time), "{\"time\":%s%llu.%06llu", usec < 0 ? "-" : "",
             static_cast<unsigned long long>(magnitude / 1000000),
             static_cast<unsigned long long>(magnitude % 1000000));
    const std::string others = json_line(rest.is_object() ? rest : json::object());
    // others is "{}" or "{...}": its keys follow the time's.
    std::string line = time;
    if (others.size() > 2) {
        line += ',';
        line.append(others, 1);
    } else {
        line += '}';
    }
    return line;
}

std::string bytes_of(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const unsigned char next =
            i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        // U+0080 to U+00FF are C2 or C3 and one continuation byte.
        if ((c == 0xc2 || c == 0xc3) && (next & 0xc0) == 0x80) {
            out += static_cast<char>(((c & 0x1f) << 6) | (next & 0x3f));
            i++;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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

bool write_output(const std::string &path, const std::string &data) {
    if (path == "-") {
        const bool ok = fwrite(data.data(), 1, data.size(), stdout) == data.size();
        if (!(fflush(stdout) == 0 && ok)) {
            say("cannot write standard output: %s", strerror(errno));
            return false;
        }
        return true;
    }
    std::string error;
    if (!kivts_shared::replace_file(path, data, &error)) {
        say("cannot write %s: %s", kivts_shared::printable(path).c_str(),
            kivts_shared::printable(error).c_str());
        return false;
    }
    return true;
}

std::string shown_reply(const std::string &reply) {
    // Appended, not "\"" + ...: GCC 12's release build warns of an overlap
    // that cannot happen in the operator+ of a literal and a temporary.
    std::string shown = "\"";
    shown += kivts_shared::printable(reply);
    shown += '"';
    return shown;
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
