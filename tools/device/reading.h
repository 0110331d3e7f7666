// SPDX-License-Identifier: Apache-2.0
// One call of a field as every verb that calls one reports it: the answer,
// whether it is a failure value, the module's log lines of the call, and
// the answer in JSON.
#ifndef KIVTS_TOOLS_DEVICE_READING_H
#define KIVTS_TOOLS_DEVICE_READING_H

#include <string>
#include <vector>

#include "tools/cli/output.h"
#include "tools/device/fields.h"
#include "tools/device/log.h"

namespace tsctl {

struct reading {
    call_result r;
    bool failed = false;
    std::vector<log_line> log;  // what the module logged during the call

    // The value, then the bytes a reader filled: "0  01 02".
    std::string text() const { return answer_text(r); }
};

// Calls the field, and takes what the module logged meanwhile.
reading call_field(const field &f, touchscreen_device *device, const call_args &args);

// A failed call explains itself with the module's lines, on stderr, unless
// -v showed them already.
void show_failure_log(const reading &got);

// "result" and "failed", with the bytes a list reader parsed as "bytes" or
// the raw data a transfer read as "data"; without either when `with_data`
// is false (the data went to a file).
void answer_json(json *object, const field &f, const reading &got, bool with_data = true);

}  // namespace tsctl

#endif
