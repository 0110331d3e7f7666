// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/message.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace tsctl {
namespace {

// Formatted on the stack for any usual line: a forked child may write
// one before it runs the next program, and the watchdog's thread while the
// call it times holds whatever it holds.
void write_line(const char *prefix, const char *format, va_list args, const char *end) {
    va_list again;
    va_copy(again, args);
    char stack[1024];
    const int head = snprintf(stack, sizeof(stack), "%s", prefix);
    const int n = vsnprintf(stack + head, sizeof(stack) - head, format, args);
    std::string longer;
    const char *text = stack;
    size_t size = static_cast<size_t>(head) + (n > 0 ? n : 0);
    if (n > 0 && size + strlen(end) >= sizeof(stack)) {
        longer.assign(stack, static_cast<size_t>(head));
        longer.resize(size + 1);
        vsnprintf(longer.data() + head, static_cast<size_t>(n) + 1, format, again);
        longer.resize(size);
        longer += end;
        text = longer.data();
        size = longer.size();
    } else {
        memcpy(stack + size, end, strlen(end) + 1);
        size += strlen(end);
    }
    va_end(again);
    // Whatever stdio holds for stderr goes first, so the order stays.
    fflush(stderr);
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(STDERR_FILENO, text + done, size - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;
        }
        done += static_cast<size_t>(w);
    }
}

}  // namespace

void say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_line("tsctl: ", format, args, "\n");
    va_end(args);
}

void say_warning(const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_line("tsctl: warning: ", format, args, "\n");
    va_end(args);
}

void ask(const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_line("tsctl: ", format, args, "");
    va_end(args);
}

}  // namespace tsctl
