// SPDX-License-Identifier: Apache-2.0
// Arbitrary text as a --play recording: the reader either refuses it with a
// reason or gives events within the recording limits, and those events,
// written as evemu text and read again, are the same events.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/input/input.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "recording_fuzzer: %s\n", what);
        abort();
    }
}

bool same(const std::vector<tsctl::input_record> &a, const std::vector<tsctl::input_record> &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].usec != b[i].usec || a[i].type != b[i].type || a[i].code != b[i].code ||
            a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<tsctl::input_record> events;
    std::vector<std::string> notes;
    std::string error;
    if (!tsctl::parse_recording(text, &events, &error, &notes)) {
        check(!error.empty(), "a refusal without a reason");
        return 0;
    }
    check(!events.empty(), "no events, and no refusal");
    check(events.size() <= tsctl::kRecordingEventsMax, "more events than a recording holds");
    for (size_t i = 0; i < events.size(); i++) {
        check(events[i].usec >= 0 && events[i].usec <= (tsctl::kRecordingTimeMax + 1) * 1000000,
              "a time out of range");
        check(i == 0 || events[i].usec >= events[i - 1].usec, "a time going back");
    }
    check(events.back().usec - events.front().usec <= tsctl::kRecordingSpanMax * 1000000,
          "a recording longer than it plays");
    // Written where it was, and read again: the same events, the same text.
    const std::string written = tsctl::evemu_text(events, events.front().usec);
    std::vector<tsctl::input_record> again;
    std::string again_error;
    check(tsctl::parse_recording(written, &again, &again_error), "its own text refused");
    check(same(events, again), "read, written and read, the events differ");
    check(tsctl::evemu_text(again, again.front().usec) == written, "written twice, texts differ");
    return 0;
}
