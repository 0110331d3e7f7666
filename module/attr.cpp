#include "attr.h"

#include <errno.h>
#include <fcntl.h>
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
        __android_log_print(kLogError, msgs.tag, msgs.transfer_failed, path, -1);
        return result;
    }
    result.count = end - start;
    return result;
}

}  // namespace kivts
