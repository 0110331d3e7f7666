// SPDX-License-Identifier: Apache-2.0
#include "driver/attr.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <log/log.h>
#include "driver/reply.h"

namespace kivts {

namespace {

// No descriptor may leak into a child the host process forks meanwhile.
int open_attr(const char *path, int flags, const attr_messages &msgs, attr_result *result) {
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        __android_log_print(ANDROID_LOG_ERROR, msgs.tag, msgs.open_failed, path);
        *result = {attr_fail::open, saved, -1};
    }
    return fd;
}

// Closes the file and judges what one read or write moved.
attr_result finish_transfer(int fd, ssize_t n, size_t wanted, const char *path,
                            const attr_messages &msgs) {
    const bool failed = n < 0 || static_cast<size_t>(n) < wanted;
    // The transfer's own error, before the close may change errno; only
    // a failure needs it.
    const int error = !failed ? 0 : n < 0 ? errno : EIO;
    close(fd);
    attr_result result = {attr_fail::none, 0, n};
    if (failed) {
        result.fail = attr_fail::transfer;
        result.error = error;
        __android_log_print(ANDROID_LOG_ERROR, msgs.tag, msgs.transfer_failed, path,
                            static_cast<int>(n));
    }
    return result;
}

}  // namespace

attr_result attr_write(const char *path, int flags, const void *data, size_t len,
                       const attr_messages &msgs) {
    attr_result result = {attr_fail::none, 0, 0};
    int fd = open_attr(path, flags, msgs, &result);
    if (fd < 0) {
        return result;
    }
    return finish_transfer(fd, write(fd, data, len), len, path, msgs);
}

attr_result attr_open_failure(const char *path, const attr_messages &msgs) {
    const int saved = errno;
    __android_log_print(ANDROID_LOG_ERROR, msgs.tag, msgs.open_failed, path);
    return {attr_fail::open, saved, -1};
}

attr_result attr_transfer_failure(int fd, ssize_t n, const char *path, const attr_messages &msgs) {
    const int error = n < 0 ? errno : EIO;
    close(fd);
    __android_log_print(ANDROID_LOG_ERROR, msgs.tag, msgs.transfer_failed, path,
                        static_cast<int>(n));
    return {attr_fail::transfer, error, n};
}

attr_result attr_read_decimal(const char *path, int flags, size_t min_count,
                              const attr_messages &msgs, int *value) {
    char reply[kShortReplyMax];
    attr_result r = attr_read(path, flags, reply, sizeof(reply), min_count, msgs);
    if (r.ok()) {
        parse_decimal(reply, static_cast<size_t>(r.count), value);
    }
    return r;
}

attr_result attr_length(const char *path, int flags, const attr_messages &msgs) {
    attr_result result = {attr_fail::none, 0, 0};
    int fd = open_attr(path, flags, msgs, &result);
    if (fd < 0) {
        return result;
    }
    off_t start = lseek(fd, 0, SEEK_SET);
    off_t end = start < 0 ? start : lseek(fd, 0, SEEK_END);
    int saved = errno;
    close(fd);
    if (start < 0 || end < 0) {
        result = {attr_fail::transfer, saved, -1};
        __android_log_print(ANDROID_LOG_ERROR, msgs.tag, msgs.transfer_failed, path, -1);
        return result;
    }
    result.count = end - start;
    return result;
}

}  // namespace kivts
