// SPDX-License-Identifier: Apache-2.0
#include "tools/device/nodes.h"

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include "driver/limits.h"
#include "driver/reply.h"
#include "shared/text.h"
#include "tools/cli/output.h"
#include "tools/device/fields.h"

namespace tsctl {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space_or_nul(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> field_names_of(const node_row &row) {
    std::vector<std::string> names;
    for (size_t i = 0; i < kFieldCount; i++) {
        if (kFields[i].nodes[0] == &row || kFields[i].nodes[1] == &row) {
            names.push_back(kFields[i].name);
        }
    }
    if (row.id == kivts::node_id::touchpanel_devices) {
        names.push_back("the open's probe");
    }
    return names;
}

std::string fields_of(const node_row &row) {
    std::string out;
    for (const std::string &name : field_names_of(row)) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

bool reply_accepted(const node_row &row, const std::string &reply, std::string *why,
                    std::string *warning) {
    warning->clear();
    if (row.reply == reply_kind::none || row.reply == reply_kind::raw) {
        return true;
    }
    if (reply.empty()) {
        *why = "empty reply";
        return false;
    }
    const size_t seen = reply.size() < row.read_size ? reply.size() : row.read_size;
    const char *text = reply.data();
    // A number the read cuts off converts to another number.
    const bool cut = reply.size() > row.read_size &&
                     (row.reply == reply_kind::prefixed_hex || row.reply == reply_kind::base0
                          ? (kivts_shared::hex_digit(reply[row.read_size]) >= 0)
                          : is_digit(reply[row.read_size]));
    bool ok = false;
    size_t end = seen;  // where the module's conversion stops
    switch (row.reply) {
        case reply_kind::decimal: {
            int value = 0;
            ok = kivts::parse_decimal(text, seen, &value, &end);
            *why = "no decimal number";
            break;
        }
        case reply_kind::prefixed_hex: {
            unsigned value = 0;
            ok = kivts::parse_prefixed_hex2(text, seen, &value);
            *why = "not 0x and two hexadecimal digits";
            break;
        }
        case reply_kind::base0: {
            long value = 0;
            ok = kivts::parse_base0(text, seen, &value, &end);
            *why = "no number";
            break;
        }
        case reply_kind::digit: {
            int value = 0;
            const bool first = kivts::parse_digit(text, seen, &value);
            ok = first && !(seen > 1 && is_digit(text[1]));
            *why = first ? "more than one digit; the module takes the first"
                         : "its first byte is not a digit";
            break;
        }
        case reply_kind::hex_list: {
            uint8_t bytes[kivts::kSignatureTextSize];
            kivts::parse_hex_list(text, seen, bytes, sizeof(bytes), &ok);
            *why = "not hexadecimal bytes separated by spaces";
            break;
        }
        default:
            break;
    }
    // Only a number that runs to the end of the read is cut by it.
    if (ok && cut && end == seen) {
        *why = "longer than the " + std::to_string(row.read_size) + " bytes the module reads";
        return false;
    }
    if (!ok) {
        return false;
    }
    if (row.reply == reply_kind::hex_list && reply.size() > row.read_size) {
        *why = "longer than the " + std::to_string(row.read_size) + " bytes the module reads";
        return false;
    }
    // A number followed by more than white space. Where the text goes on
    // as a number of another base the module does not take ("0x17" as
    // decimal is 0, "0xZZ" in base 0 is 0) it reads another number than the
    // text says; otherwise it reads the number the text starts with and
    // ignores the rest ("23\n41\n", "23abc").
    if (row.reply == reply_kind::decimal || row.reply == reply_kind::base0) {
        size_t i = end;
        while (i < seen && is_space_or_nul(text[i])) {
            i++;
        }
        if (i < seen) {
            const bool lone_zero =
                end >= 1 && text[end - 1] == '0' && (end == 1 || !is_digit(text[end - 2]));
            const char next = text[end];
            if (lone_zero && (next == 'x' || next == 'X' || next == 'b' || next == 'B')) {
                *why = "the module reads only \"" + reply.substr(0, end) +
                       "\" of it: the rest is not part of the number";
                return false;
            }
            constexpr size_t kShownRest = 24;
            *warning = "the module reads " + reply.substr(0, end) + " and ignores the rest, " +
                       shown_reply(reply.substr(end, kShownRest)) +
                       (reply.size() - end > kShownRest ? "..." : "");
        }
    }
    why->clear();
    return true;
}

std::string module_reading(const node_row &row, const std::string &reply) {
    const size_t seen = reply.size() < row.read_size ? reply.size() : row.read_size;
    const char *text = reply.data();
    switch (row.reply) {
        case reply_kind::none:
            return "";
        case reply_kind::raw:
            return reply;
        case reply_kind::decimal: {
            int value = 0;
            return kivts::parse_decimal(text, seen, &value) ? std::to_string(value) : "no number";
        }
        case reply_kind::prefixed_hex: {
            unsigned value = 0;
            return kivts::parse_prefixed_hex2(text, seen, &value) ? std::to_string(value)
                                                                  : "no number";
        }
        case reply_kind::base0: {
            long value = 0;
            return kivts::parse_base0(text, seen, &value) ? std::to_string(value) : "no number";
        }
        case reply_kind::digit: {
            int value = 0;
            return seen > 0 && kivts::parse_digit(text, seen, &value) ? std::to_string(value)
                                                                      : "no digit";
        }
        case reply_kind::hex_list: {
            // The readers keep at most their list's size.
            const size_t keep = row.id == kivts::node_id::guest_coordinates
                                    ? kivts::kCoordinatesReadMax
                                    : kivts::kSignatureReadMax;
            uint8_t bytes[kivts::kSignatureReadMax];
            const size_t n = kivts::parse_hex_list(text, seen, bytes, keep, nullptr);
            std::string out = std::to_string(n) + (n == 1 ? " byte" : " bytes");
            static const char kDigits[] = "0123456789abcdef";
            for (size_t i = 0; i < n; i++) {
                out += i == 0 ? ": " : " ";
                out += kDigits[bytes[i] >> 4];
                out += kDigits[bytes[i] & 15];
            }
            return out;
        }
    }
    return "";
}

const char *access_text(const node_row &row) {
    const int mode = access_mode(row);
    return mode == (R_OK | W_OK) ? "read, write" : mode == R_OK ? "read" : "write";
}

int access_mode(const node_row &row) {
    int mode = 0;
    for (int flags : {row.read_flags, row.write_flags}) {
        if (flags == O_RDWR) {
            mode |= R_OK | W_OK;
        } else if (flags == O_RDONLY) {
            mode |= R_OK;
        } else if (flags == O_WRONLY) {
            mode |= W_OK;
        }
    }
    return mode;
}

}  // namespace tsctl
