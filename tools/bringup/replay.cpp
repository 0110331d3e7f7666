// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/replay.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/manifest.h"
#include "tools/bringup/policy.h"
#include "tools/cli/output.h"
#include "tools/device/nodes.h"
#include "tools/plan/plan.h"

namespace tsctl {
namespace {

// Bounds on what a capture may make this tool read (the manifest's is
// kManifestMax).
constexpr size_t kRawReplyMax = 16 << 20;  // a binary attribute's recorded bytes
constexpr size_t kTextReplyMax = 4095;     // a text attribute's page

void note(replay_plan *plan, const std::string &what) {
    for (const std::string &n : plan->not_reproduced) {
        if (n == what) {
            return;
        }
    }
    plan->not_reproduced.push_back(what);
}

// A regular file below `dir`, never through a link, within `max` bytes.
std::optional<std::string> read_below(int dir, const char *name, size_t max) {
    std::string content, error;
    if (!kivts_shared::read_prefix_at(dir, name, max, true, &content, &error)) {
        return std::nullopt;
    }
    return content;
}

// A record's folder: a start capture and no tree of its own.
bool is_record_at(int top) {
    struct stat st;
    return fstatat(top, "sys", &st, AT_SYMLINK_NOFOLLOW) != 0 &&
           fstatat(top, "start", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_folder(int dir, const char *name) {
    return dir < 0 ? -1 : openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The capture's tree, folder by folder, never through a link.
struct tree {
    int top = -1;    // sys/touchscreen
    int guest = -1;  // sys/touchscreen/guest
    ~tree() {
        for (int fd : {top, guest}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    std::pair<int, const char *> where(const node_row &row) const {
        const char *name = row.name();
        return strncmp(name, "guest/", 6) == 0 ? std::make_pair(guest, name + 6)
                                               : std::make_pair(top, name);
    }
};

served_file::kind reply_kind_of(const node_row &row) {
    return row.reply == kivts::reply_kind::raw ? served_file::kind::binary
                                               : served_file::kind::text;
}

size_t bound_of(const node_row &row) {
    return row.reply == kivts::reply_kind::raw ? kRawReplyMax : kTextReplyMax;
}

// A file of a hand-made tree, as it is there.
std::optional<served_file> from_tree(const tree &t, const node_row &row, replay_plan *plan) {
    const auto [dir, name] = t.where(row);
    struct stat st;
    if (dir < 0 || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;  // missing
    }
    served_file f;
    f.node = row.id;
    f.mode = st.st_mode & 0777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    if (S_ISREG(st.st_mode)) {
        f.type = reply_kind_of(row);
        f.reply = read_below(dir, name, bound_of(row)).value_or("");
    } else if (S_ISFIFO(st.st_mode)) {
        f.type = served_file::kind::fifo;
    } else if (S_ISDIR(st.st_mode)) {
        f.type = served_file::kind::folder;
    } else if (S_ISLNK(st.st_mode)) {
        f.type = reply_kind_of(row);
        f.read_error = EIO;
        note(plan, std::string(row.name()) + " is a link, not followed: its reads fail with EIO");
    } else {
        f.type = served_file::kind::folder;
        note(plan, std::string(row.name()) + " is a special file; replayed as a folder");
    }
    return f;
}

// A file as the manifest records it; its reply from the tree.
std::optional<served_file> from_manifest(const tree &t, const node_row &row, const manifest_file &m,
                                         replay_plan *plan) {
    if (m.state == file_state::missing) {
        return std::nullopt;
    }
    served_file f;
    f.node = row.id;
    f.type = reply_kind_of(row);
    f.mode = m.mode & 0777;
    f.uid = m.owner;
    f.gid = m.group;
    f.label = m.label;
    if (m.state == file_state::not_a_file) {
        f.type = m.kind == "fifo" ? served_file::kind::fifo : served_file::kind::folder;
        if (m.kind != "fifo" && m.kind != "directory") {
            note(plan, std::string(row.name()) + " was a special file; replayed as a folder");
        }
        return f;
    }
    if (m.state == file_state::unreadable) {
        const int e = m.error_number == 0 ? EIO : m.error_number;
        // A refused open is refused again; any other failure is the read's.
        if (e == EACCES || e == EPERM || e == ENXIO || e == ENODEV) {
            f.open_error = e;
        } else {
            f.read_error = e;
        }
        return f;
    }
    const auto [dir, name] = t.where(row);
    const std::optional<std::string> reply = read_below(dir, name, bound_of(row));
    if (!reply) {
        note(plan, std::string(row.name()) +
                       " is recorded present but is no regular file in the capture; replayed "
                       "empty");
    }
    f.reply = reply.value_or("");
    return f;
}

// The manifest's text, within kManifestMax. True with `found` false when
// the capture has none; anything in its place but a regular file (a link,
// a FIFO, a folder) is refused, and nothing waits.
bool read_manifest_text(int top, const std::string &path, std::string *text, bool *found,
                        std::string *error) {
    const int fd = openat(top, "manifest.json", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *found = false;
        if (errno == ENOENT) {
            return true;
        }
        *error = "cannot read " + path + ": " +
                 (errno == ELOOP ? std::string("it is a link") : strerror(errno));
        return false;
    }
    *found = true;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *error = "cannot read " + path + ": " + strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *error = "cannot read " + path + ": not a regular file";
        ok = false;
    }
    // One byte more than the bound tells a manifest too large. Read in
    // pieces: a manifest is a few KiB, and a buffer of the whole bound
    // would be written, page by page, on every run.
    std::string content;
    char buf[16384];
    while (ok && content.size() <= kManifestMax) {
        const ssize_t n = read(fd, buf, std::min(sizeof(buf), kManifestMax + 1 - content.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            content.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    if (ok && content.size() > kManifestMax) {
        *error = "cannot replay " + path + ": larger than " + std::to_string(kManifestMax / 1024) +
                 " KiB, which no capture writes";
        ok = false;
    }
    *text = std::move(content);
    return ok;
}

}  // namespace

bool replay_judge(const std::string &capture, recorded_judge *out, std::string *error) {
    *out = recorded_judge();
    int top = open(capture.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        *error = "cannot read " + kivts_shared::printable(capture) + ": " + strerror(errno);
        return false;
    }
    std::string shown = kivts_shared::printable(capture);
    if (is_record_at(top)) {
        // A record is judged by its start capture.
        const int start = openat(top, "start", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(top);
        if (start < 0) {
            *error = "cannot read " + shown + "/start: " + strerror(errno);
            return false;
        }
        top = start;
        shown += "/start";
    }
    std::string text;
    bool found = false;
    const std::string path = shown + "/manifest.json";
    bool ok = read_manifest_text(top, path, &text, &found, error);
    manifest m;
    if (ok && found && !read_manifest(text, &m, error)) {
        *error = "cannot replay " + path + ": " + *error;
        ok = false;
    }
    if (ok && found && m.policy) {
        ok = read_policy_file(top, kCapturedPolicy, true, &out->policy, error);
    }
    close(top);
    if (!ok || !found) {
        return ok;
    }
    out->service_known = m.service_known;
    out->name = m.service.name;
    out->uid = m.service.uid;
    out->gid = m.service.gid;
    out->groups = m.service.groups;
    out->context = m.service.context;
    return true;
}

namespace {

// The capture below `top` (the folder, or a record's start), which stays
// open for the caller.
bool read_capture(int top, const std::string &capture, replay_plan *plan, std::string *error) {
    tree t;
    const int sys = open_folder(top, "sys");
    t.top = open_folder(sys, "touchscreen");
    t.guest = open_folder(t.top, "guest");
    if (sys >= 0) {
        close(sys);
    }
    if (t.top < 0) {
        *error = "cannot read the capture's sys/touchscreen (a link is not followed): " +
                 std::string(strerror(errno));
        return false;
    }
    const std::string manifest_path = capture + "/manifest.json";
    std::string text;
    bool found = false;
    const bool read_ok = read_manifest_text(top, manifest_path, &text, &found, error);
    if (!read_ok) {
        return false;
    }
    if (!found) {
        // A tree made by hand: replayed as it is.
        for (size_t i = 0; i < kNodeCount; i++) {
            if (std::optional<served_file> f = from_tree(t, kNodes[i], plan)) {
                plan->files.push_back(std::move(*f));
            }
        }
        return true;
    }
    // Read whole before any of it is taken: a manifest this tool cannot
    // apply in full is applied not at all.
    manifest m;
    std::string why;
    if (!read_manifest(text, &m, &why)) {
        *error = "cannot replay " + manifest_path + ": " + why;
        return false;
    }
    plan->user.known = true;
    plan->user.uid = m.uid;
    plan->user.gid = m.gid;
    std::map<std::string, const manifest_file *> listed;
    for (const manifest_file &f : m.files) {
        listed.emplace(f.file, &f);
    }
    // A file the manifest does not list was missing.
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        const auto it = listed.find(row.name());
        std::optional<served_file> f =
            it != listed.end() ? from_manifest(t, row, *it->second, plan) : std::nullopt;
        if (f) {
            plan->files.push_back(std::move(*f));
        }
    }
    return true;
}

// Seconds on the monotonic clock as a record writes them, in microseconds;
// false for what is no such time.
bool record_time(const json &value, int64_t *usec) {
    if (!value.is_number()) {
        return false;
    }
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 4294967295.0) {
        return false;
    }
    *usec = std::llround(seconds * 1e6);
    return true;
}

bool from_hex(const std::string &hex, std::string *bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = kivts_shared::hex_digit(hex[i]), low = kivts_shared::hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// The most a record's replies file may hold, as record keeps it.
constexpr size_t kRepliesFileMax = kRecordedRepliesBytesMax;
constexpr size_t kReplyLineMax = 2 * kRecordedReplyMax + 256;
// How far a record's events may lie outside its start and end: events
// stamped by the device's own clock, not the record's, are refused.
constexpr int64_t kEventsSlackUsec = 60000000;

bool read_replies(int top, const std::string &dir, replay_plan *plan, std::string *error) {
    const std::string shown = kivts_shared::printable(dir) + "/" + kRecordedRepliesFile;
    std::string text, why;
    if (!kivts_shared::read_bounded_at(top, kRecordedRepliesFile, kRepliesFileMax, true, &text,
                                       &why)) {
        *error = "cannot replay " + shown + ": " + kivts_shared::printable(why);
        return false;
    }
    int64_t last = plan->started_usec;
    // A replay plays as long as the record's events and changes last: no
    // longer than a played recording, from the first of either to the last.
    int64_t first = INT64_MAX, events_last = INT64_MIN;
    if (!plan->events.empty()) {
        first = plan->events.front().usec;
        events_last = plan->events.back().usec;
    }
    std::map<kivts::node_id, std::string> current;
    for (const served_file &f : plan->files) {
        current[f.node] = f.reply;
    }
    kivts_shared::numbered_lines lines(text);
    for (std::string line; lines.next(&line);) {
        const auto bad = [&](const std::string &what) {
            std::string quoted = kivts_shared::printable(line.substr(0, 80));
            if (line.size() > 80) {
                quoted += "...";
            }
            *error = "cannot replay " + shown + " line " + std::to_string(lines.number()) + ": " +
                     what + ": " + quoted;
            return false;
        };
        if (lines.number() > static_cast<size_t>(kRecordedRepliesMax)) {
            return bad("more than " + std::to_string(kRecordedRepliesMax) +
                       " lines, which no record writes");
        }
        if (line.size() > kReplyLineMax) {
            return bad("longer than " + std::to_string(kReplyLineMax) + " bytes");
        }
        const json entry = json::parse(line, nullptr, false);
        if (!entry.is_object() || entry.size() != 3 || !entry.contains("time") ||
            !entry.contains("file") || !entry.contains("reply") || !entry["file"].is_string() ||
            !entry["reply"].is_string()) {
            return bad("not {\"time\": seconds, \"file\": name, \"reply\": hexadecimal bytes}");
        }
        recorded_change change;
        if (!record_time(entry["time"], &change.usec)) {
            return bad("the time is not a number of seconds from 0 to 2^32 - 1");
        }
        if (change.usec < plan->started_usec || change.usec > plan->ended_usec) {
            return bad("the time is outside the record's start and end");
        }
        if (change.usec < last) {
            return bad("out of order: earlier than the line above");
        }
        last = change.usec;
        first = std::min(first, change.usec);
        if (std::max(events_last, change.usec) - first > kRecordingSpanMax * 1000000) {
            return bad("more than " + std::to_string(kRecordingSpanMax) +
                       " s from the record's first event or change, longer than a replay plays");
        }
        const std::string name = entry["file"].get<std::string>();
        const served_file *served = nullptr;
        for (const served_file &f : plan->files) {
            if (name == kivts::driver_node(f.node).name()) {
                served = &f;
            }
        }
        if (served == nullptr) {
            bool known = false;
            for (size_t i = 0; i < kNodeCount; i++) {
                known = known || name == kNodes[i].name();
            }
            return bad(known ? "the attribute file " + kivts_shared::printable(name) +
                                   " is not in the start capture"
                             : "no attribute file the module knows is named " +
                                   kivts_shared::printable(name));
        }
        if (served->type != served_file::kind::text && served->type != served_file::kind::binary) {
            return bad("the start capture's " + kivts_shared::printable(name) + " is not a file");
        }
        const std::string hex = entry["reply"].get<std::string>();
        if (hex.size() > 2 * kRecordedReplyMax || !from_hex(hex, &change.reply)) {
            return bad("the reply is not up to " + std::to_string(kRecordedReplyMax) +
                       " bytes in hexadecimal");
        }
        if (served->type == served_file::kind::binary &&
            change.reply.size() != served->reply.size()) {
            return bad(std::to_string(change.reply.size()) + " bytes of the binary attribute " +
                       name + ", whose size is " + std::to_string(served->reply.size()));
        }
        change.node = served->node;
        // A reply the file has already (the first reads, at the start) is
        // no change.
        std::string &now = current[served->node];
        if (change.reply != now) {
            now = change.reply;
            plan->changes.push_back(std::move(change));
        }
    }
    return true;
}

bool read_record(int top, const std::string &dir, replay_plan *plan, std::string *error) {
    const std::string shown = kivts_shared::printable(dir);
    std::string text;
    bool found = false;
    if (!read_manifest_text(top, shown + "/manifest.json", &text, &found, error)) {
        return false;
    }
    if (!found) {
        *error = "cannot replay " + shown + ": a record without its manifest.json";
        return false;
    }
    const json m = json::parse(text, nullptr, false);
    const auto bad_manifest = [&](const std::string &what) {
        *error = "cannot replay " + shown + "/manifest.json: " + what;
        return false;
    };
    if (!m.is_object() || !m.contains("record") || m["record"] != 1) {
        return bad_manifest("not the manifest of a record (\"record\": 1)");
    }
    if (!m.contains("started") || !m.contains("ended") ||
        !record_time(m["started"], &plan->started_usec) ||
        !record_time(m["ended"], &plan->ended_usec) || plan->ended_usec < plan->started_usec) {
        return bad_manifest("\"started\" and \"ended\" are not times in seconds, in that order");
    }
    const int start = openat(top, "start", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (start < 0) {
        *error = "cannot replay " + shown + "/start: " +
                 (errno == ELOOP || errno == ENOTDIR ? std::string("not a folder (a link is not "
                                                                   "followed)")
                                                     : std::string(strerror(errno)));
        return false;
    }
    const bool captured = read_capture(start, dir + "/start", plan, error);
    close(start);
    if (!captured) {
        return false;
    }
    std::string events, why;
    std::vector<std::string> notes;
    // A record stopped before the first event has none: the files alone play.
    const bool read =
        kivts_shared::read_bounded_at(top, "events", kRecordingFileMax, true, &events, &why);
    const bool none = read && events.find_first_not_of(" \t\n") == std::string::npos;
    if (!read || (!none && !parse_recording(events, &plan->events, &why, &notes))) {
        *error = "cannot replay " + shown + "/events: " + kivts_shared::printable(why);
        return false;
    }
    for (const std::string &n : notes) {
        note(plan, "events: " + n);
    }
    if (!plan->events.empty() &&
        (plan->events.front().usec < plan->started_usec - kEventsSlackUsec ||
         plan->events.back().usec > plan->ended_usec + kEventsSlackUsec)) {
        *error = "cannot replay " + shown +
                 "/events: its times are not on the record's clock (more than 60 s outside its "
                 "start and end)";
        return false;
    }
    plan->record = true;
    return read_replies(top, dir, plan, error);
}

}  // namespace

bool replay_read(const std::string &capture, replay_plan *plan, std::string *error) {
    const int top = open(capture.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        *error = "cannot read the capture " + capture + ": " + strerror(errno);
        return false;
    }
    const bool ok = is_record_at(top) ? read_record(top, capture, plan, error)
                                      : read_capture(top, capture, plan, error);
    close(top);
    return ok;
}

}  // namespace tsctl
