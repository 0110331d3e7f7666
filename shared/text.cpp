// SPDX-License-Identifier: Apache-2.0
#include "shared/text.h"

#include <log/log.h>

namespace kivts_shared {

namespace {
std::vector<LogLine> captured;
}  // namespace

namespace {

// The length of the UTF-8 character at `s`, and its code point; 0 when the
// bytes are no character (a stray continuation byte, a truncated or
// overlong form, a surrogate, a value past U+10FFFF).
size_t utf8_character(std::string_view s, uint32_t *code) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    size_t length;
    uint32_t value;
    if (c < 0x80) {
        *code = c;
        return 1;
    } else if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        value = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        value = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        value = c & 0x07u;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; i++) {
        const unsigned char next = static_cast<unsigned char>(s[i]);
        if ((next & 0xc0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3fu);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    *code = value;
    return length;
}

bool shown_as_is(uint32_t code) {
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
        return false;  // C0, DEL, C1
    }
    if (code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069)) {
        return false;  // line breaks and direction overrides
    }
    // Non-characters: U+FDD0..U+FDEF and the last two of every plane.
    return !(code >= 0xfdd0 && code <= 0xfdef) && (code & 0xfffe) != 0xfffe;
}

}  // namespace

std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
            i++;
            continue;
        }
        if (c == '\n' || c == '\t' || c == '\0') {
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\0";
            i++;
            continue;
        }
        uint32_t code = 0;
        size_t length = utf8_character(text.substr(i), &code);
        if (length > 0 && shown_as_is(code)) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // Each byte of what is not shown: one when it is no character.
        for (size_t end = i + (length > 0 ? length : 1); i < end; i++) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
        }
    }
    return out;
}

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

bool numbered_lines::next(std::string *line) {
    if (at_ >= text_.size()) {
        return false;
    }
    size_t end = text_.find('\n', at_);
    end = end == std::string_view::npos ? text_.size() : end;
    line->assign(text_.substr(at_, end - at_));
    at_ = end + 1;
    number_++;
    return true;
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
