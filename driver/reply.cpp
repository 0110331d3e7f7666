// SPDX-License-Identifier: Apache-2.0
#include "driver/reply.h"

#include <limits.h>

namespace kivts {
namespace {

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of every byte as a hexadecimal digit, or -1: one load per
// character where the byte lists hold dozens of them.
struct HexDigits {
    int8_t value[256];
};

constexpr HexDigits make_hex_digits() {
    HexDigits t = {};
    for (int c = 0; c < 256; c++) {
        t.value[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                            : -1;
    }
    return t;
}

constexpr HexDigits kHexDigits = make_hex_digits();

constexpr int hex_digit(char c) {
    return kHexDigits.value[static_cast<unsigned char>(c)];
}

// The standard hexadecimal conversion over text[i, end): sign, optional 0x
// prefix, digits. The value wraps modulo 2^32, as an unsigned conversion does.
bool convert_hex(const char *text, size_t i, size_t end, unsigned *value) {
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    bool any = false;
    if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        any = true;  // "0x" with no digit after it still converts the 0
        i += 2;
    }
    unsigned v = 0;
    for (int digit; i < end && (digit = hex_digit(text[i])) >= 0; i++) {
        v = v * 16 + static_cast<unsigned>(digit);
        any = true;
    }
    if (!any) {
        return false;
    }
    *value = negative ? 0u - v : v;
    return true;
}

// strtol's base 0 as the driver's replies have always been read: white
// space, a sign, then "0x" or "0X" and a hexadecimal digit for hexadecimal,
// else a leading 0 for octal, else decimal, up to the first byte that is no
// digit of the base. "0b" is no prefix: "0b101" is the 0 before the b. Written
// out rather than left to the C library, whose base 0 now takes "0b" where
// its version or language mode says so (bionic from API 34, glibc 2.38 in
// C23 mode). At most kBase0ReplyMax bytes, to a NUL, are looked at.
constexpr bool convert_base0(const char *text, size_t len, long *value, size_t *end) {
    size_t limit = 0;
    while (limit < len && limit < kBase0ReplyMax && text[limit] != '\0') {
        limit++;
    }
    size_t i = 0;
    while (i < limit && is_space(text[i])) {
        i++;
    }
    bool negative = false;
    if (i < limit && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    int base = 10;
    if (i < limit && text[i] == '0') {
        base = 8;
        if (i + 2 < limit && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            hex_digit(text[i + 2]) >= 0) {
            base = 16;
            i += 2;
        }
    }
    const size_t first_digit = i;
    long magnitude = 0;  // at most kBase0ReplyMax digits: far from any limit of long
    for (int digit; i < limit && (digit = hex_digit(text[i])) >= 0 && digit < base; i++) {
        magnitude = magnitude * base + digit;
    }
    if (i == first_digit) {
        *value = 0;
        if (end != nullptr) {
            *end = 0;
        }
        return false;
    }
    *value = negative ? -magnitude : magnitude;
    if (end != nullptr) {
        *end = i;
    }
    return true;
}
static_assert(kBase0ReplyMax <= 8, "a base-0 reply's digits fit any long");

// What each form converts to (value, where it ends), checked wherever this
// file is compiled: the host, each cross build, the device build.
constexpr bool base0_is(const char *text, long value, size_t end) {
    size_t len = 0;
    while (text[len] != '\0') {
        len++;
    }
    long v = -1;
    size_t e = 99;
    const bool converted = convert_base0(text, len, &v, &e);
    return converted == (end != 0) && v == value && e == end;
}
static_assert(base0_is("0b101", 0, 1) && base0_is("0B11", 0, 1) && base0_is("-0b1", 0, 2),
              "0b and 0B are no prefix: the 0 before them converts");
static_assert(base0_is("0x1f", 31, 4) && base0_is("0X1F", 31, 4) && base0_is("0x", 0, 1) &&
                  base0_is("0xg", 0, 1) && base0_is("-0x10", -16, 5),
              "0x and 0X take hexadecimal digits; without one the 0 converts");
static_assert(base0_is("0", 0, 1) && base0_is("010", 8, 3) && base0_is("0777", 511, 4) &&
                  base0_is("08", 0, 1) && base0_is("0109", 8, 3),
              "a leading 0 is octal, up to the first byte that is no octal digit");
static_assert(base0_is("1024\n", 1024, 4) && base0_is("123456", 12345, 5) && base0_is("+7", 7, 2) &&
                  base0_is("none", 0, 0) && base0_is("- 1", 0, 0) && base0_is("", 0, 0),
              "decimal, at most five bytes; nothing converts without a digit");

}  // namespace

bool parse_decimal(const char *text, size_t len, int *value, size_t *end) {
    size_t i = 0;
    while (i < len && is_space(text[i])) {
        i++;
    }
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    if (i == len || text[i] < '0' || text[i] > '9') {
        return false;
    }
    long long magnitude = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
        if (magnitude <= INT_MAX) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    if (end != nullptr) {
        *end = i;
    }
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX) {
        signed_value = INT_MAX;
    } else if (signed_value < INT_MIN) {
        signed_value = INT_MIN;
    }
    *value = static_cast<int>(signed_value);
    return true;
}

bool parse_prefixed_hex2(const char *text, size_t len, unsigned *value) {
    if (len < 2 || text[0] != '0' || text[1] != 'x') {
        return false;
    }
    size_t i = 2;
    while (i < len && is_space(text[i])) {
        i++;
    }
    size_t end = i + 2 < len ? i + 2 : len;  // the field width of 2
    return convert_hex(text, i, end, value);
}

bool parse_hex_byte(const char *text, size_t len, uint8_t *value) {
    size_t i = 0;
    while (i < len && is_space(text[i])) {
        i++;
    }
    unsigned v = 0;
    if (!convert_hex(text, i, len, &v)) {
        return false;
    }
    *value = static_cast<uint8_t>(v);
    return true;
}

bool parse_base0(const char *text, size_t len, long *value, size_t *end) {
    return convert_base0(text, len, value, end);
}

bool parse_digit(const char *text, size_t len, int *value) {
    (void)len;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    *value = first - '0';
    return first >= '0' && first <= '9';
}

size_t parse_hex_list(const char *text, size_t len, uint8_t *out, size_t out_max,
                      bool *every_token) {
    bool all = true;
    size_t tokens = 0;
    size_t i = 0;
    // A whole list as the driver writes it is two hexadecimal digits and a
    // space, token after token: a run of those converts here with one test
    // each, and the loop below takes the rest from where the run stops (the
    // last token, closed by a line end or the reply's end, among it).
    for (size_t run = len / 3 < out_max ? len / 3 : out_max; run > 0; run--) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if ((high | low) < 0 || text[i + 2] != ' ') {
            break;
        }
        out[tokens++] = static_cast<uint8_t>(high << 4 | low);
        i += 3;
    }
    while (i < len && tokens < out_max) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        // The driver's own form first: one or two hexadecimal digits ending
        // at a space or the reply's end, or at a line end that closes it. Such
        // a token converts to its digits; anything else takes the whole
        // conversion below.
        const int high = hex_digit(text[i]);
        if (high >= 0) {
            const size_t rest = len - i;
            const char second = rest > 1 ? text[i + 1] : ' ';
            if (second == ' ' || (second == '\n' && rest == 2)) {
                out[tokens++] = static_cast<uint8_t>(high);
                i += rest > 1 ? 2 : 1;
                continue;
            }
            const int low = hex_digit(second);
            const char third = rest > 2 ? text[i + 2] : ' ';
            if (low >= 0 && (third == ' ' || (third == '\n' && rest == 3))) {
                out[tokens++] = static_cast<uint8_t>(high * 16 + low);
                i += rest > 2 ? 3 : 2;
                continue;
            }
        }
        size_t end = i;
        while (end < len && text[end] != ' ') {
            end++;
        }
        uint8_t byte = 0;
        if (!parse_hex_byte(text + i, end - i, &byte) && !(end == len && text[i] == '\n')) {
            all = false;
        }
        out[tokens++] = byte;
        i = end;
    }
    if (every_token != nullptr) {
        *every_token = all;
    }
    return tokens;
}

size_t format_decimal(int value, char *out) {
    // The magnitude as unsigned, so INT_MIN has one too.
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t len = 0;
    if (value < 0) {
        out[len++] = '-';
    }
    while (n > 0) {
        out[len++] = digits[--n];
    }
    return len;
}

}  // namespace kivts
