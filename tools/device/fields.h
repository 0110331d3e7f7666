// SPDX-License-Identifier: Apache-2.0
// The device's 52 fields as tsctl knows them: one row each, with the shape
// of the arguments, how a result counts as failure, and a generic call.
#ifndef KIVTS_TOOLS_DEVICE_FIELDS_H
#define KIVTS_TOOLS_DEVICE_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <touchscreen.h>
#include "driver/nodes.h"

#include "shared/text.h"

namespace tsctl {

enum class arg_kind {
    none,            // int f(void)
    byte_result,     // uint8_t f(void)
    int_value,       // int f(int)
    byte_value,      // int f(uint8_t)
    byte_list,       // int f(int count, const uint8_t *bytes)
    list_out,        // int f(uint8_t *bytes, int *count)
    points,          // int f(uint8_t *buf, int *capacity_then_length)
    raw_read,        // int f(int size, uint8_t *buf)
    raw_write,       // int f(int size, const uint8_t *buf)
    signature_pair,  // int f(const uint8_t *, const uint8_t *, const void *, const void *)
};

// Which results are the failure values of the field's family.
enum class failure_rule {
    negative,          // any negative value (negated error numbers, -1, -5, -22)
    identity_probe,    // any negative value: -1 a failed read, else a negated error number
    minus_one,         // -1
    minus_one_or_eio,  // -1 or -5
    byte_255,          // 255
    byte_255_or_251,   // 255 or 251
    never,             // the match score has no failure value
};

// How a field that switches something takes its value.
enum class switch_rule : uint8_t {
    none,         // not an on/off field
    exactly_one,  // 1 switches on, any other value off
    nonzero,      // any value but 0 switches on
};

// A field's arguments as its usage shows them: a text, or for a number a
// range (text null).
struct arg_text {
    const char *text;
    long low, high;
    switch_rule switching;
};

struct field {
    int number;  // 1 to 52, the position in the device record
    const char *name;
    size_t offset;  // of the field in touchscreen_device
    int slot;       // offset of the gesture_if slot it forwards to; -1 for direct fields
    // The attribute file it uses, one for each backend that fills the slot
    // from its own file (get_gesture_enable); null for none.
    const kivts::driver_node_desc *nodes[2];
    arg_kind args;
    failure_rule failure;
    size_t limit;  // most bytes a byte list may hold or a list reader returns
    bool reader;   // reads without side effects: shown by `status`
    arg_text usage;
};

// The numbers a field takes as they are, with no --force: its usage's
// range, narrowed to what its reader can read back (set_threshold writes
// "%d\n" that get_threshold reads 4 bytes of), and to the multiples of 256
// of the export mask, which is sent shifted right by 8. The usage shows
// this range and the check refuses whatever lies outside it.
struct number_range {
    long low, high;
    long step = 1;  // the numbers taken are low, low + step, ... high
};
number_range accepted_range(const field &f);

// Whether the field takes one number (an int, or a byte).
inline bool takes_number(const field &f) {
    return f.args == arg_kind::int_value || f.args == arg_kind::byte_value;
}

// Whether the field takes a number from a range (no on/off, no text).
inline bool takes_range(const field &f) {
    return f.usage.text == nullptr && f.usage.switching == switch_rule::none;
}

// "0|1", "0..31", "BYTES..."; empty for a field without arguments.
std::string usage_of(const field &f);

// A field switched on or off: it takes the words on and off too.
bool is_on_off(const field &f);

// The tool's own bound on one raw transfer, read from a file or the driver.
constexpr long kRawTransferMax = 1 << 20;

extern const field *const kFields;
extern const size_t kFieldCount;

const field *find_field(const std::string &name);

// Parsed arguments of one call.
struct call_args {
    int value = 0;                // int_value, byte_value, points capacity, raw_read size
    std::vector<uint8_t> bytes;   // byte_list, raw_write data, first signature
    std::vector<uint8_t> second;  // second signature
};

struct call_result {
    int value = 0;
    bool has_data = false;
    std::vector<uint8_t> data;  // what a reader filled, on success
};

// Checks and converts the field's arguments. On failure `error` names the
// problem. Raw-write data is not read here (see raw_write_source).
bool parse_args(const field &f, const std::vector<std::string> &args, call_args *out,
                std::string *error);

// The file (or "-") a raw write takes its data from.
std::string raw_write_source(const std::vector<std::string> &args);

bool is_failure(const field &f, int value);

// Whether the field reads raw data (a transfer, the gesture points) rather
// than a list of bytes it parsed.
inline bool reads_raw(const field &f) {
    return f.args == arg_kind::points || f.args == arg_kind::raw_read;
}

// An answer as a line shows it: the value, then the bytes a reader filled.
std::string answer_text(const call_result &r);

// The reader of the attribute a setter writes, for --verify; null for none.
const field *verify_reader(const field &setter);

// A call that changes the panel's stored gestures: asked for on the real
// driver (set_enrol, clear_template, write_template_data).
bool changes_gestures(const field &f);

// Whether the selected table fills the field's slot; direct fields always work.
bool is_filled(const field &f, const gesture_if *selected);

// Calls the field. A call that has not returned in kCallTimeoutSeconds (an
// open of a FIFO with no writer waits forever) ends the process with exit
// status 1 and says so.
constexpr unsigned kCallTimeoutSeconds = 5;
call_result invoke(const field &f, touchscreen_device *device, const call_args &args);

// Any other call that may block in the driver (the device open's probe, a
// read of an attribute file), under the same limit: while one lives, a call
// that has not returned in kCallTimeoutSeconds ends the process with exit
// status 1 and "WHAT did not return within 5 s: WHY". One at a time.
class timed_call {
  public:
    timed_call(const char *what, const char *why);
    ~timed_call();
    timed_call(const timed_call &) = delete;
    timed_call &operator=(const timed_call &) = delete;
};

// Printed on standard output, before what answered is flushed, when a call
// does not return in time (a line of status saying its reader did not
// answer); null for nothing.
void set_timeout_tail(const char *tail);

// While one lives, a call that does not return in time runs undo(arg)
// before the process ends (a capture's hidden folder removed). It runs on
// another thread while the call still waits; the caller cannot go on
// meanwhile. One at a time.
class timeout_undo {
  public:
    timeout_undo(void (*undo)(void *), void *arg);
    ~timeout_undo();
    timeout_undo(const timeout_undo &) = delete;
    timeout_undo &operator=(const timeout_undo &) = delete;
};

// Hex bytes: "01 ab 10", "01ab10", or several such arguments.
bool parse_bytes(const std::vector<std::string> &args, std::vector<uint8_t> *out,
                 std::string *error);

// An int in decimal or 0x hexadecimal, within [low, high].
bool parse_int(const std::string &text, long low, long high, int *out, std::string *error);

using kivts_shared::hex_list;

}  // namespace tsctl

#endif
