// SPDX-License-Identifier: Apache-2.0
// The module logs through __android_log_print. The tool installs its own
// logger to keep each call's lines; the hook is looked up at run time, since
// a device's log library may predate it.
#include "tools/device/log.h"

#include <dlfcn.h>
#include <stdio.h>

#include <log/log.h>

namespace tsctl {
namespace {

using set_logger_function = void (*)(__android_logger_function);

bool show_on_stderr = false;
bool capturing = false;
// The platform's own logger, so that logcat still gets every line.
__android_logger_function platform_logger = nullptr;

void capture_log(const __android_log_message *msg) {
    kivts_shared::capture_line(msg);
    if (platform_logger != nullptr) {
        platform_logger(msg);
    }
    if (show_on_stderr) {
        log_line l = {msg->priority, msg->tag ? msg->tag : "", msg->message ? msg->message : ""};
        fprintf(stderr, "%s\n", brief(l).c_str());
    }
}

}  // namespace

bool start_log_capture(bool verbose) {
    show_on_stderr = verbose;
    // The log library the module will use: loaded already, or loaded now
    // and kept for the process's life.
    void *liblog = dlopen("liblog.so", RTLD_NOW | RTLD_NOLOAD);
    if (liblog == nullptr) {
        liblog = dlopen("liblog.so", RTLD_NOW);
    }
    auto set_logger = reinterpret_cast<set_logger_function>(
        liblog != nullptr ? dlsym(liblog, "__android_log_set_logger") : nullptr);
#ifdef __ANDROID__
    platform_logger = reinterpret_cast<__android_logger_function>(
        liblog != nullptr ? dlsym(liblog, "__android_log_logd_logger") : nullptr);
#endif
    capturing = set_logger != nullptr;
    if (capturing) {
        set_logger(capture_log);
    }
    return capturing;
}

bool log_captured() {
    return capturing;
}

bool log_shown() {
    return show_on_stderr && capturing;
}

std::vector<log_line> take_log() {
    return kivts_shared::take_captured_lines();
}

std::string brief(const log_line &l) {
    std::string_view text = l.message;
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    // A module's message may carry a driver's reply: its bytes are escaped.
    return std::string(1, kivts_shared::priority_letter(l.priority)) + "/" +
           kivts_shared::printable(l.tag) + ": " + kivts_shared::printable(text);
}

}  // namespace tsctl
