#include "attr.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "log.h"

namespace kivts {

namespace {

// No descriptor may leak into a child the host process forks meanwhile.
int open_attr(const char *path, int flags, const attr_messages &msgs, attr_result *result) {
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        __android_log_print(kLogError, msgs.tag, msgs.open_failed, path);
        *result = {attr_fail::open, saved, -1};
    }
    return fd;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

attr_result attr_write(const char *path, int flags, const void *data, size_t len,
                       const attr_messages &msgs) {
    attr_result result = {attr_fail::none, 0, 0};
    int fd = open_attr(path, flags, msgs, &result);
    if (fd < 0) {
        return result;
    }
    ssize_t n = write(fd, data, len);
    int saved = errno;
    close(fd);
    result.count = n;
    if (n != static_cast<ssize_t>(len)) {
        result.fail = attr_fail::transfer;
        result.error = n < 0 ? saved : EIO;
        __android_log_print(kLogError, msgs.tag, msgs.transfer_failed, path, static_cast<int>(n));
    }
    return result;
}

attr_result attr_read(const char *path, int flags, void *buf, size_t capacity, size_t min_count,
                      const attr_messages &msgs) {
    attr_result result = {attr_fail::none, 0, 0};
    int fd = open_attr(path, flags, msgs, &result);
    if (fd < 0) {
        return result;
    }
    ssize_t n = read(fd, buf, capacity);
    int saved = errno;
    close(fd);
    result.count = n;
    if (n < 0 || static_cast<size_t>(n) < min_count) {
        result.fail = attr_fail::transfer;
        result.error = n < 0 ? saved : EIO;
        __android_log_print(kLogError, msgs.tag, msgs.transfer_failed, path, static_cast<int>(n));
    }
    return result;
}

bool parse_decimal(const char *text, size_t len, int *value) {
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
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX) {
        signed_value = INT_MAX;
    } else if (signed_value < INT_MIN) {
        signed_value = INT_MIN;
    }
    *value = static_cast<int>(signed_value);
    return true;
}

}  // namespace kivts
