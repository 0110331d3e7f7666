// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the platform log library. The module calls
// __android_log_print exactly as it does on a device; the host library prints
// each line to stderr in logcat's brief form, or hands it to the logger that
// __android_log_set_logger installed (tests capture lines that way).
#ifndef KIVTS_PLATFORM_LOG_H
#define KIVTS_PLATFORM_LOG_H

// On a device the build puts the platform's own header in this one's place;
// only the check of the device build (tests/android) takes it on purpose.
#if defined(__ANDROID__) && !defined(KIVTS_ANDROID_BUILD_CHECK)
#error "host stand-in included in an Android build"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

struct __android_log_message {
    size_t struct_size;
    int32_t buffer_id;
    int32_t priority;
    const char *tag;
    const char *file;
    uint32_t line;
    const char *message;
};

typedef void (*__android_logger_function)(const struct __android_log_message *log_message);

int __android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Installs the sink for every later line; a null logger restores the stderr one.
void __android_log_set_logger(__android_logger_function logger);

// Lines below this priority are dropped before they are formatted, as the
// platform's log does; returns the previous minimum.
int32_t __android_log_set_minimum_priority(int32_t priority);

// The default sink: "E/tag: message" on stderr.
void __android_log_stderr_logger(const struct __android_log_message *log_message);

#ifdef __cplusplus
}
#endif

#endif
