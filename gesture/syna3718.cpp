// Synaptics S3718 template backend, paired with panel identity 28: the
// gesture template engine through sixteen files in the driver's "guest" folder.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <log/log.h>
#include <touchscreen.h>
#include "gesture/gesture.h"
#include "module/attr.h"
#include "module/limits.h"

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

// In the order init builds them.
enum template_node {
    kEngineEnable,
    kDetectionEnable,
    kDetectionIndex,
    kDetectionScore,
    kRegistrationEnable,
    kRegistrationBegin,
    kRegistrationStatus,
    kTemplateSize,
    kTemplateMaxIndex,
    kTemplateDetection,
    kTemplateIndex,
    kTemplateValid,
    kTemplateClear,
    kTemplateData,
    kTraceSize,
    kTraceData,
    kTemplateNodeCount,
};

constexpr const char *kNodeNames[kTemplateNodeCount] = {
    "guest/engine_enable",       "guest/detection_enable",    "guest/detection_index",
    "guest/detection_score",     "guest/registration_enable", "guest/registration_begin",
    "guest/registration_status", "guest/template_size",       "guest/template_max_index",
    "guest/template_detection",  "guest/template_index",      "guest/template_valid",
    "guest/template_clear",      "guest/template_data",       "guest/trace_size",
    "guest/trace_data",
};

static_assert(paths_fit(kNodeNames), "every attribute path fits its buffer");

// Empty until init: a slot called earlier fails at its open.
char node_paths[kTemplateNodeCount][kAttrPathSize];

int result_of(const attr_result &r, int open_failed) {
    return r.ok() ? 0 : r.fail == attr_fail::open ? open_failed : kTransferFailed;
}

int write_switch(template_node node, int flag) {
    return result_of(
        attr_write(node_paths[node], O_WRONLY, flag != 0 ? "1\n" : "0\n", 2, kSwitchMessages),
        kOpenFailed);
}

// Only the first byte of the reply counts: its value minus the character 0.
int read_digit(template_node node) {
    uint8_t reply[4] = {};
    attr_result r =
        attr_read(node_paths[node], O_RDONLY, reply, sizeof(reply), 1, kReadFromMessages);
    return r.ok() ? reply[0] - '0' : result_of(r, kOpenFailed);
}

// strtol in base 0 over at most 5 bytes: 0x is hexadecimal, a leading 0 octal.
bool read_base0(template_node node, const attr_messages &msgs, long *value, int *failure) {
    char reply[kBase0ReplyMax + 1] = {};
    attr_result r = attr_read(node_paths[node], O_RDONLY, reply, sizeof(reply) - 1, 1, msgs);
    if (!r.ok()) {
        *failure = result_of(r, kOpenFailed);
        return false;
    }
    *value = strtol(reply, nullptr, 0);
    return true;
}

int read_int(template_node node, const attr_messages &msgs) {
    long value = 0;
    int failure = 0;
    return read_base0(node, msgs, &value, &failure) ? static_cast<int>(value) : failure;
}

int read_low_byte(template_node node, const attr_messages &msgs) {
    long value = 0;
    int failure = 0;
    return read_base0(node, msgs, &value, &failure) ? static_cast<uint8_t>(value) : failure;
}

int size_refused(int size, template_node node) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Size %d for %s is negative\n", size,
                        node_paths[node]);
    return kRefused;
}

int read_raw(template_node node, int size, uint8_t *data) {
    if (size < 0) {
        return size_refused(size, node);
    }
    // A short read is a failure: the caller asked for exactly size bytes.
    return result_of(attr_read(node_paths[node], O_RDONLY, data, static_cast<size_t>(size),
                               static_cast<size_t>(size), kRawReadMessages),
                     kTransferFailed);
}

// The slots that only name their node (and their log texts).
template <template_node kNode>
int switch_writer(int flag) {
    return write_switch(kNode, flag);
}
template <template_node kNode>
int digit_reader(void) {
    return read_digit(kNode);
}
template <template_node kNode, const attr_messages &kMessages>
int int_reader(void) {
    return read_int(kNode, kMessages);
}
template <template_node kNode, const attr_messages &kMessages>
int low_byte_reader(void) {
    return read_low_byte(kNode, kMessages);
}
template <template_node kNode>
int raw_reader(int size, uint8_t *data) {
    return read_raw(kNode, size, data);
}

int syna3718_init(void) {
    build_guest_paths(node_paths, kNodeNames, kTemplateNodeCount);
    return 0;
}

// The driver takes the digit with its NUL and no line end.
int syna3718_set_template_index(uint8_t index) {
    if (index > kTemplateIndexMax) {
        return kRefused;
    }
    const char text[2] = {static_cast<char>('0' + index), '\0'};
    return result_of(
        attr_write(node_paths[kTemplateIndex], O_WRONLY, text, sizeof(text), kIndexMessages),
        kOpenFailed);
}

int syna3718_clear_template(void) {
    return result_of(attr_write(node_paths[kTemplateClear], O_WRONLY, "1\n", 2, kSwitchMessages),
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
    return result_of(attr_write(node_paths[kTemplateData], O_WRONLY, data,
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
