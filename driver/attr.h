// SPDX-License-Identifier: Apache-2.0
// The one way the module talks to the touch-screen driver: open one attribute
// file, make one read or one write, close it, and log what failed.
#ifndef KIVTS_DRIVER_ATTR_H
#define KIVTS_DRIVER_ATTR_H

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <unistd.h>

#include "driver/limits.h"

namespace kivts {

// Called only where a format is wrong: a compile error, since a consteval
// function may not call it.
void attr_message_format_is_not_path_then_optional_number();

// Log texts of one caller family, checked when compiled, since they reach the
// log call as data that -Wformat never sees: "%s" receives the path, and the
// transfer line may take "%d" after it, the read's or write's own result.
struct attr_messages {
    consteval attr_messages(const char *tag_, const char *open_failed_,
                            const char *transfer_failed_)
        : tag(tag_), open_failed(open_failed_), transfer_failed(transfer_failed_) {
        if (!conversions_are(open_failed, false) || !conversions_are(transfer_failed, true)) {
            attr_message_format_is_not_path_then_optional_number();
        }
    }

    const char *tag;
    const char *open_failed;
    const char *transfer_failed;

  private:
    // "%s" first, then at most one "%d" when `number` allows it; "%%" is text.
    static consteval bool conversions_are(const char *format, bool number) {
        int seen = 0;
        for (const char *p = format; *p != '\0'; p++) {
            if (*p != '%') {
                continue;
            }
            p++;
            if (*p == '%') {
                continue;
            }
            const char wanted = seen == 0 ? 's' : 'd';
            if (*p != wanted || seen == (number ? 2 : 1)) {
                return false;
            }
            seen++;
        }
        return seen >= 1;
    }
};

enum class attr_fail : uint8_t { none, open, transfer };

struct attr_result {
    attr_fail fail;
    int error;      // errno of what failed; EIO for a short transfer
    ssize_t count;  // bytes moved; the call's own result when it failed
    bool ok() const { return fail == attr_fail::none; }
};

// Writes len bytes in one write; anything but len bytes taken is a failure.
attr_result attr_write(const char *path, int flags, const void *data, size_t len,
                       const attr_messages &msgs);

// What a failed open or transfer logs and returns, out of line: the first
// reads errno as the open left it, the second takes the transfer's own error
// before it closes the file.
[[gnu::cold]] attr_result attr_open_failure(const char *path, const attr_messages &msgs);
[[gnu::cold]] attr_result attr_transfer_failure(int fd, ssize_t n, const char *path,
                                                const attr_messages &msgs);

// Reads at most capacity bytes in one read; fewer than min_count is a failure.
// Inline, so that each reader makes its system calls itself: a call fewer to
// return through after the kernel has run, and its code among the reader's.
// No descriptor may leak into a child the host process forks meanwhile.
inline attr_result attr_read(const char *path, int flags, void *buf, size_t capacity,
                             size_t min_count, const attr_messages &msgs) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        return attr_open_failure(path, msgs);
    }
    const ssize_t n = read(fd, buf, capacity);
    if (n < 0 || static_cast<size_t>(n) < min_count) {
        return attr_transfer_failure(fd, n, path, msgs);
    }
    close(fd);
    return {attr_fail::none, 0, n};
}

// A number reply: one read of a short reply converted with "%d". `value` is
// left as it was when the reply holds no number.
attr_result attr_read_decimal(const char *path, int flags, size_t min_count,
                              const attr_messages &msgs, int *value);

// The file's length: its end position minus its start, by two seeks. A failed
// seek is a transfer failure.
attr_result attr_length(const char *path, int flags, const attr_messages &msgs);

}  // namespace kivts

#endif
