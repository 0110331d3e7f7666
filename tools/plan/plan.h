// SPDX-License-Identifier: Apache-2.0
// What one run of tsctl does, decided from its arguments before anything is
// loaded, made or read from the driver.
#ifndef KIVTS_TOOLS_PLAN_PLAN_H
#define KIVTS_TOOLS_PLAN_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/cli/options.h"
#include "tools/device/fields.h"
#include "tools/input/input.h"

namespace tsctl {

enum class verb {
    call,
    list,
    status,
    match,
    show,
    tune,
    demo,
    doctor,
    capture,
    diff,
    watch,
    events,
    record
};

struct run_plan {
    verb what = verb::call;
    const field *target = nullptr;  // the field called, or watched
    call_args args;
    std::string raw_source;  // write_template_data's input
    std::string capture_dir;
    std::string record_dir;                    // record: the folder it makes
    int64_t duration_usec = 0;                 // record --duration; 0: until stopped
    std::vector<std::string> compared;         // diff: two captures, or one and "-"
    int interval_ms = 100;                     // watch, events --watch
    long count = 0;                            // watch, events: 0 until stopped
    std::vector<const field *> watched;        // events --watch
    std::vector<input_record> recording;       // events --play
    std::vector<std::string> recording_notes;  // ... and the events it leaves out
    // events without --watch reads the input device alone; diff reads files.
    bool needs_module() const {
        return what != verb::diff && (what != verb::events || !watched.empty());
    }
    std::vector<std::string> matrix_names;         // match --matrix: the files
    std::vector<std::vector<uint8_t>> signatures;  // ... and their signatures
    std::vector<std::string> tune_folders;         // tune: one folder a gesture or person
    std::vector<size_t> folder_of;                 // ... the folder of each signature
};

// The bounds of what a run reads from files it is given: a --matrix folder's
// entries and each signature file's size, a --play recording's size.
constexpr size_t kMatrixEntriesMax = 1000;
constexpr size_t kSignatureFileMax = 4096;
constexpr size_t kRecordingFileMax = 16 << 20;

// Each verb's check of its arguments, `rest` the words after the verb (for
// a call, after the field's name); kExitOk or the usage error's status.
int plan_no_args(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_capture(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_diff(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_match(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_show(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_tune(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_watch(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_events(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_record(const options &opt, const std::vector<std::string> &rest, run_plan *p);
int plan_call(const options &opt, const std::vector<std::string> &rest, run_plan *p);

// Whether --replay's folder is a record (tsctl record's folder: a start
// capture, its events, its watched files' replies) rather than a capture.
// Only its names are looked at; --replay reads it whole.
bool replays_a_record(const std::string &dir);

// Why the module would not send `value` as given, or would write what its
// reader cannot read back; empty when it sends it as it is.
std::string coercion_of(const field &f, int value);

// Like i2cset: a change of the real driver's stored gestures (the demo, or
// a call that enrols, clears or writes a template) is asked for on a
// terminal, and refused elsewhere, unless -y; kExitOk or the usage error's.
int confirm_gesture_change(const options &opt, const run_plan &p);

}  // namespace tsctl

#endif
