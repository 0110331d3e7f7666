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
#include <regex>

#include "tools/device/nodes.h"

namespace tsctl {
namespace {

// Bounds on what a capture may make this tool read.
constexpr size_t kManifestMax = 1 << 20;
constexpr size_t kRawReplyMax = 16 << 20;  // a binary attribute's recorded bytes
constexpr size_t kTextReplyMax = 4095;     // a text attribute's page

// The manifest is this tool's own JSON: flat objects, one per file.
std::string text_field(const std::string &object, const char *key) {
    const std::regex pattern(std::string("\"") + key + "\":\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(object, m, pattern) ? m[1].str() : "";
}

// A number of at most ten digits, within [0, max].
bool number_field(const std::string &object, const char *key, unsigned long max,
                  unsigned long *value) {
    const std::regex pattern(std::string("\"") + key + "\":([0-9]{1,10})[,}]");
    std::smatch m;
    if (!std::regex_search(object, m, pattern)) {
        return false;
    }
    const unsigned long v = strtoul(m[1].str().c_str(), nullptr, 10);
    if (v > max) {
        return false;
    }
    *value = v;
    return true;
}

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
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return std::nullopt;
    }
    // A regular file's size bounds what is taken before it is read.
    max = std::min(max, static_cast<size_t>(st.st_size));
    std::string out(max, '\0');
    size_t got = 0;
    while (got < max) {
        const ssize_t n = read(fd, out.data() + got, max - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(got);
    return out;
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
std::optional<served_file> from_manifest(const tree &t, const node_row &row, const std::string &o,
                                         replay_plan *plan) {
    const std::string state = text_field(o, "state");
    if (state == "missing") {
        return std::nullopt;
    }
    served_file f;
    f.node = row.id;
    f.type = reply_kind_of(row);
    const std::string mode = text_field(o, "mode");
    if (!mode.empty() && mode.size() <= 6 &&
        mode.find_first_not_of("01234567") == std::string::npos) {
        f.mode = static_cast<mode_t>(strtoul(mode.c_str(), nullptr, 8) & 0777);
    }
    unsigned long owner = 0, group = 0;
    if (number_field(o, "owner", 0xfffffffe, &owner) &&
        number_field(o, "group", 0xfffffffe, &group)) {
        f.uid = static_cast<uid_t>(owner);
        f.gid = static_cast<gid_t>(group);
    }
    f.label = text_field(o, "label");
    if (state == "not a file") {
        const std::string kind = text_field(o, "kind");
        f.type = kind == "fifo" ? served_file::kind::fifo : served_file::kind::folder;
        if (kind != "fifo" && kind != "directory") {
            note(plan, std::string(row.name()) + " was a special file; replayed as a folder");
        }
        return f;
    }
    if (state == "unreadable") {
        unsigned long err = EIO;
        number_field(o, "errno", 4095, &err);
        const int e = err == 0 ? EIO : static_cast<int>(err);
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

}  // namespace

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
    const std::optional<std::string> manifest = read_below(top, "manifest.json", kManifestMax);
    close(top);
    if (t.top < 0) {
        *error = "cannot read the capture's sys/touchscreen (a link is not followed): " +
                 std::string(strerror(errno));
        return false;
    }
    if (!manifest || manifest->empty()) {
        // A tree made by hand: replayed as it is.
        for (size_t i = 0; i < kNodeCount; i++) {
            if (std::optional<served_file> f = from_tree(t, kNodes[i], plan)) {
                plan->files.push_back(std::move(*f));
            }
        }
        return true;
    }
    const size_t files = manifest->find("\"files\":[");
    const std::string head = manifest->substr(0, files);
    unsigned long uid = 0, gid = 0;
    if (number_field(head, "uid", 0xfffffffe, &uid) &&
        number_field(head, "gid", 0xfffffffe, &gid)) {
        plan->user.known = true;
        plan->user.uid = static_cast<uid_t>(uid);
        plan->user.gid = static_cast<gid_t>(gid);
    }
    std::map<std::string, std::string> objects;
    const std::regex object("\\{\"file\":[^{}]*\\}");
    for (auto it = std::sregex_iterator(
             manifest->begin() + static_cast<long>(files == std::string::npos ? 0 : files),
             manifest->end(), object);
         it != std::sregex_iterator(); ++it) {
        const std::string o = it->str();
        objects.emplace(text_field(o, "file"), o);
    }
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        auto it = objects.find(row.name());
        std::optional<served_file> f =
            it != objects.end() ? from_manifest(t, row, it->second, plan) : std::nullopt;
        if (f) {
            plan->files.push_back(std::move(*f));
        }
    }
    return true;
}

}  // namespace tsctl
