// SPDX-License-Identifier: Apache-2.0
#include <log/log.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define LOG_EXPORT __attribute__((visibility("default")))

namespace {

// The platform's own limit on one formatted line.
constexpr size_t kLogLineMax = 1024;

__android_logger_function current_logger = __android_log_stderr_logger;
int32_t minimum_priority = ANDROID_LOG_VERBOSE;

char priority_letter(int priority) {
    static const char letters[] = "??VDIWEFS";
    if (priority < 0 || priority >= static_cast<int>(sizeof(letters) - 1)) {
        return '?';
    }
    return letters[priority];
}

}  // namespace

extern "C" LOG_EXPORT void __android_log_stderr_logger(const __android_log_message *msg) {
    const char *text = msg->message ? msg->message : "";
    size_t len = strlen(text);
    // The module's messages carry their own line end; brief form has exactly one.
    const char *end = (len > 0 && text[len - 1] == '\n') ? "" : "\n";
    fprintf(stderr, "%c/%s: %s%s", priority_letter(msg->priority), msg->tag ? msg->tag : "", text,
            end);
}

extern "C" LOG_EXPORT void __android_log_set_logger(__android_logger_function logger) {
    current_logger = logger ? logger : __android_log_stderr_logger;
}

extern "C" LOG_EXPORT int32_t __android_log_set_minimum_priority(int32_t priority) {
    int32_t previous = minimum_priority;
    minimum_priority = priority;
    return previous;
}

extern "C" LOG_EXPORT int __android_log_print(int prio, const char *tag, const char *fmt, ...) {
    if (prio < minimum_priority) {
        return 0;
    }
    char buf[kLogLineMax];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);

    __android_log_message msg = {};
    msg.struct_size = sizeof(msg);
    msg.priority = prio;
    msg.tag = tag;
    msg.message = buf;
    current_logger(&msg);
    return 1;
}
