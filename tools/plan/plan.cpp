// SPDX-License-Identifier: Apache-2.0
// What a run does, from its verb's arguments: each verb's check of them, the
// raw input read, the values the module would coerce, and the question
// before a change of the real driver's gestures.
#include "tools/plan/plan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>

#include "driver/limits.h"
#include "shared/handles.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"

namespace tsctl {

namespace {

std::string field_usage(const field &f) {
    const std::string args = usage_of(f);
    return std::string("usage: tsctl ") + f.name + (args.empty() ? "" : " ") + args;
}

// Bytes are typed in hex: the limit of a direction code is said in hex too.
int check_signatures(const run_plan &p, const std::string &usage) {
    std::vector<const std::vector<uint8_t> *> sigs = {&p.args.bytes, &p.args.second};
    for (const std::vector<uint8_t> &sig : p.signatures) {
        sigs.push_back(&sig);
    }
    for (int s = 0; s < static_cast<int>(sigs.size()); s++) {
        for (size_t i = 0; i < sigs[s]->size(); i++) {
            const uint8_t b = (*sigs[s])[i];
            if (b > kivts::kLastDirectionCode) {
                char text[160];
                snprintf(text, sizeof(text),
                         "signature %d, byte %zu is %02x: a signature holds direction codes 00 "
                         "to %02x (hex)",
                         s + 1, i + 1, b, kivts::kLastDirectionCode);
                return usage_error(std::string(text) + "; usage: tsctl " + usage);
            }
        }
    }
    return kExitOk;
}

// The fields whose raw data --output writes: "get_gesture_points, read_trace_data and
// read_template_data".
std::string raw_readers() {
    std::vector<std::string> names;
    for (size_t i = 0; i < kFieldCount; i++) {
        if (reads_raw(kFields[i])) {
            names.push_back(kFields[i].name);
        }
    }
    std::string text;
    for (size_t i = 0; i < names.size(); i++) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// All of a raw write's data, at most kRawTransferMax bytes, or why not.
bool read_input(const std::string &path, std::vector<uint8_t> *data, std::string *error) {
    const size_t limit = static_cast<size_t>(kRawTransferMax);
    if (path != "-") {
        // The file may have been swapped since it was looked at (a FIFO
        // now, whose open would wait for ever): opened as a file from
        // elsewhere is, a regular file or nothing, read within the bound.
        std::string text, why;
        if (!kivts_shared::read_bounded_at(AT_FDCWD, path, limit, false, &text, &why)) {
            *error = "cannot read '" + kivts_shared::printable(path) + "': " + why;
            return false;
        }
        data->assign(text.begin(), text.end());
        return true;
    }
    FILE *f = stdin;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && data->size() <= limit) {
        data->insert(data->end(), buf, buf + n);
    }
    const bool ok = !ferror(f);
    const int saved = errno;
    if (!ok || data->size() > limit) {
        *error =
            std::string("standard input: ") + (ok ? "more than 1 MiB of data" : strerror(saved));
        return false;
    }
    return true;
}

int plan_raw_write(const std::string &name, const std::vector<std::string> &rest, run_plan *p) {
    std::string error;
    p->raw_source = raw_write_source(rest);
    if (p->raw_source == "-" && isatty(STDIN_FILENO)) {
        return usage_error(name + " reads its data from a file or a pipe, not from a terminal; " +
                           field_usage(*p->target));
    }
    if (p->raw_source != "-") {
        struct stat st;
        errno = 0;
        if (stat(p->raw_source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return usage_error(name + ": cannot read '" + kivts_shared::printable(p->raw_source) +
                               "': " + (errno ? strerror(errno) : "not a file") + "; " +
                               field_usage(*p->target));
        }
        if (st.st_size > kRawTransferMax) {
            return usage_error(name + ": '" + p->raw_source + "' is larger than 1 MiB; " +
                               field_usage(*p->target));
        }
    }
    if (!read_input(p->raw_source, &p->args.bytes, &error)) {
        return usage_error(name + ": " + error + "; " + field_usage(*p->target));
    }
    // Nothing to write is no template: the call would write 0 bytes.
    if (p->args.bytes.empty()) {
        return usage_error(
            name + ": " +
            (p->raw_source == "-" ? std::string("standard input") : "'" + p->raw_source + "'") +
            " holds no data; " + field_usage(*p->target));
    }
    return kExitOk;
}

int plan_field(const std::string &name, const std::vector<std::string> &rest, run_plan *p) {
    std::string error;
    p->target = find_field(name);
    if (p->target == nullptr) {
        std::vector<std::string> names;
        for (size_t i = 0; i < kFieldCount; i++) {
            names.push_back(kFields[i].name);
        }
        return usage_error("unknown field '" + name + "'" + did_you_mean(name, names) +
                           " (see tsctl list)");
    }
    if (!parse_args(*p->target, rest, &p->args, &error)) {
        return usage_error(name + ": " + error + "; " + field_usage(*p->target));
    }
    if (p->target->args == arg_kind::raw_write) {
        return plan_raw_write(name, rest, p);
    }
    return kExitOk;
}

}  // namespace

namespace {

// --interval and --count, of watch and events.
int plan_repeats(const options &opt, run_plan *p) {
    std::string error;
    if (!opt.interval.empty() && !parse_int(opt.interval, 1, 3600000, &p->interval_ms, &error)) {
        return usage_error("--interval: " + error);
    }
    int count = 0;
    if (!opt.count.empty() && !parse_int(opt.count, 1, INT32_MAX, &count, &error)) {
        return usage_error("--count: " + error);
    }
    p->count = count;
    return kExitOk;
}

}  // namespace

// watch's own options; what it calls must only read.
int plan_watch(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    if (rest.empty()) {
        return usage_error("watch needs a reader field; usage: tsctl watch FIELD [ARGS]");
    }
    if (int rc = plan_field(rest[0], {rest.begin() + 1, rest.end()}, p); rc != kExitOk) {
        return rc;
    }
    if (!p->target->reader && !reads_raw(*p->target)) {
        return usage_error("watch calls readers of the driver only, and " + rest[0] +
                           (p->target->args == arg_kind::signature_pair
                                ? " reads no attribute file (see tsctl match)"
                                : " changes the panel") +
                           "; usage: tsctl watch FIELD [ARGS]");
    }
    return plan_repeats(opt, p);
}

bool replays_a_record(const std::string &dir) {
    struct stat st;
    return lstat((dir + "/sys").c_str(), &st) != 0 && lstat((dir + "/start").c_str(), &st) == 0;
}

// events' own options: the device, the readers beside it, a recording to play.
int plan_events(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    const char *usage = "; usage: tsctl events [--input PATH] [--watch FIELD...]";
    if (!rest.empty() && !opt.watch) {
        return usage_error("events takes no arguments but --watch's readers" + std::string(usage));
    }
    if (opt.watch && rest.empty()) {
        return usage_error("--watch needs one or more reader fields" + std::string(usage));
    }
    for (const std::string &name : rest) {
        const field *f = find_field(name);
        call_args none;
        std::string error;
        if (f == nullptr) {
            std::vector<std::string> readers;
            for (size_t i = 0; i < kFieldCount; i++) {
                if (kFields[i].reader) {
                    readers.push_back(kFields[i].name);
                }
            }
            return usage_error("--watch: no field " + name + did_you_mean(name, readers) +
                               " (see tsctl list)");
        }
        if (!f->reader || !parse_args(*f, {}, &none, &error)) {
            return usage_error("--watch: " + name +
                               " is not a reader that takes no arguments (see tsctl status)");
        }
        p->watched.push_back(f);
    }
    if (int rc = plan_repeats(opt, p); rc != kExitOk) {
        return rc;
    }
    std::string error;
    if (!opt.play.empty()) {
        if (!opt.replay.empty() && replays_a_record(opt.replay)) {
            return usage_error("--play: a record plays its own events under --replay");
        }
        if (opt.sim.empty()) {
            return usage_error("--play goes with --sim PANEL: the simulated panel plays it");
        }
        const std::string shown = kivts_shared::printable(opt.play);
        std::string text;
        if (!kivts_shared::read_bounded_at(AT_FDCWD, opt.play, kRecordingFileMax, false, &text,
                                           &error)) {
            // A folder, a FIFO, a device: said what it is, and what a recording is.
            const std::string kind = ", not a regular file";
            if (error.size() > kind.size() &&
                error.compare(error.size() - kind.size(), kind.size(), kind) == 0) {
                error.resize(error.size() - kind.size());
                error +=
                    ", not a recording (a file of getevent -lt lines, tsctl events' lines or "
                    "evemu events)";
            }
            return usage_error("--play " + shown + ": " + error);
        }
        if (!parse_recording(text, &p->recording, &error, &p->recording_notes)) {
            return usage_error("--play " + shown + ": " + error);
        }
    }
    if (!opt.replay.empty() && !replays_a_record(opt.replay)) {
        return usage_error(
            "events: a capture holds no input device; use --sim PANEL, or --replay a folder "
            "made by tsctl record");
    }
    if (!opt.input.empty() && (!opt.sim.empty() || !opt.replay.empty())) {
        return usage_error(opt.sim.empty()
                               ? "--input: a replayed record plays its events on one emulated "
                                 "input device of its own"
                               : "--input: the simulated panel has one input device of its own");
    }
    return kExitOk;
}

// record DIR and then what events takes: the readers after --watch, the
// device, a recording to play under --sim.
int plan_record(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    const char *usage = "; usage: tsctl record DIR [--duration S] [--watch FIELD...]";
    if (rest.empty() || rest[0].empty() || (opt.watch && rest[0] == "--watch")) {
        return usage_error("record makes one folder" + std::string(usage));
    }
    p->record_dir = rest[0];
    struct stat st;
    if (lstat(p->record_dir.c_str(), &st) == 0) {
        return usage_error("record: " + kivts_shared::printable(p->record_dir) +
                           " exists (record makes its folder itself)" + usage);
    }
    if (!opt.duration.empty()) {
        int seconds = 0;
        std::string error;
        if (!parse_int(opt.duration, 1, 3600, &seconds, &error)) {
            return usage_error("--duration: " + error + usage);
        }
        p->duration_usec = seconds * 1000000LL;
    }
    if (rest.size() > 1 && !opt.watch) {
        return usage_error("record takes one folder, then --watch's readers" + std::string(usage));
    }
    return plan_events(opt, {rest.begin() + 1, rest.end()}, p);
}

int plan_no_args(const options &opt, const std::vector<std::string> &rest, run_plan *) {
    const std::string &name = opt.words[0];
    if (!rest.empty()) {
        return usage_error(name + " takes no arguments; usage: tsctl " + name);
    }
    return kExitOk;
}

int plan_capture(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    if (opt.no_read) {
        return usage_error("capture reads every readable file once; it has no --no-read");
    }
    if (rest.size() != 1 || rest[0].empty()) {
        return usage_error("capture takes one folder; usage: tsctl capture DIR");
    }
    p->capture_dir = rest[0];
    // Made by the capture itself: whatever is there already (a folder, a
    // file, a link) could be someone else's.
    struct stat st;
    if (lstat(p->capture_dir.c_str(), &st) == 0) {
        return usage_error("capture: " + kivts_shared::printable(p->capture_dir) +
                           " exists; capture makes its folder itself: give a new name; "
                           "usage: tsctl capture DIR");
    }
    return kExitOk;
}

int plan_diff(const options &, const std::vector<std::string> &rest, run_plan *p) {
    const char *usage = "; usage: tsctl diff A B (captures, or - for the driver)";
    if (rest.size() != 2 || rest[0].empty() || rest[1].empty()) {
        return usage_error("diff compares two captures, or a capture and the driver" +
                           std::string(usage));
    }
    if (rest[0] == "-" && rest[1] == "-") {
        return usage_error("diff: the driver against itself; give at most one -" +
                           std::string(usage));
    }
    for (const std::string &dir : rest) {
        struct stat st;
        if (dir != "-" &&
            (stat((dir + "/sys/touchscreen").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            return usage_error("diff: " + kivts_shared::printable(dir) +
                               " holds no captured tree (sys/touchscreen); see tsctl capture" +
                               usage);
        }
    }
    p->compared = rest;
    return kExitOk;
}

// A folder of signatures for --matrix: every regular file, in name order,
// each the hex text of one 29-code signature. The folder may come from
// anyone: each entry is looked at without following it, and read within a
// bound; a link, a folder, a FIFO or a device is named and skipped.
constexpr size_t kSkippedShownMax = 10;

int plan_matrix(const std::string &dir, run_plan *p) {
    const char *usage = "; usage: tsctl match --matrix DIR";
    const std::string shown_dir = kivts_shared::printable(dir);
    kivts_shared::handle folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *d = folder.valid() ? fdopendir(dup(folder.fd())) : nullptr;
    if (d == nullptr) {
        return usage_error("--matrix " + shown_dir + ": " + strerror(errno) + usage);
    }
    std::vector<std::string> names, skipped;
    size_t entries = 0;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || ++entries > kMatrixEntriesMax) {
            continue;
        }
        struct stat st;
        if (fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            skipped.push_back(kivts_shared::printable(name) + ": " + strerror(errno));
        } else if (!S_ISREG(st.st_mode)) {
            skipped.push_back(kivts_shared::printable(name) + ": " +
                              kivts_shared::file_kind(st.st_mode) + ", not a signature file");
        } else {
            names.push_back(name);
        }
    }
    closedir(d);
    if (entries > kMatrixEntriesMax) {
        return usage_error("--matrix " + shown_dir + ": more than " +
                           std::to_string(kMatrixEntriesMax) + " entries" + usage);
    }
    // Each skipped entry named, up to a screenful.
    std::sort(skipped.begin(), skipped.end());
    for (size_t i = 0; i < skipped.size() && i < kSkippedShownMax; i++) {
        say_warning("--matrix: skipped %s", skipped[i].c_str());
    }
    if (skipped.size() > kSkippedShownMax) {
        say_warning("--matrix: skipped %zu more entries that are no regular files",
                    skipped.size() - kSkippedShownMax);
    }
    if (names.empty()) {
        return usage_error("--matrix " + shown_dir + ": no signature files" + usage);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string error;
        std::vector<uint8_t> sig;
        std::string text;
        if (!kivts_shared::read_bounded_at(folder.fd(), name, kSignatureFileMax, true, &text,
                                           &error)) {
            return usage_error("--matrix: " + kivts_shared::printable(name) + ": " + error +
                               " (a signature file is at most " +
                               std::to_string(kSignatureFileMax) + " bytes of hex text)");
        }
        // One signature a file, as an editor leaves it: white space around.
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        text.erase(0, text.find_first_not_of(" \t\r\n"));
        if (!parse_bytes({text}, &sig, &error) || sig.size() != kivts::kSignatureLength) {
            return usage_error("--matrix: " + kivts_shared::printable(name) + ": " +
                               (error.empty() ? "a signature is exactly 29 hex bytes"
                                              : kivts_shared::printable(error)));
        }
        p->matrix_names.push_back(name);
        p->signatures.push_back(sig);
    }
    return kExitOk;
}

int plan_match(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    if (!opt.matrix.empty()) {
        if (!rest.empty()) {
            return usage_error("match --matrix DIR takes no signatures of its own");
        }
        if (int rc = plan_matrix(opt.matrix, p); rc != kExitOk) {
            return rc;
        }
        return check_signatures(*p, "match --matrix DIR");
    }
    std::string error;
    if (!parse_args(*find_field("get_match_score"), rest, &p->args, &error)) {
        return usage_error("match: " + error + "; usage: tsctl match SIGNATURE SIGNATURE");
    }
    return check_signatures(*p, "match SIGNATURE SIGNATURE");
}

namespace {

// Bounds on a folder anyone may have filled: the pairs grow as the square.
constexpr size_t kTuneEntriesMax = 4096;     // names read from one folder
constexpr size_t kTuneSignaturesMax = 2000;  // 4 million pairs at most

// The names in a folder, in name order, at most kTuneEntriesMax of them;
// hidden names (".", "..", ".DS_Store") left out. False, with errno, when
// the folder cannot be read or holds more.
bool names_in(const kivts_shared::handle &folder, std::vector<std::string> *names) {
    const int fd = dup(folder.fd());
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    errno = 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        if (names->size() == kTuneEntriesMax) {
            closedir(d);
            errno = E2BIG;
            return false;
        }
        names->push_back(e->d_name);
    }
    const int saved = errno;
    closedir(d);
    errno = saved;
    std::sort(names->begin(), names->end());
    return saved == 0;
}

// One signature file's text: hex bytes, white space around.
bool signature_of(std::string text, std::vector<uint8_t> *sig, std::string *error) {
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    if (!parse_bytes({text}, sig, error) || sig->size() != kivts::kSignatureLength) {
        if (error->empty()) {
            *error = "a signature is exactly 29 hex bytes";
        }
        return false;
    }
    for (size_t i = 0; i < sig->size(); i++) {
        if ((*sig)[i] > kivts::kLastDirectionCode) {
            char text[96];
            snprintf(text, sizeof(text),
                     "byte %zu is %02x: a signature holds direction codes 00 to %02x (hex)", i + 1,
                     (*sig)[i], kivts::kLastDirectionCode);
            *error = text;
            return false;
        }
    }
    return true;
}

}  // namespace

// DIR holds a folder a gesture (or a person), each holding signature files.
// Nothing in it is followed: a link, a FIFO or a device is skipped with a
// word, a file larger than a signature's text is refused.
int plan_tune(const options &, const std::vector<std::string> &rest, run_plan *p) {
    using kivts_shared::read_outcome;
    const char *usage = "; usage: tsctl tune DIR (a folder a gesture, each of signature files)";
    if (rest.size() != 1 || rest[0].empty()) {
        return usage_error("tune takes one folder" + std::string(usage));
    }
    const std::string shown_dir = kivts_shared::printable(rest[0]);
    const kivts_shared::handle top = kivts_shared::open_folder(rest[0]);
    std::vector<std::string> folders;
    if (!top.valid() || !names_in(top, &folders)) {
        return usage_error(
            "tune: cannot read the folder " + shown_dir + ": " +
            (errno == ELOOP ? std::string("a link, not followed") : strerror(errno)) + usage);
    }
    for (const std::string &folder : folders) {
        const std::string shown = kivts_shared::printable(folder);
        struct stat st;
        if (fstatat(top.fd(), folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            say("tune: %s/%s is no folder: left out", shown_dir.c_str(), shown.c_str());
            continue;
        }
        const kivts_shared::handle group = kivts_shared::open_folder_at(top.fd(), folder);
        std::vector<std::string> files;
        if (!group.valid() || !names_in(group, &files)) {
            return usage_error("tune: cannot read " + shown_dir + "/" + shown + ": " +
                               strerror(errno) + usage);
        }
        const size_t index = p->tune_folders.size();
        p->tune_folders.push_back(folder);
        for (const std::string &file : files) {
            const std::string where = shown_dir + "/" + shown + "/" + kivts_shared::printable(file);
            std::string text;
            const read_outcome got = kivts_shared::read_whole_at(
                group.fd(), file, kSignatureFileMax, true, &text, nullptr);
            if (got == read_outcome::not_a_file) {
                say("tune: %s is no regular file (a link is not followed): left out",
                    where.c_str());
                continue;
            }
            if (got != read_outcome::read) {
                return usage_error("tune: " + where + ": " +
                                   (got == read_outcome::too_large
                                        ? std::string("larger than a signature's text")
                                        : strerror(errno)) +
                                   usage);
            }
            std::vector<uint8_t> sig;
            std::string error;
            if (!signature_of(text, &sig, &error)) {
                return usage_error("tune: " + where + ": " + error + usage);
            }
            if (p->signatures.size() == kTuneSignaturesMax) {
                return usage_error("tune: more than " + std::to_string(kTuneSignaturesMax) +
                                   " signatures in " + shown_dir + usage);
            }
            p->matrix_names.push_back(folder + "/" + file);
            p->signatures.push_back(sig);
            p->folder_of.push_back(index);
        }
    }
    return kExitOk;
}

int plan_show(const options &, const std::vector<std::string> &rest, run_plan *p) {
    std::string error;
    if (rest.empty() || !parse_bytes(rest, &p->args.bytes, &error) || p->args.bytes.empty()) {
        return usage_error("show: " + (error.empty() ? std::string("no signature") : error) +
                           "; usage: tsctl show SIGNATURE");
    }
    p->args.second.clear();
    return check_signatures(*p, "show SIGNATURE");
}

std::string coercion_of(const field &f, int value) {
    if (!takes_number(f)) {
        return "";
    }
    const std::string v = std::to_string(value);
    if (f.usage.switching == switch_rule::exactly_one && value != 0 && value != 1) {
        return std::string(f.name) + " takes 0 or 1: " + v + " switches it off";
    }
    if (f.usage.switching == switch_rule::nonzero && value != 0 && value != 1) {
        return std::string(f.name) + " takes 0 or 1: " + v + " switches it on";
    }
    // Outside the range the usage shows: the module writes 0 (the class
    // masks), sends the export mask shifted right, refuses the number, or
    // writes what its reader cannot read back.
    const number_range r = accepted_range(f);
    if (!takes_range(f) || (value >= r.low && value <= r.high && (value - r.low) % r.step == 0)) {
        return "";
    }
    const std::string takes = std::string(f.name) + " takes " + usage_of(f) + ": " + v;
    if (value < f.usage.low || value > f.usage.high) {
        return takes + (f.slot < 0 ? " writes 0" : " is refused by the module");
    }
    if (r.step > 1) {
        return takes + " is sent shifted right by " + std::to_string(kivts::kGestureExportShift) +
               " and writes " + std::to_string(value >> kivts::kGestureExportShift);
    }
    const kivts::driver_node_desc *node = f.nodes[0];
    return takes + " cannot be read back: its reader reads " + std::to_string(node->read_size) +
           " bytes, \"" + v.substr(0, node->read_size) + "\"";
    return "";
}

int plan_call(const options &opt, const std::vector<std::string> &rest, run_plan *p) {
    const std::string &name = opt.words[0];
    if (int rc = plan_field(name, rest, p); rc != kExitOk) {
        return rc;
    }
    const field &f = *p->target;
    if (f.args == arg_kind::signature_pair) {
        if (int rc = check_signatures(*p, name + " " + usage_of(f)); rc != kExitOk) {
            return rc;
        }
    }
    // A call takes these options, each where the field gives it a meaning.
    if (opt.force && !takes_number(f)) {
        return usage_error("--force: " + name + " takes no number for the module to coerce");
    }
    if (opt.yes && !changes_gestures(f)) {
        return usage_error("-y: " + name + " changes no stored gesture");
    }
    if (opt.verify && verify_reader(f) == nullptr) {
        return usage_error("--verify: nothing reads " + name + "'s attribute back");
    }
    if (!opt.output.empty() && !reads_raw(f)) {
        return usage_error("--output goes with " + raw_readers());
    }
    // Like i2cset: a value the module would coerce is refused, unless asked for.
    const std::string coerced = coercion_of(f, p->args.value);
    if (!coerced.empty() && !opt.force) {
        return usage_error(coerced + " (--force sends it anyway)");
    }
    return kExitOk;
}

int confirm_gesture_change(const options &opt, const run_plan &p) {
    const bool changes =
        p.what == verb::demo || (p.what == verb::call && changes_gestures(*p.target));
    if (!changes || !opt.sim.empty() || !opt.replay.empty() || opt.yes) {
        return kExitOk;
    }
    const std::string what =
        p.what == verb::demo
            ? std::string("demo enrols a gesture drawn on the panel, which changes")
            : opt.words[0] + " changes";
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
        return usage_error(what +
                           " the panel's stored gestures on the real driver; give -y to do it "
                           "without asking");
    }
    ask("%s the panel's stored gestures on the real driver. Go on? [y/N] ", what.c_str());
    char answer[16] = {};
    if (fgets(answer, sizeof(answer), stdin) == nullptr || (answer[0] != 'y' && answer[0] != 'Y')) {
        return usage_error("not confirmed: nothing called");
    }
    return kExitOk;
}

}  // namespace tsctl
