// SPDX-License-Identifier: Apache-2.0
// Synaptics S3718 template backend, paired with panel identity 28: the
// gesture template engine through sixteen files in the driver's "guest" folder.
#include <errno.h>

#include <log/log.h>
#include <touchscreen.h>
#include "driver/attr.h"
#include "driver/limits.h"
#include "driver/reply.h"
#include "gesture/gesture.h"

namespace kivts {
namespace {

constexpr char kTag[] = "syna-gesture";

// The family's log texts differ by operation, down to the case of a letter.
constexpr attr_messages kSwitchMessages = {kTag, "Failed to open %s\n", "Failed to write to %s\n"};
constexpr attr_messages kIndexMessages = {kTag, "Failed to open %s\n", "failed to write to %s\n"};
constexpr attr_messages kReadFromMessages = {kTag, "Failed to open %s\n",
                                             "error reading from %s\n"};
constexpr attr_messages kReadMessages = {kTag, "Failed to open %s\n", "error reading %s\n"};
constexpr attr_messages kRawReadMessages = {kTag, "failed to open %s for reading\n",
                                            "error reading data from %s\n"};
constexpr attr_messages kRawWriteMessages = {kTag, "failed to open %s for writing\n",
                                             "failed to write to %s\n"};

constexpr int kOpenFailed = -1;
constexpr int kTransferFailed = -EIO;
constexpr int kRefused = -EINVAL;  // a template index above 9, a negative size

// The guest files the slots use.
constexpr node_id kEngineEnable = node_id::guest_engine_enable;
constexpr node_id kDetectionEnable = node_id::guest_detection_enable;
constexpr node_id kDetectionIndex = node_id::guest_detection_index;
constexpr node_id kDetectionScore = node_id::guest_detection_score;
constexpr node_id kRegistrationEnable = node_id::guest_registration_enable;
constexpr node_id kRegistrationBegin = node_id::guest_registration_begin;
constexpr node_id kRegistrationStatus = node_id::guest_registration_status;
constexpr node_id kTemplateSize = node_id::guest_template_size;
constexpr node_id kTemplateMaxIndex = node_id::guest_template_max_index;
constexpr node_id kTemplateDetection = node_id::guest_template_detection;
constexpr node_id kTemplateIndex = node_id::guest_template_index;
constexpr node_id kTemplateValid = node_id::guest_template_valid;
constexpr node_id kTemplateClear = node_id::guest_template_clear;
constexpr node_id kTemplateData = node_id::guest_template_data;
constexpr node_id kTraceSize = node_id::guest_trace_size;
constexpr node_id kTraceData = node_id::guest_trace_data;

constexpr node_id kNodes[] = {
    kEngineEnable,       kDetectionEnable,   kDetectionIndex,     kDetectionScore,
    kRegistrationEnable, kRegistrationBegin, kRegistrationStatus, kTemplateSize,
    kTemplateMaxIndex,   kTemplateDetection, kTemplateIndex,      kTemplateValid,
    kTemplateClear,      kTemplateData,      kTraceSize,          kTraceData};
static_assert(nodes_of(node_family::template_engine, kNodes), "the template engine's own files");

constinit backend_paths paths;

int result_of(const attr_result &r, int open_failed) {
    return r.ok() ? 0 : r.fail == attr_fail::open ? open_failed : kTransferFailed;
}

int write_switch(node_id node, int flag) {
    return result_of(attr_write(paths[node], driver_node(node).write_flags,
                                flag != 0 ? "1\n" : "0\n", 2, kSwitchMessages),
                     kOpenFailed);
}

// Only the first byte of the reply counts: its value minus the character 0.
int read_digit(node_id node) {
    char reply[kShortReplyMax];
    attr_result r = attr_read(paths[node], driver_node(node).read_flags, reply,
                              driver_node(node).read_size, 1, kReadFromMessages);
    if (!r.ok()) {
        return result_of(r, kOpenFailed);
    }
    int value = 0;
    parse_digit(reply, static_cast<size_t>(r.count), &value);
    return value;
}

// A base-0 number: 0x is hexadecimal, a leading 0 octal.
bool read_base0(node_id node, const attr_messages &msgs, long *value, int *failure) {
    char reply[kBase0ReplyMax];
    attr_result r = attr_read(paths[node], driver_node(node).read_flags, reply,
                              driver_node(node).read_size, 1, msgs);
    if (!r.ok()) {
        *failure = result_of(r, kOpenFailed);
        return false;
    }
    parse_base0(reply, static_cast<size_t>(r.count), value);
    return true;
}

int read_int(node_id node, const attr_messages &msgs) {
    long value = 0;
    int failure = 0;
    return read_base0(node, msgs, &value, &failure) ? static_cast<int>(value) : failure;
}

int read_low_byte(node_id node, const attr_messages &msgs) {
    long value = 0;
    int failure = 0;
    return read_base0(node, msgs, &value, &failure) ? static_cast<uint8_t>(value) : failure;
}

int size_refused(int size, node_id node) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Size %d for %s is negative\n", size, paths[node]);
    return kRefused;
}

int read_raw(node_id node, int size, uint8_t *data) {
    if (size < 0) {
        return size_refused(size, node);
    }
    // A short read is a failure: the caller asked for exactly size bytes.
    return result_of(
        attr_read(paths[node], driver_node(node).read_flags, data, static_cast<size_t>(size),
                  static_cast<size_t>(size), kRawReadMessages),
        kTransferFailed);
}

// The slots that only name their node (and their log texts).
template <node_id kNode>
int switch_writer(int flag) {
    return write_switch(kNode, flag);
}
template <node_id kNode>
int digit_reader(void) {
    return read_digit(kNode);
}
template <node_id kNode, const attr_messages &kMessages>
int int_reader(void) {
    return read_int(kNode, kMessages);
}
template <node_id kNode, const attr_messages &kMessages>
int low_byte_reader(void) {
    return read_low_byte(kNode, kMessages);
}
template <node_id kNode>
int raw_reader(int size, uint8_t *data) {
    return read_raw(kNode, size, data);
}

int syna3718_init(void) {
    paths.build();
    return 0;
}

// The driver takes the digit with its NUL and no line end.
int syna3718_set_template_index(uint8_t index) {
    if (index > kTemplateIndexMax) {
        return kRefused;
    }
    const char text[2] = {static_cast<char>('0' + index), '\0'};
    return result_of(attr_write(paths[kTemplateIndex], driver_node(kTemplateIndex).write_flags,
                                text, sizeof(text), kIndexMessages),
                     kOpenFailed);
}

int syna3718_clear_template(void) {
    return result_of(attr_write(paths[kTemplateClear], driver_node(kTemplateClear).write_flags,
                                "1\n", 2, kSwitchMessages),
                     kOpenFailed);
}

// One byte on every path: the failures come back as 255 and 251.
int syna3718_get_template_detection(void) {
    return static_cast<uint8_t>(read_low_byte(kTemplateDetection, kReadMessages));
}

int syna3718_write_template_data(int size, const uint8_t *data) {
    if (size < 0) {
        return size_refused(size, kTemplateData);
    }
    return result_of(attr_write(paths[kTemplateData], driver_node(kTemplateData).write_flags, data,
                                static_cast<size_t>(size), kRawWriteMessages),
                     kTransferFailed);
}

}  // namespace
}  // namespace kivts

extern "C" {

const gesture_if syna3718_gesture_if = {
    .init = kivts::syna3718_init,
    .set_engine_enable = kivts::switch_writer<kivts::kEngineEnable>,
    .set_detection_enable = kivts::switch_writer<kivts::kDetectionEnable>,
    .set_registration_enable = kivts::switch_writer<kivts::kRegistrationEnable>,
    .set_registration_begin = kivts::switch_writer<kivts::kRegistrationBegin>,
    .set_template_index = kivts::syna3718_set_template_index,
    .set_template_valid = kivts::switch_writer<kivts::kTemplateValid>,
    .clear_template = kivts::syna3718_clear_template,
    .get_detection_index = kivts::digit_reader<kivts::kDetectionIndex>,
    .get_detection_score = kivts::low_byte_reader<kivts::kDetectionScore, kivts::kReadFromMessages>,
    .get_registration_status =
        kivts::int_reader<kivts::kRegistrationStatus, kivts::kReadFromMessages>,
    .get_template_size = kivts::int_reader<kivts::kTemplateSize, kivts::kReadFromMessages>,
    .get_template_max_index = kivts::digit_reader<kivts::kTemplateMaxIndex>,
    .get_template_detection = kivts::syna3718_get_template_detection,
    .get_template_valid = kivts::digit_reader<kivts::kTemplateValid>,
    .get_trace_size = kivts::int_reader<kivts::kTraceSize, kivts::kReadMessages>,
    .read_trace_data = kivts::raw_reader<kivts::kTraceData>,
    .read_template_data = kivts::raw_reader<kivts::kTemplateData>,
    .write_template_data = kivts::syna3718_write_template_data,
};
}
