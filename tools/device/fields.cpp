// SPDX-License-Identifier: Apache-2.0
#include "tools/device/fields.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "driver/limits.h"
#include "driver/nodes.h"
#include "tools/cli/message.h"
#include "tools/cli/options.h"

namespace tsctl {

namespace {

constexpr int kDirect = -1;
using kivts::kCoordinatesReadMax;
using kivts::kSignatureLength;
using kivts::kSignatureReadMax;
using kivts::kSignatureWriteMax;

constexpr arg_text text(const char *usage) {
    return {usage, 0, 0, switch_rule::none};
}
constexpr arg_text range(long low, long high) {
    return {nullptr, low, high, switch_rule::none};
}
// A field switched on or off: "0|1" when only 1 switches it on, "FLAG" when
// any value but 0 does.
constexpr arg_text on_off(switch_rule rule) {
    return {rule == switch_rule::exactly_one ? "0|1" : "FLAG", 0, 1, rule};
}
constexpr switch_rule exactly_one = switch_rule::exactly_one;
constexpr switch_rule nonzero = switch_rule::nonzero;

// The C type of a field taking arguments of each kind.
template <arg_kind K>
struct function_of;
template <>
struct function_of<arg_kind::none> {
    using type = int (*)(void);
};
template <>
struct function_of<arg_kind::byte_result> {
    using type = uint8_t (*)(void);
};
template <>
struct function_of<arg_kind::int_value> {
    using type = int (*)(int);
};
template <>
struct function_of<arg_kind::byte_value> {
    using type = int (*)(uint8_t);
};
template <>
struct function_of<arg_kind::byte_list> {
    using type = int (*)(int, const uint8_t *);
};
template <>
struct function_of<arg_kind::list_out> {
    using type = int (*)(uint8_t *, int *);
};
template <>
struct function_of<arg_kind::points> {
    using type = int (*)(uint8_t *, int *);
};
template <>
struct function_of<arg_kind::raw_read> {
    using type = int (*)(int, uint8_t *);
};
template <>
struct function_of<arg_kind::raw_write> {
    using type = int (*)(int, const uint8_t *);
};
template <>
struct function_of<arg_kind::signature_pair> {
    using type = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);
};

// A row's kind must be the one its field's type takes: invoke() calls
// through that type.
template <arg_kind K, typename Field>
constexpr arg_kind checked_kind() {
    static_assert(std::is_same_v<Field, typename function_of<K>::type>,
                  "the argument kind does not match the field's function type");
    return K;
}

}  // namespace

#define KIND(name, args) checked_kind<arg_kind::args, decltype(touchscreen_device::name)>()
#define NODE(id) \
    { &kivts::driver_node(kivts::node_id::id), nullptr }
#define NODES(syna, gtp) \
    { &kivts::driver_node(kivts::node_id::syna), &kivts::driver_node(kivts::node_id::gtp) }
#define NO_NODE \
    { nullptr, nullptr }
#define DIRECT(number, name, node, args, failure, reader, usage)                            \
    field {                                                                                 \
        number, #name, offsetof(touchscreen_device, name), kDirect, node, KIND(name, args), \
            failure_rule::failure, 0, reader, usage                                         \
    }
#define GESTURE(number, name, node, args, failure, limit, reader, usage)          \
    field {                                                                       \
        number, #name, offsetof(touchscreen_device, name),                        \
            static_cast<int>(offsetof(gesture_if, name)), node, KIND(name, args), \
            failure_rule::failure, limit, reader, usage                           \
    }

constexpr field kFieldRows[] = {
    DIRECT(1, dclick_enable, NODE(dclick_proximity_switch), int_value, negative, false,
           on_off(exactly_one)),
    DIRECT(2, lcd_state_set, NODE(dclick_lcd_state), int_value, negative, false,
           on_off(exactly_one)),
    DIRECT(3, dclick_simulate_switch, NODE(dclick_simulate_switch), int_value, negative, false,
           on_off(exactly_one)),
    DIRECT(4, gloves_mode_switch, NODE(gloves_mode_switch), int_value, negative, false,
           on_off(exactly_one)),
    DIRECT(5, calling_switch, NODE(ts_is_calling), int_value, negative, false, on_off(exactly_one)),
    DIRECT(6, dclick_switch, NODE(dclick_switch), int_value, negative, false, on_off(exactly_one)),
    DIRECT(7, swipe_wakeup_switch, NODE(swipe_switch), int_value, negative, false,
           on_off(exactly_one)),
    DIRECT(8, gesture_sign_switch, NODE(gesture_sign_switch), int_value, negative, false,
           range(0, kivts::kSignClassMax)),
    DIRECT(9, gesture_letter_switch, NODE(gesture_letter_switch), int_value, negative, false,
           range(0, kivts::kLetterClassMax)),
    DIRECT(10, gesture_switch, NODE(gesture_switch), int_value, negative, false,
           range(0, kivts::kGestureClassMax)),
    DIRECT(11, gesture_switch_export, NODE(gesture_switch_export), int_value, negative, false,
           range(0, kivts::kGestureExportMax)),
    DIRECT(12, interrupt_enable, NODE(interrupt_enable), none, negative, false, text("")),
    DIRECT(13, sensor_rx_tx, NODE(sensor_rx_tx), none, negative, true, text("")),
    DIRECT(14, get_touchpanel_id, NODE(touchpanel_devices), none, identity_probe, true, text("")),
    GESTURE(15, set_threshold, NODE(guest_threshold), int_value, negative, 0, false,
            range(kivts::kGuestNumberMin, kivts::kGuestNumberMax)),
    GESTURE(16, set_index, NODE(guest_index), int_value, negative, 0, false,
            range(kivts::kGuestNumberMin, kivts::kGuestNumberMax)),
    GESTURE(17, set_signature, NODE(guest_signature), byte_list, negative, kSignatureWriteMax,
            false, text("BYTES...")),
    GESTURE(18, set_gesture_enable, NODE(guest_gesture_enable), int_value, negative, 0, false,
            on_off(nonzero)),
    GESTURE(19, set_enrol, NODE(guest_enrol), int_value, negative, 0, false, on_off(nonzero)),
    GESTURE(20, set_enable, NODE(guest_enable), int_value, negative, 0, false, on_off(nonzero)),
    GESTURE(21, set_mode, NODE(guest_mode), int_value, negative, 0, false,
            range(kivts::kGuestNumberMin, kivts::kGuestNumberMax)),
    GESTURE(22, get_attn, NODE(guest_attn), none, minus_one, 0, true, text("")),
    GESTURE(23, get_threshold, NODE(guest_threshold), none, minus_one, 0, true, text("")),
    GESTURE(24, get_score, NODE(guest_score), none, minus_one, 0, true, text("")),
    GESTURE(25, get_index, NODE(guest_index), none, minus_one, 0, true, text("")),
    GESTURE(26, get_detection, NODE(guest_detection), byte_result, byte_255, 0, true, text("")),
    GESTURE(27, get_max_sig_length, NODE(guest_max_sig_length), none, minus_one, 0, true, text("")),
    GESTURE(28, get_max_num_of_sigs, NODE(guest_max_num_of_sigs), none, minus_one, 0, true,
            text("")),
    GESTURE(29, get_gesture_enable, NODES(guest_gesture_enable, user_defined_gesture_enable), none,
            minus_one, 0, true, text("")),
    GESTURE(30, get_signature, NODE(guest_signature), list_out, negative, kSignatureReadMax, true,
            text("")),
    GESTURE(31, get_coordinates, NODE(guest_coordinates), list_out, negative, kCoordinatesReadMax,
            true, text("")),
    GESTURE(32, get_gesture_points, NODE(guest_gesture_point), points, negative, 0, false,
            text("[CAPACITY]")),
    GESTURE(33, get_gesture_points_length, NODE(guest_gesture_point), none, negative, 0, true,
            text("")),
    GESTURE(34, get_match_score, NO_NODE, signature_pair, never, kSignatureLength, false,
            text("SIGNATURE SIGNATURE")),
    GESTURE(35, set_engine_enable, NODE(guest_engine_enable), int_value, negative, 0, false,
            on_off(nonzero)),
    GESTURE(36, set_detection_enable, NODE(guest_detection_enable), int_value, negative, 0, false,
            on_off(nonzero)),
    GESTURE(37, set_registration_enable, NODE(guest_registration_enable), int_value, negative, 0,
            false, on_off(nonzero)),
    GESTURE(38, set_registration_begin, NODE(guest_registration_begin), int_value, negative, 0,
            false, on_off(nonzero)),
    GESTURE(39, set_template_index, NODE(guest_template_index), byte_value, negative, 0, false,
            range(0, kivts::kTemplateIndexMax)),
    GESTURE(40, set_template_valid, NODE(guest_template_valid), int_value, negative, 0, false,
            on_off(nonzero)),
    GESTURE(41, clear_template, NODE(guest_template_clear), none, negative, 0, false, text("")),
    GESTURE(42, get_detection_index, NODE(guest_detection_index), none, minus_one_or_eio, 0, true,
            text("")),
    GESTURE(43, get_detection_score, NODE(guest_detection_score), none, minus_one_or_eio, 0, true,
            text("")),
    GESTURE(44, get_registration_status, NODE(guest_registration_status), none, minus_one_or_eio, 0,
            true, text("")),
    GESTURE(45, get_template_size, NODE(guest_template_size), none, minus_one_or_eio, 0, true,
            text("")),
    GESTURE(46, get_template_max_index, NODE(guest_template_max_index), none, minus_one_or_eio, 0,
            true, text("")),
    GESTURE(47, get_template_detection, NODE(guest_template_detection), none, byte_255_or_251, 0,
            true, text("")),
    GESTURE(48, get_template_valid, NODE(guest_template_valid), none, minus_one_or_eio, 0, true,
            text("")),
    GESTURE(49, get_trace_size, NODE(guest_trace_size), none, minus_one_or_eio, 0, true, text("")),
    GESTURE(50, read_trace_data, NODE(guest_trace_data), raw_read, negative, 0, false,
            text("SIZE")),
    GESTURE(51, read_template_data, NODE(guest_template_data), raw_read, negative, 0, false,
            text("SIZE")),
    GESTURE(52, write_template_data, NODE(guest_template_data), raw_write, negative, 0, false,
            text("[FILE|-]")),
};
#undef KIND
#undef DIRECT
#undef GESTURE
#undef NODE
#undef NODES
#undef NO_NODE

// The rows are the device record's fields, numbered and in the record's order.
constexpr bool rows_follow_the_record() {
    for (size_t i = 0; i < std::size(kFieldRows); i++) {
        if (kFieldRows[i].number != static_cast<int>(i) + 1 ||
            kFieldRows[i].offset !=
                offsetof(touchscreen_device, dclick_enable) + i * sizeof(void *)) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(kFieldRows) == 52, "one row per device field");
static_assert(rows_follow_the_record(), "rows in the record's order");

const field *const kFields = kFieldRows;
const size_t kFieldCount = std::size(kFieldRows);

number_range accepted_range(const field &f) {
    number_range r = {f.usage.low, f.usage.high};
    const kivts::driver_node_desc *node = f.nodes[0];
    if (takes_range(f) && node == &kivts::driver_node(kivts::node_id::gesture_switch_export)) {
        r.step = 1L << kivts::kGestureExportShift;
        r.high -= r.high % r.step;
        return r;
    }
    if (!takes_range(f) || node == nullptr || node->reply != kivts::reply_kind::decimal ||
        !node->read()) {
        return r;
    }
    // The longest text its reader reads: read_size digits, or a sign and one fewer.
    long most = 1;
    for (size_t i = 0; i < node->read_size; i++) {
        most *= 10;
    }
    r.high = std::min(r.high, most - 1);
    r.low = std::max(r.low, -(most / 10 - 1));
    return r;
}

std::string usage_of(const field &f) {
    if (f.usage.text != nullptr) {
        return f.usage.text;
    }
    const number_range r = accepted_range(f);
    return std::to_string(r.low) + ".." + std::to_string(r.high) +
           (r.step > 1 ? " by " + std::to_string(r.step) : "");
}

bool is_on_off(const field &f) {
    return f.usage.switching != switch_rule::none;
}

const field *find_field(const std::string &name) {
    for (const field &f : kFieldRows) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

bool parse_int(const std::string &text, long low, long high, int *out, std::string *error) {
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    // Decimal or 0x hexadecimal; a leading 0 is still decimal.
    bool hex = text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0);
    bool neg_hex = text.size() > 3 && text[0] == '-' &&
                   (text.compare(1, 2, "0x") == 0 || text.compare(1, 2, "0X") == 0);
    long v = strtol(s, &end, hex || neg_hex ? 16 : 10);
    if (text.empty() || *end != '\0' || end == s || isspace(static_cast<unsigned char>(s[0]))) {
        *error = "'" + text + "' is not a number";
        return false;
    }
    if (errno == ERANGE || v < low || v > high) {
        *error = "'" + text + "' is outside " + std::to_string(low) + ".." + std::to_string(high);
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool parse_bytes(const std::vector<std::string> &args, std::vector<uint8_t> *out,
                 std::string *error) {
    out->clear();
    for (const std::string &arg : args) {
        size_t i = 0;
        while (i < arg.size()) {
            if (arg[i] == ' ' || arg[i] == ',' || arg[i] == ':') {
                i++;
                continue;
            }
            size_t end = i;
            while (end < arg.size() && isxdigit(static_cast<unsigned char>(arg[end]))) {
                end++;
            }
            if (end == i ||
                (end < arg.size() && arg[end] != ' ' && arg[end] != ',' && arg[end] != ':')) {
                *error = "'" + arg + "' is not a list of hex bytes";
                return false;
            }
            const std::string token = arg.substr(i, end - i);
            if (token.size() > 2 && token.size() % 2 != 0) {
                *error = "'" + token + "' is not a whole number of hex bytes";
                return false;
            }
            for (size_t k = 0; k < token.size(); k += 2) {
                out->push_back(
                    static_cast<uint8_t>(strtoul(token.substr(k, 2).c_str(), nullptr, 16)));
            }
            i = end;
        }
    }
    return true;
}

std::string raw_write_source(const std::vector<std::string> &args) {
    return args.empty() ? "-" : args[0];
}

bool parse_args(const field &f, const std::vector<std::string> &args, call_args *out,
                std::string *error) {
    auto count_is = [&](size_t low, size_t high) {
        if (args.size() < low || args.size() > high) {
            *error =
                low == high
                    ? "takes " + std::to_string(low) + " argument" + (low == 1 ? "" : "s")
                    : "takes " + std::to_string(low) + " to " + std::to_string(high) + " arguments";
            return false;
        }
        return true;
    };
    switch (f.args) {
        case arg_kind::none:
        case arg_kind::byte_result:
        case arg_kind::list_out:
            return count_is(0, 0);
        case arg_kind::int_value:
            if (!count_is(1, 1)) {
                return false;
            }
            // An on/off field also takes the words.
            if (is_on_off(f)) {
                if (args[0] == "on" || args[0] == "off") {
                    out->value = args[0] == "on" ? 1 : 0;
                    return true;
                }
            }
            return parse_int(args[0], INT_MIN, INT_MAX, &out->value, error);
        case arg_kind::byte_value:
            // Any byte reaches the check of the range shown (--force sends it);
            // a number no byte holds is outside that range too.
            if (!count_is(1, 1)) {
                return false;
            }
            if (!parse_int(args[0], 0, UINT8_MAX, &out->value, error)) {
                if (error->find("' is outside ") != std::string::npos) {
                    *error = "'" + args[0] + "' is outside " + usage_of(f);
                }
                return false;
            }
            return true;
        case arg_kind::points:
            out->value = 4096;
            return count_is(0, 1) &&
                   (args.empty() || parse_int(args[0], 0, kRawTransferMax, &out->value, error));
        case arg_kind::raw_read:
            return count_is(1, 1) && parse_int(args[0], 0, kRawTransferMax, &out->value, error);
        case arg_kind::raw_write:
            return count_is(0, 1);
        case arg_kind::byte_list:
            if (args.empty()) {
                *error = "takes 1 to " + std::to_string(f.limit) + " hex bytes";
                return false;
            }
            if (!parse_bytes(args, &out->bytes, error)) {
                return false;
            }
            if (out->bytes.empty() || out->bytes.size() > f.limit) {
                *error = "takes 1 to " + std::to_string(f.limit) + " hex bytes, not " +
                         std::to_string(out->bytes.size());
                return false;
            }
            return true;
        case arg_kind::signature_pair: {
            if (!count_is(2, 2) || !parse_bytes({args[0]}, &out->bytes, error) ||
                !parse_bytes({args[1]}, &out->second, error)) {
                return false;
            }
            for (const auto *sig : {&out->bytes, &out->second}) {
                if (sig->size() != f.limit) {
                    *error = "a signature is exactly " + std::to_string(f.limit) +
                             " hex bytes, not " + std::to_string(sig->size());
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

const field *verify_reader(const field &setter) {
    if (setter.reader || setter.nodes[0] == nullptr || !setter.nodes[0]->written()) {
        return nullptr;
    }
    for (const field &f : kFieldRows) {
        if (f.reader && f.nodes[0] == setter.nodes[0] && &f != &setter) {
            return &f;
        }
    }
    return nullptr;
}

bool changes_gestures(const field &f) {
    using kivts::node_id;
    const kivts::driver_node_desc *node = f.nodes[0];
    return !f.reader && node != nullptr &&
           (node == &kivts::driver_node(node_id::guest_enrol) ||
            node == &kivts::driver_node(node_id::guest_template_clear) ||
            (node == &kivts::driver_node(node_id::guest_template_data) &&
             f.args == arg_kind::raw_write));
}

std::string answer_text(const call_result &r) {
    return r.has_data ? std::to_string(r.value) + ' ' + hex_list(r.data) : std::to_string(r.value);
}

bool is_failure(const field &f, int value) {
    switch (f.failure) {
        case failure_rule::negative:
        case failure_rule::identity_probe:
            return value < 0;
        case failure_rule::minus_one:
            return value == -1;
        case failure_rule::minus_one_or_eio:
            return value == -1 || value == -5;
        case failure_rule::byte_255:
            return value == 255;
        case failure_rule::byte_255_or_251:
            return value == 255 || value == 251;
        case failure_rule::never:
            return false;
    }
    return true;
}

bool is_filled(const field &f, const gesture_if *selected) {
    if (f.slot == kDirect) {
        return true;
    }
    if (selected == nullptr) {
        return false;
    }
    void *slot = nullptr;
    memcpy(&slot, reinterpret_cast<const char *>(selected) + f.slot, sizeof(slot));
    return slot != nullptr;
}

namespace {

template <typename Fn>
Fn field_function(const field &f, touchscreen_device *device) {
    Fn fn = nullptr;
    memcpy(&fn, reinterpret_cast<const char *>(device) + f.offset, sizeof(fn));
    return fn;
}

}  // namespace

namespace {

// Ends the process when a call has not returned in time: a thread, since a
// preload may hold signals blocked while the call waits in its open. One
// thread serves every call of the process. A call arms it with its deadline
// and disarms it on return without waking it: the thread wakes at the
// deadline it waits for, and then either finds the call returned or waits
// for the deadline of the call running since.
class call_watchdog {
  public:
    void arm(const char *what, const char *why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            // The thread takes no signal sent to the process: a stop
            // reaches the thread that looks for it between its waits.
            sigset_t sent, before;
            sigfillset(&sent);
            for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
                sigdelset(&sent, fault);
            }
            pthread_sigmask(SIG_BLOCK, &sent, &before);
            pthread_t thread;
            const int failed = pthread_create(&thread, nullptr, &call_watchdog::start, this);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (failed != 0) {
                // No call is made that nothing would end (a limit of
                // processes, RLIMIT_NPROC, reached): what was made goes.
                say("cannot start the thread that ends a call after %u s: %s", kCallTimeoutSeconds,
                    strerror(failed));
                if (undo_ != nullptr) {
                    undo_(undo_arg_);
                }
                fflush(stdout);
                _exit(kExitModule);
            }
            pthread_detach(thread);
            started_ = true;
        }
        what_ = what;
        why_ = why;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kCallTimeoutSeconds);
        armed_ = true;
        if (idle_) {
            idle_ = false;
            armed_cv_.notify_one();
        }
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }
    void set_tail(const char *tail) {
        std::lock_guard<std::mutex> lock(mutex_);
        tail_ = tail;
    }
    void set_undo(void (*undo)(void *), void *arg) {
        std::lock_guard<std::mutex> lock(mutex_);
        undo_ = undo;
        undo_arg_ = arg;
    }

  private:
    static void *start(void *self) { static_cast<call_watchdog *>(self)->watch(); }
    [[noreturn]] void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!armed_) {
                idle_ = true;
                armed_cv_.wait(lock, [this] { return !idle_; });
            } else if (std::chrono::steady_clock::now() < deadline_) {
                armed_cv_.wait_until(lock, deadline_);
            } else {
                // What answered before is kept: the caller waits in the
                // driver, not in the standard library.
                if (tail_ != nullptr) {
                    fputs(tail_, stdout);
                }
                fflush(stdout);
                say("%s did not return within %u s: %s", what_, kCallTimeoutSeconds, why_);
                // The call still waits, and its caller cannot go on while
                // this holds the lock: what it made is removed here.
                if (undo_ != nullptr) {
                    undo_(undo_arg_);
                }
                _exit(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable armed_cv_;
    bool started_ = false;
    bool armed_ = false;
    bool idle_ = false;  // waiting for a call, with no deadline
    const char *what_ = "";
    const char *why_ = "";
    const char *tail_ = nullptr;
    void (*undo_)(void *) = nullptr;
    void *undo_arg_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

// Lives as long as the process: its thread may still wait when main returns.
call_watchdog &watchdog() {
    static call_watchdog *const the_watchdog = new call_watchdog;
    return *the_watchdog;
}

constexpr char kFieldBlocks[] = "its attribute file blocks (a FIFO with no writer?)";

}  // namespace

timed_call::timed_call(const char *what, const char *why) {
    watchdog().arm(what, why);
}
timed_call::~timed_call() {
    watchdog().disarm();
}

void set_timeout_tail(const char *tail) {
    watchdog().set_tail(tail);
}

timeout_undo::timeout_undo(void (*undo)(void *), void *arg) {
    watchdog().set_undo(undo, arg);
}
timeout_undo::~timeout_undo() {
    watchdog().set_undo(nullptr, nullptr);
}

call_result invoke(const field &f, touchscreen_device *device, const call_args &args) {
    const timed_call timed(f.name, kFieldBlocks);
    call_result r;
    switch (f.args) {
        case arg_kind::none:
            r.value = field_function<int (*)(void)>(f, device)();
            break;
        case arg_kind::byte_result:
            r.value = field_function<uint8_t (*)(void)>(f, device)();
            break;
        case arg_kind::int_value:
            r.value = field_function<int (*)(int)>(f, device)(args.value);
            break;
        case arg_kind::byte_value:
            r.value = field_function<int (*)(uint8_t)>(f, device)(static_cast<uint8_t>(args.value));
            break;
        case arg_kind::byte_list:
            r.value = field_function<int (*)(int, const uint8_t *)>(f, device)(
                static_cast<int>(args.bytes.size()), args.bytes.data());
            break;
        case arg_kind::list_out: {
            uint8_t buf[kSignatureReadMax] = {};
            int count = 0;
            r.value = field_function<int (*)(uint8_t *, int *)>(f, device)(buf, &count);
            if (!is_failure(f, r.value) && count >= 0 && static_cast<size_t>(count) <= f.limit) {
                r.has_data = true;
                r.data.assign(buf, buf + count);
            }
            break;
        }
        case arg_kind::points: {
            std::vector<uint8_t> buf(static_cast<size_t>(args.value));
            int length = args.value;
            r.value = field_function<int (*)(uint8_t *, int *)>(f, device)(buf.data(), &length);
            if (!is_failure(f, r.value) && length >= 0 && length <= args.value) {
                r.has_data = true;
                r.data.assign(buf.begin(), buf.begin() + length);
            }
            break;
        }
        case arg_kind::raw_read: {
            std::vector<uint8_t> buf(static_cast<size_t>(args.value));
            r.value = field_function<int (*)(int, uint8_t *)>(f, device)(args.value, buf.data());
            if (!is_failure(f, r.value)) {
                r.has_data = true;
                r.data = std::move(buf);
            }
            break;
        }
        case arg_kind::raw_write:
            r.value = field_function<int (*)(int, const uint8_t *)>(f, device)(
                static_cast<int>(args.bytes.size()), args.bytes.data());
            break;
        case arg_kind::signature_pair:
            r.value = field_function<int (*)(const uint8_t *, const uint8_t *, const void *,
                                             const void *)>(f, device)(
                args.bytes.data(), args.second.data(), nullptr, nullptr);
            break;
    }
    return r;
}

}  // namespace tsctl
