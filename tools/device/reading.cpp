// SPDX-License-Identifier: Apache-2.0
#include "tools/device/reading.h"

#include <stdio.h>

namespace tsctl {

reading call_field(const field &f, touchscreen_device *device, const call_args &args) {
    reading got;
    got.r = invoke(f, device, args);
    got.failed = is_failure(f, got.r.value);
    got.log = take_log();
    return got;
}

void show_failure_log(const reading &got) {
    if (!got.failed || log_shown()) {
        return;
    }
    for (const log_line &l : got.log) {
        fprintf(stderr, "%s\n", brief(l).c_str());
    }
}

void answer_json(json *object, const field &f, const reading &got, bool with_data) {
    const bool shown = got.r.has_data && with_data;
    const bool raw = reads_raw(f);
    add_call_answer(object, got.r.value, got.failed, shown && !raw ? &got.r.data : nullptr,
                    shown && raw ? &got.r.data : nullptr);
}

}  // namespace tsctl
