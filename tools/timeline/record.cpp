// SPDX-License-Identifier: Apache-2.0
// record: what happened, as one folder to send. A capture of the driver's
// files at the start, the touch screen's input events and the watched
// readers' answers on one monotonic clock, a capture at the end, and a
// manifest saying what is there.
//
// The folder is made as capture makes its own: under a hidden name beside
// it that only this user may enter, filled relative to its handle, renamed
// into place once complete. A signal before the first capture is complete
// leaves nothing; one after it ends the recording early, and the record is
// completed (the second capture, the manifest) and kept, smaller.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/bringup.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/fields.h"
#include "tools/device/recorded.h"
#include "tools/sim/play.h"
#include "tools/timeline/timeline.h"

namespace tsctl {
namespace {

constexpr char kEventsFile[] = "events";
constexpr char kReadersFile[] = "readers.jsonl";
constexpr char kStartFolder[] = "start";
constexpr char kEndFolder[] = "end";

// A new file in the record's folder, as a stream: O_EXCL and O_NOFOLLOW, so
// nothing there already, a link least of all, is written through.
FILE *new_stream(int folder, const char *name, std::string *error) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        *error = std::string("cannot make ") + name + ": " + strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
    }
    return f;
}

bool close_stream(FILE *f, const char *name, std::string *error) {
    const bool ok = fflush(f) == 0 && !ferror(f);
    const int saved = errno;
    if (fclose(f) != 0 || !ok) {
        *error = std::string("cannot write ") + name + ": " + strerror(ok ? errno : saved);
        return false;
    }
    return true;
}

// One capture into a folder of the record; false with `error`, or when the
// stop came (error empty).
bool capture_folder(int record, const char *name, const std::string &root, loaded_module &m,
                    const stop_signals *stop, std::string *error) {
    kivts_shared::handle folder =
        kivts_shared::open_folder_at(record, name, true, 0755, true, error);
    if (!folder.valid()) {
        return false;
    }
    size_t counts[4] = {};
    std::string written;
    const capture_outcome got = capture_into(folder.fd(), root, m, stop, counts, &written, error);
    if (got == capture_outcome::stopped) {
        error->clear();
    }
    return got == capture_outcome::done;
}

}  // namespace

int run_record(const options &opt, const run_plan &p, const std::string &root, loaded_module &m) {
    // First, before anything is made: a stop now leaves nothing.
    stop_signals stop(true);
    const std::string shown_dir = kivts_shared::printable(p.record_dir);
    capture_place place;
    std::string error;
    if (!split_place(p.record_dir, &place, &error)) {
        say("%s", error.c_str());
        return kExitOutput;
    }
    struct stat st;
    if (fstatat(place.parent.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        say("cannot record into %s: it exists (record makes its folder itself)", shown_dir.c_str());
        return kExitOutput;
    }
    auto fail = [&](const std::string &why) {
        undo(&place);
        if (stop.caught() != 0) {
            say("record stopped by signal %d before its first capture: nothing kept",
                stop.caught());
            return stop.end(kExitFailed);
        }
        say("%s; nothing kept", why.c_str());
        return kExitOutput;
    };
    if (!make_building(&place, &error)) {
        return fail(error);
    }
    // A read the driver never answers ends the process: the hidden folder
    // goes first, and nothing is kept.
    const timeout_undo at_timeout([](void *at) { undo(static_cast<capture_place *>(at)); }, &place);
    const int64_t started = monotonic_usec();
    if (!capture_folder(place.folder.fd(), kStartFolder, root, m, &stop, &error)) {
        return fail(error);
    }
    std::string events_error, readers_error, replies_error;
    FILE *events = new_stream(place.folder.fd(), kEventsFile, &error);
    FILE *readers =
        events != nullptr ? new_stream(place.folder.fd(), kReadersFile, &error) : nullptr;
    FILE *replies =
        readers != nullptr ? new_stream(place.folder.fd(), kRecordedRepliesFile, &error) : nullptr;
    if (replies == nullptr) {
        for (FILE *f : {events, readers}) {
            if (f != nullptr) {
                fclose(f);
            }
        }
        return fail(error);
    }
    // The events as events prints them, which --play plays; the readers'
    // changes as JSON lines, their times on the same clock, and the bytes
    // their files answered, which --replay serves.
    const event_sinks to = {events, false, readers, true, replies};
    followed_counts counts;
    const int64_t end_usec = p.duration_usec != 0 ? started + p.duration_usec : 0;
    const int followed = follow_touch_input(opt, p, m, to, &stop, end_usec, &counts);
    const int64_t ended = monotonic_usec();
    const bool events_ok = close_stream(events, kEventsFile, &events_error);
    const bool readers_ok = close_stream(readers, kReadersFile, &readers_error);
    const bool replies_ok = close_stream(replies, kRecordedRepliesFile, &replies_error);
    if (!events_ok || !readers_ok || !replies_ok) {
        return fail(!events_ok ? events_error : !readers_ok ? readers_error : replies_error);
    }
    if (counts.replies_dropped != 0) {
        say_warning(
            "record: %ld changes of the watched files' bytes past the first %ld not kept "
            "(a record keeps up to %ld changes, %zu MiB)",
            counts.replies_dropped, counts.replies, kRecordedRepliesMax,
            kRecordedRepliesBytesMax >> 20);
    }
    if (followed == kExitModule || followed == kExitNotProvided) {
        // No input device, or a reader the backend lacks: nothing recorded.
        undo(&place);
        say("nothing kept in %s", shown_dir.c_str());
        return followed;
    }
    // The second capture is taken whatever stopped the recording: a stop
    // asked for once is not asked for again.
    if (!capture_folder(place.folder.fd(), kEndFolder, root, m, nullptr, &error)) {
        undo(&place);
        say("%s; nothing kept", error.c_str());
        return stop.end(kExitOutput);
    }
    json watched = json::array();
    for (const field *f : p.watched) {
        watched.push_back(f->name);
    }
    json contents = json::array();
    contents.push_back({{"name", kStartFolder}, {"what", "capture at the start"}});
    contents.push_back({{"name", kEventsFile},
                        {"what", "input events, as tsctl events prints them (--play reads them)"},
                        {"events", counts.events}});
    contents.push_back({{"name", kReadersFile},
                        {"what", "the watched readers' answers, one JSON object a line"},
                        {"lines", counts.changes}});
    contents.push_back(
        {{"name", kRecordedRepliesFile},
         {"what",
          "the bytes each watched reader's file answered, a JSON object each time they changed "
          "(--replay serves them)"},
         {"lines", counts.replies},
         {"dropped", counts.replies_dropped}});
    contents.push_back({{"name", kEndFolder}, {"what", "capture at the end"}});
    json manifest = {{"tool", std::string("tsctl ") + KIVTS_VERSION},
                     {"record", 1},
                     {"clock", "monotonic"},
                     {"started", static_cast<double>(started) / 1e6},
                     {"ended", static_cast<double>(ended) / 1e6},
                     {"input", counts.input},
                     {"watched", watched},
                     {"interval_ms", p.interval_ms},
                     {"stopped_by", stop.caught() != 0 ? json(stop.caught()) : json(nullptr)},
                     {"contents", contents}};
    if (!kivts_shared::write_new_file_at(place.folder.fd(), "manifest.json",
                                         json_line(manifest) + "\n", 0644, &error) ||
        fchmod(place.folder.fd(), 0755) != 0) {
        undo(&place);
        say("%s; nothing kept", error.empty() ? strerror(errno) : error.c_str());
        return stop.end(kExitOutput);
    }
    if (!kivts_shared::rename_new_at(place.parent.fd(), place.building, place.name, &error)) {
        const bool taken = errno == EEXIST || errno == ENOTEMPTY;
        say("cannot record into %s: %s; nothing kept", shown_dir.c_str(),
            taken ? "it appeared meanwhile" : error.c_str());
        undo(&place);
        return stop.end(kExitOutput);
    }
    place.building.clear();
    printf(
        "recorded %.3f s into %s: %ld input events, %ld reader changes%s; manifest "
        "%s/manifest.json\n",
        static_cast<double>(ended - started) / 1e6, shown_dir.c_str(), counts.events,
        counts.changes, stop.caught() != 0 ? " (stopped early)" : "", shown_dir.c_str());
    return stop.end(followed);
}

}  // namespace tsctl
