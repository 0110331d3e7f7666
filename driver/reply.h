// SPDX-License-Identifier: Apache-2.0
// Conversions of the driver's text replies, and of numbers into the texts
// written to it. Each looks at exactly the bytes
// the driver returned, never past them: the reply is outside input.
#ifndef KIVTS_DRIVER_REPLY_H
#define KIVTS_DRIVER_REPLY_H

#include <stddef.h>
#include <stdint.h>

#include "driver/limits.h"

namespace kivts {

// "%d": white space, an optional sign, decimal digits. Returns false when no
// digit converts; a value beyond int saturates. `end` (may be null) gets
// where the number ends.
bool parse_decimal(const char *text, size_t len, int *value, size_t *end = nullptr);

// "0x%02x": the characters 0 and lowercase x, then, after optional white
// space, at most two characters of a hexadecimal number. Returns false when
// that does not convert.
bool parse_prefixed_hex2(const char *text, size_t len, unsigned *value);

// "%x" and the low 8 bits of the number: white space, an optional sign, an
// optional 0x or 0X, hexadecimal digits. Returns false when nothing converts.
bool parse_hex_byte(const char *text, size_t len, uint8_t *value);

// strtol's base 0 over at most kBase0ReplyMax bytes, as every C library read
// it before some took "0b": white space, a sign, 0x or 0X hexadecimal, a
// leading 0 octal, else decimal; "0b101" is 0. Written out, so that the result
// is the same on every platform. Returns false when no digit converts (the
// value is then 0, as strtol gives). `end` (may be null) gets where the
// number ends.
bool parse_base0(const char *text, size_t len, long *value, size_t *end = nullptr);

// The first byte as a digit: its value minus the character 0, taken as an
// unsigned byte (a reply byte reads the same on every processor). `len` is at
// least 1. Returns false when that byte is not a decimal digit.
bool parse_digit(const char *text, size_t len, int *value);

// A list of bytes: the text split at spaces, each token converted with "%x"
// to its low 8 bits; a token with no hexadecimal number (a lone line end)
// counts as 0. Stores at most out_max bytes and returns how many.
// `every_token` (may be null) tells whether each stored token converted,
// a lone line end closing the list counting as converted.
size_t parse_hex_list(const char *text, size_t len, uint8_t *out, size_t out_max,
                      bool *every_token);

// "%d" without the snprintf: the decimal text of `value`, no NUL. `out` has
// room for 11 bytes; returns the text's length.
size_t format_decimal(int value, char *out);

}  // namespace kivts

#endif
