// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/message.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace tsctl {
namespace {

void write_line(const char *prefix, const char *format, va_list args, const char *end) {
    std::string line = prefix;
    va_list again;
    va_copy(again, args);
    char text[512];
    const int n = vsnprintf(text, sizeof(text), format, args);
    if (n >= static_cast<int>(sizeof(text))) {
        std::string longer(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(longer.data(), longer.size(), format, again);
        longer.resize(static_cast<size_t>(n));
        line += longer;
    } else if (n > 0) {
        line += text;
    }
    va_end(again);
    line += end;
    // Whatever stdio holds for stderr goes first, so the order stays.
    fflush(stderr);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = write(STDERR_FILENO, line.data() + done, line.size() - done);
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
