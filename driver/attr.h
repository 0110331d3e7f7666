// SPDX-License-Identifier: Apache-2.0
// The one way the module talks to the touch-screen driver: open one attribute
// file, make one read or one write, close it, and log what failed.
#ifndef KIVTS_DRIVER_ATTR_H
#define KIVTS_DRIVER_ATTR_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "driver/limits.h"

namespace kivts {

// Log texts of one caller family. "%s" receives the path; the transfer line
// also receives the read's or write's own result, which a format may ignore.
struct attr_messages {
    const char *tag;
    const char *open_failed;
    const char *transfer_failed;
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

// Reads at most capacity bytes in one read; fewer than min_count is a failure.
attr_result attr_read(const char *path, int flags, void *buf, size_t capacity, size_t min_count,
                      const attr_messages &msgs);

// A number reply: one read of a short reply converted with "%d". `value` is
// left as it was when the reply holds no number.
attr_result attr_read_decimal(const char *path, int flags, size_t min_count,
                              const attr_messages &msgs, int *value);

// The file's length: its end position minus its start, by two seeks. A failed
// seek is a transfer failure.
attr_result attr_length(const char *path, int flags, const attr_messages &msgs);

}  // namespace kivts

#endif
