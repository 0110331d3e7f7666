// SPDX-License-Identifier: Apache-2.0
// Synaptics guest backend, paired with panel identity 23: the user-defined
// gesture engine through fourteen files in the driver's "guest" folder.
#include <log/log.h>
#include <touchscreen.h>
#include "driver/attr.h"
#include "driver/limits.h"
#include "driver/reply.h"
#include "gesture/gesture.h"
#include "match/match.h"

namespace kivts {
namespace {

constexpr char kTag[] = "syna-gesture";
constexpr attr_messages kWriteMessages = {kTag, "Failed to open %s\n", "Failed to write to %s\n"};
constexpr attr_messages kReadMessages = {kTag, "Failed to open %s\n", "Failed to read from %s\n"};
constexpr attr_messages kSeekMessages = {kTag, "Failed to open %s\n", "Failed to seek %s\n"};

// The guest files the slots use.
constexpr node_id kAttn = node_id::guest_attn;
constexpr node_id kEnable = node_id::guest_enable;
constexpr node_id kEnrol = node_id::guest_enrol;
constexpr node_id kMode = node_id::guest_mode;
constexpr node_id kThreshold = node_id::guest_threshold;
constexpr node_id kScore = node_id::guest_score;
constexpr node_id kIndex = node_id::guest_index;
constexpr node_id kSignature = node_id::guest_signature;
constexpr node_id kDetection = node_id::guest_detection;
constexpr node_id kMaxSigLength = node_id::guest_max_sig_length;
constexpr node_id kMaxNumOfSigs = node_id::guest_max_num_of_sigs;
constexpr node_id kGestureEnable = node_id::guest_gesture_enable;
constexpr node_id kCoordinates = node_id::guest_coordinates;
constexpr node_id kGesturePoint = node_id::guest_gesture_point;

constexpr node_id kNodes[] = {kAttn,        kEnable,       kEnrol,        kMode,
                              kThreshold,   kScore,        kIndex,        kSignature,
                              kDetection,   kMaxSigLength, kMaxNumOfSigs, kGestureEnable,
                              kCoordinates, kGesturePoint};
static_assert(nodes_of(node_family::guest_engine, kNodes), "the guest engine's own files");

constinit backend_paths paths;

int write_text(node_id node, const char *text, size_t len) {
    return attr_write(paths[node], driver_node(node).write_flags, text, len, kWriteMessages).ok()
               ? 0
               : -1;
}

int write_switch(node_id node, int flag) {
    return write_text(node, flag != 0 ? "1\n" : "0\n", 2);
}

int write_number(node_id node, int value) {
    if (value < kGuestNumberMin || value > kGuestNumberMax) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Value %d for %s is outside %d to %d\n", value,
                            paths[node], kGuestNumberMin, kGuestNumberMax);
        return -1;
    }
    char text[12];  // any int and its line end
    size_t len = format_decimal(value, text);
    text[len++] = '\n';
    return write_text(node, text, len);
}

// A reply that holds no number reads as 0, what the standard conversions
// give; the read itself succeeded.
int read_decimal(node_id node) {
    int value = 0;
    return attr_read_decimal(paths[node], driver_node(node).read_flags, 1, kReadMessages, &value)
                   .ok()
               ? value
               : -1;
}

int read_byte_list(node_id node, uint8_t *out, size_t out_max, int *count) {
    char text[kSignatureTextSize];
    static_assert(kSignatureTextSize >= kCoordinatesTextSize, "one buffer for both lists");
    attr_result r = attr_read(paths[node], driver_node(node).read_flags, text,
                              driver_node(node).read_size, 1, kReadMessages);
    if (!r.ok()) {
        return -1;
    }
    // The conversion stores only the bytes it counts: a reply of only spaces
    // stores none, and the caller may then pass no buffer.
    const size_t tokens = parse_hex_list(text, static_cast<size_t>(r.count), out, out_max, nullptr);
    *count = static_cast<int>(tokens);
    return 0;
}

// The slots that only name their node.
template <node_id kNode>
int switch_writer(int flag) {
    return write_switch(kNode, flag);
}
// The slots that write or read one decimal number (the mode among them:
// one digit, written as any number is).
template <node_id kNode>
int number_writer(int value) {
    return write_number(kNode, value);
}
template <node_id kNode>
int number_reader(void) {
    return read_decimal(kNode);
}

int syna_set_signature(int count, const uint8_t *signature) {
    if (count < 1 || count > static_cast<int>(kSignatureWriteMax)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "Signature length %d for %s is outside 1 to %d\n", count,
                            paths[kSignature], static_cast<int>(kSignatureWriteMax));
        return -1;
    }
    static const char kHex[] = "0123456789abcdef";
    char text[kSignatureTextSize] = {};
    for (int i = 0; i < count; i++) {
        text[3 * i] = kHex[signature[i] >> 4];
        text[3 * i + 1] = kHex[signature[i] & 0xf];
        text[3 * i + 2] = i + 1 < count ? ' ' : '\n';
    }
    return write_text(kSignature, text, 3 * static_cast<size_t>(count));
}

// Safe to repeat: every open of a device with this panel runs it again.
int syna_init(void) {
    paths.build();
    return 0;
}

int syna_get_attn(void) {
    int value = 0;
    if (!attr_read_decimal(paths[kAttn], driver_node(kAttn).read_flags, 1, kReadMessages, &value)
             .ok()) {
        return -1;
    }
    __android_log_print(ANDROID_LOG_ERROR, kTag, "attn_node: %d\n", value);
    return value;
}

// The driver replies "0x" and two hexadecimal digits; anything else reads as 0.
uint8_t syna_get_detection(void) {
    constexpr driver_node_desc detection = driver_node(kDetection);
    char reply[detection.read_size];
    attr_result r =
        attr_read(paths[kDetection], detection.read_flags, reply, sizeof(reply), 1, kReadMessages);
    if (!r.ok()) {
        return 255;
    }
    unsigned value = 0;
    parse_prefixed_hex2(reply, static_cast<size_t>(r.count), &value);
    return static_cast<uint8_t>(value);
}

int syna_get_signature(uint8_t *signature, int *count) {
    return read_byte_list(kSignature, signature, kSignatureReadMax, count);
}

int syna_get_coordinates(uint8_t *coordinates, int *count) {
    return read_byte_list(kCoordinates, coordinates, kCoordinatesReadMax, count);
}

int syna_get_gesture_points(uint8_t *points, int *length) {
    const int capacity = *length;
    if (capacity < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Capacity %d for %s is negative\n", capacity,
                            paths[kGesturePoint]);
        return -1;
    }
    attr_result r = attr_read(paths[kGesturePoint], driver_node(kGesturePoint).read_flags, points,
                              static_cast<size_t>(capacity), 1, kReadMessages);
    if (!r.ok()) {
        return -1;
    }
    *length = static_cast<int>(r.count);
    return 0;
}

int syna_get_gesture_points_length(void) {
    attr_result r =
        attr_length(paths[kGesturePoint], driver_node(kGesturePoint).read_flags, kSeekMessages);
    if (!r.ok()) {
        return -1;
    }
    const int length = static_cast<int>(r.count);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "GetGesturePointsLength = %d\n", length);
    return length;
}

}  // namespace
}  // namespace kivts

extern "C" {

const gesture_if syna_gesture_if = {
    .set_threshold = kivts::number_writer<kivts::kThreshold>,
    .set_index = kivts::number_writer<kivts::kIndex>,
    .set_signature = kivts::syna_set_signature,
    .set_gesture_enable = kivts::switch_writer<kivts::kGestureEnable>,
    .set_enrol = kivts::switch_writer<kivts::kEnrol>,
    .set_enable = kivts::switch_writer<kivts::kEnable>,
    .set_mode = kivts::number_writer<kivts::kMode>,
    .init = kivts::syna_init,
    .get_attn = kivts::syna_get_attn,
    .get_threshold = kivts::number_reader<kivts::kThreshold>,
    .get_score = kivts::number_reader<kivts::kScore>,
    .get_index = kivts::number_reader<kivts::kIndex>,
    .get_detection = kivts::syna_get_detection,
    .get_max_sig_length = kivts::number_reader<kivts::kMaxSigLength>,
    .get_max_num_of_sigs = kivts::number_reader<kivts::kMaxNumOfSigs>,
    .get_gesture_enable = kivts::number_reader<kivts::kGestureEnable>,
    .get_signature = kivts::syna_get_signature,
    .get_coordinates = kivts::syna_get_coordinates,
    .get_gesture_points = kivts::syna_get_gesture_points,
    .get_gesture_points_length = kivts::syna_get_gesture_points_length,
    .get_match_score = synaptics_touchscreen_user_define_gesture_GetMatchScore,
};
}
