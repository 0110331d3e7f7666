// Conversions of the driver's text replies, and of numbers into the texts
// written to it. Each looks at exactly the bytes
// the driver returned, never past them: the reply is outside input.
#ifndef KIVTS_MODULE_REPLY_H
#define KIVTS_MODULE_REPLY_H

#include <stddef.h>
#include <stdint.h>

namespace kivts {

// "%d": white space, an optional sign, decimal digits. Returns false when no
// digit converts; a value beyond int saturates.
bool parse_decimal(const char *text, size_t len, int *value);

// "0x%02x": the characters 0 and lowercase x, then, after optional white
// space, at most two characters of a hexadecimal number. Returns false when
// that does not convert.
bool parse_prefixed_hex2(const char *text, size_t len, unsigned *value);

// "%x" and the low 8 bits of the number: white space, an optional sign, an
// optional 0x or 0X, hexadecimal digits. Returns false when nothing converts.
bool parse_hex_byte(const char *text, size_t len, uint8_t *value);

// "%d" without the snprintf: the decimal text of `value`, no NUL. `out` has
// room for 11 bytes; returns the text's length.
size_t format_decimal(int value, char *out);

}  // namespace kivts

#endif
