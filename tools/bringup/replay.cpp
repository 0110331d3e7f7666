// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/replay.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/manifest.h"
#include "tools/bringup/policy.h"
#include "tools/device/nodes.h"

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
    // One byte more than the bound tells a manifest too large.
    std::string content(ok ? kManifestMax + 1 : 0, '\0');
    size_t got = 0;
    while (ok && got < content.size()) {
        const ssize_t n = read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            got += static_cast<size_t>(n);
        }
    }
    close(fd);
    if (ok && got > kManifestMax) {
        *error = "cannot replay " + path + ": larger than " + std::to_string(kManifestMax / 1024) +
                 " KiB, which no capture writes";
        ok = false;
    }
    content.resize(got);
    *text = std::move(content);
    return ok;
}

}  // namespace

bool replay_judge(const std::string &capture, recorded_judge *out, std::string *error) {
    *out = recorded_judge();
    const int top = open(capture.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        *error = "cannot read " + kivts_shared::printable(capture) + ": " + strerror(errno);
        return false;
    }
    std::string text;
    bool found = false;
    const std::string path = kivts_shared::printable(capture) + "/manifest.json";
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

bool replay_read(const std::string &capture, replay_plan *plan, std::string *error) {
    const int top = open(capture.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        *error = "cannot read the capture " + capture + ": " + strerror(errno);
        return false;
    }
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
        close(top);
        return false;
    }
    const std::string manifest_path = capture + "/manifest.json";
    std::string text;
    bool found = false;
    const bool read_ok = read_manifest_text(top, manifest_path, &text, &found, error);
    close(top);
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

}  // namespace tsctl
