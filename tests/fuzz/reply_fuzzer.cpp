// SPDX-License-Identifier: Apache-2.0
// Driver replies the module has never seen: the first input byte picks a
// reader, the rest is written to its attribute file, and the reader's result
// is checked against the C library's own conversion of the same bytes, with
// guard bytes around every caller buffer. Runs where /sys is a private tmpfs
// (scripts/fuzz): the real kernel answers.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"

namespace {

const gesture_if *guest;
const gesture_if *templates;
const gesture_if *gtp;
touchscreen_device *device;
int (*sensor_rx_tx)(void);

void drop_line(const __android_log_message *) {}

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "reply_fuzzer: %s\n", what);
        abort();
    }
}

void put(const char *node, const uint8_t *data, size_t size) {
    std::string path = std::string("/sys/touchscreen/") + node;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0, "cannot write the attribute file");
    check(write(fd, data, size) == static_cast<ssize_t>(size), "short write of the reply");
    close(fd);
}

// The first `limit` bytes of the reply as a C string.
std::string bounded(const uint8_t *data, size_t size, size_t limit) {
    return std::string(reinterpret_cast<const char *>(data), size < limit ? size : limit);
}

// "%d" over the reply's first `limit` bytes; `none` when nothing converts.
long decimal(const uint8_t *data, size_t size, size_t limit, long none) {
    std::string text = bounded(data, size, limit);
    char *end = nullptr;
    errno = 0;
    long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        return none;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return v;
}

// A byte list reader: one byte per space-separated token, "%x" each.
void check_byte_list(int (*reader)(uint8_t *, int *), const char *node, const uint8_t *data,
                     size_t size, size_t text_max, size_t out_max) {
    put(node, data, size);
    uint8_t out[128];
    memset(out, 0xA5, sizeof(out));
    int count = -7;
    int r = reader(out, &count);
    if (size == 0) {
        check(r == -1 && count == -7, "an empty list reply must fail and leave the count");
        return;
    }
    check(r == 0, "a list reply must succeed");
    check(count >= 0 && static_cast<size_t>(count) <= out_max, "count past the buffer");
    for (size_t i = static_cast<size_t>(count); i < sizeof(out); i++) {
        check(out[i] == 0xA5, "wrote past the count");
    }
    std::string text = bounded(data, size, text_max);
    size_t token = 0;
    for (size_t i = 0; i < text.size() && token < out_max;) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(i, end - i);
        errno = 0;
        char *stop = nullptr;
        unsigned long long v = strtoull(word.c_str(), &stop, 16);
        // The C library saturates where the module keeps the low bits:
        // compare only values that fit.
        if (errno != ERANGE) {
            uint8_t expected = stop == word.c_str() ? 0 : static_cast<uint8_t>(v);
            check(out[token] == expected, "a token converted unlike %x");
        }
        token++;
        i = end;
    }
    check(static_cast<size_t>(count) == token, "token count");
}

// A raw reader: exactly `want` bytes or a failure; nothing past `want`.
void check_raw(int result, const uint8_t *out, size_t out_size, int want, const uint8_t *data,
               size_t size, int failure) {
    if (size >= static_cast<size_t>(want)) {
        check(result == 0, "a full raw read must succeed");
        check(memcmp(out, data, want) == 0, "raw bytes differ");
    } else {
        check(result == failure, "a short raw read must fail");
    }
    for (size_t i = want; i < out_size; i++) {
        check(out[i] == 0xA5, "raw read past the size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const hw_module_t *module = nullptr;
    char error[512] = {};
    check(mkdir("/sys/touchscreen", 0755) == 0 || errno == EEXIST, "no /sys/touchscreen");
    struct stat st;
    check(stat("/sys/class", &st) != 0, "/sys is the real sysfs: run under scripts/fuzz");
    put("touchpanel_devices", reinterpret_cast<const uint8_t *>("23\n"), 3);
    mkdir("/sys/touchscreen/guest", 0755);
    check(hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                         sizeof(error)) == 0,
          error);
    __android_log_set_logger(drop_line);
    hw_device_t *header = nullptr;
    check(hw_module_open(module, "touchscreen", &header) == 0, "open failed");
    device = reinterpret_cast<touchscreen_device *>(header);
    guest = static_cast<const gesture_if *>(dlsym(module->dso, "syna_gesture_if"));
    templates = static_cast<const gesture_if *>(dlsym(module->dso, "syna3718_gesture_if"));
    gtp = static_cast<const gesture_if *>(dlsym(module->dso, "gtp_gesture_if"));
    sensor_rx_tx = reinterpret_cast<int (*)(void)>(dlsym(module->dso, "touchscreen_sensor_rx_tx"));
    check(guest && templates && gtp && sensor_rx_tx, "missing exports");
    check(guest->init() == 0 && templates->init() == 0 && gtp->init() == 0, "init failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size) {
    if (input_size < 2) {
        return 0;
    }
    const uint8_t pick = input[0];
    const uint8_t arg = input[1];
    const uint8_t *data = input + 2;
    const size_t size = input_size - 2 < 512 ? input_size - 2 : 512;

    switch (pick % 10) {
        case 0: {  // the identity probe: 32 bytes, "%d", saturating
            put("touchpanel_devices", data, size);
            int id = device->get_touchpanel_id();
            check(id == (size == 0 ? -1 : decimal(data, size, 32, -1)), "identity unlike %d");
            break;
        }
        case 1: {  // the sensor: 4 bytes, "%d", 0 when nothing converts
            put("sensor_rx_tx", data, size);
            check(sensor_rx_tx() == decimal(data, size, 4, 0), "sensor unlike %d");
            break;
        }
        case 2: {  // a guest number reply: 4 bytes, "%d"
            put("guest/threshold", data, size);
            int v = guest->get_threshold();
            check(v == (size == 0 ? -1 : decimal(data, size, 4, 0)), "threshold unlike %d");
            break;
        }
        case 3: {  // the detection reply: 4 bytes, "0x%02x"
            put("guest/detection", data, size);
            unsigned expected = 0;
            std::string text = bounded(data, size, 4);
            if (sscanf(text.c_str(), "0x%02x", &expected) != 1) {
                expected = 0;
            }
            check(guest->get_detection() == (size == 0 ? 255 : static_cast<uint8_t>(expected)),
                  "detection unlike 0x%02x");
            break;
        }
        case 4:
            check_byte_list(guest->get_signature, "guest/signature", data, size, 128, 64);
            break;
        case 5:
            check_byte_list(guest->get_coordinates, "guest/coordinates", data, size, 8, 4);
            break;
        case 6: {  // a template number reply: 5 bytes, strtol base 0, low 32 bits
            put("guest/template_size", data, size);
            std::string text = bounded(data, size, 5);
            // The module's base 0 takes no "0b" prefix, whatever this C
            // library's strtol does: the reference ends such a text after
            // its 0.
            const size_t number = text.find_first_not_of(" \t\n\v\f\r");
            size_t zero = number;
            if (zero != std::string::npos && (text[zero] == '+' || text[zero] == '-')) {
                zero++;
            }
            if (zero != std::string::npos && zero + 1 < text.size() && text[zero] == '0' &&
                (text[zero + 1] == 'b' || text[zero + 1] == 'B')) {
                text.resize(zero + 1);
            }
            int expected = static_cast<int>(strtol(text.c_str(), nullptr, 0));
            check(templates->get_template_size() == (size == 0 ? -5 : expected),
                  "template size unlike strtol");
            put("guest/template_detection", data, size);
            check(templates->get_template_detection() ==
                      (size == 0 ? 251 : static_cast<uint8_t>(expected)),
                  "template detection unlike strtol");
            break;
        }
        case 7: {  // a digit reply: the first byte minus 48
            put("guest/template_valid", data, size);
            check(templates->get_template_valid() == (size == 0 ? -5 : data[0] - 48),
                  "digit reply");
            break;
        }
        case 8: {  // raw transfers of `arg` bytes
            uint8_t out[300];
            memset(out, 0xA5, sizeof(out));
            put("guest/template_data", data, size);
            int r = templates->read_template_data(arg, out);
            check_raw(r, out, sizeof(out), arg, data, size, -5);
            memset(out, 0xA5, sizeof(out));
            put("guest/gesture_point", data, size);
            int length = arg;
            r = guest->get_gesture_points(out, &length);
            if (size == 0 || arg == 0) {
                check(r == -1 && length == arg, "an empty points read must fail");
            } else {
                size_t want = size < arg ? size : arg;
                check(r == 0 && static_cast<size_t>(length) == want, "points length");
                check(memcmp(out, data, want) == 0, "points bytes differ");
            }
            for (size_t i = arg; i < sizeof(out); i++) {
                check(out[i] == 0xA5, "points read past the capacity");
            }
            check(guest->get_gesture_points_length() == static_cast<int>(size), "points length");
            break;
        }
        case 9: {  // the enable reply of the GTP backend: 4 bytes, "%d"
            put("user_defined_gesture_enable", data, size);
            int v = gtp->get_gesture_enable();
            check(v == (size == 0 ? -1 : decimal(data, size, 4, 0)), "gtp enable unlike %d");
            break;
        }
    }
    return 0;
}
