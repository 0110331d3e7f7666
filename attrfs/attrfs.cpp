// SPDX-License-Identifier: Apache-2.0
#define FUSE_USE_VERSION 312
#include "attrfs/attrfs.h"

#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace attrfs {

namespace {

constexpr char kLabelName[] = "security.selinux";
// The tree never changes once mounted: the kernel may keep what it looked up.
constexpr double kCacheSeconds = 3600.0;

struct node;

// One open file, as kernfs keeps it: the page a show formatted, and the
// attribute's event count at that show.
struct open_file {
    node *n = nullptr;
    std::mutex lock;  // one read or write at a time, as kernfs's per-open mutex
    std::string page;
    bool filled = false;
    uint64_t event = 0;
    fuse_pollhandle *poll = nullptr;  // guarded by the filesystem's lock
};

struct node {
    std::string name;
    size_t parent = 0;
    bool folder = false;
    std::map<std::string, size_t, std::less<>> children;
    attribute attr;
    // Starts above an open's count, so a poll before the first read reports
    // a change, as kernfs's does.
    uint64_t event = 1;
    std::set<open_file *> opens;
};

// libfuse's own messages, kept for the mount's error instead of printed.
std::mutex log_lock;
std::string *log_sink = nullptr;

void log_to_sink(enum fuse_log_level level, const char *fmt, va_list ap) {
    if (level > FUSE_LOG_ERR) {
        return;
    }
    char line[512];
    vsnprintf(line, sizeof(line), fmt, ap);
    std::lock_guard<std::mutex> hold(log_lock);
    if (log_sink != nullptr) {
        std::string text = line;
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        if (!log_sink->empty()) {
            log_sink->append("; ");
        }
        log_sink->append(text);
    }
}

}  // namespace

struct filesystem::state {
    std::vector<node> nodes;  // nodes[0] is the mount's root; inode = index + 1
    std::mutex lock;          // events, opens and poll handles
    fuse_session *session = nullptr;
    std::mutex spawning;               // the workers, and whether more may start
    std::vector<std::thread> workers;  // guarded by `spawning`
    std::atomic<int> free_workers{0};  // those not serving a request
    int wake[2] = {-1, -1};            // written once by stop()
    std::mutex receiving;              // held by the worker that takes the next request
    std::atomic<bool> stopping{false};
    struct timespec made = {};
    bool answer_as_user = false;  // mount_options
    uid_t answer_uid = 0;
    gid_t answer_gid = 0;

    // The permission bits' answer to the user every caller is answered as;
    // `need` is R_OK, W_OK and X_OK bits.
    bool permits(const node &n, unsigned need) const {
        const mode_t mode = n.folder ? 0755 : (n.attr.mode & 0777);
        if (answer_uid == 0) {
            return (need & X_OK) == 0 || n.folder || (mode & 0111) != 0;
        }
        const uid_t owner = n.folder ? 0 : n.attr.uid;
        const gid_t group = n.folder ? 0 : n.attr.gid;
        const unsigned shift = owner == answer_uid ? 6 : group == answer_gid ? 3 : 0;
        return ((mode >> shift) & need) == need;
    }

    node *find(fuse_ino_t ino) {
        return ino >= 1 && ino <= nodes.size() ? &nodes[ino - 1] : nullptr;
    }
    fuse_ino_t ino_of(const node *n) const { return static_cast<fuse_ino_t>(n - nodes.data()) + 1; }

    void fill_stat(const node &n, struct stat *st) const {
        *st = {};
        st->st_ino = ino_of(&n);
        st->st_atim = st->st_mtim = st->st_ctim = made;
        st->st_blksize = kPageSize;
        if (n.folder) {
            st->st_mode = S_IFDIR | 0755;
            st->st_nlink = 2;
            return;
        }
        const attribute &a = n.attr;
        st->st_nlink = 1;
        st->st_uid = a.uid;
        st->st_gid = a.gid;
        switch (a.type) {
            case kind::text:
                st->st_mode = S_IFREG | (a.mode & 0777);
                st->st_size = kPageSize;
                break;
            case kind::binary:
                st->st_mode = S_IFREG | (a.mode & 0777);
                st->st_size = static_cast<off_t>(a.size);
                break;
            case kind::fifo:
                st->st_mode = S_IFIFO | (a.mode & 0777);
                break;
            case kind::folder:
                break;  // a folder above
        }
    }
};

namespace {

using state = filesystem::state;

// The request a driver's callback serves on this thread, for wait().
thread_local fuse_req_t current_request = nullptr;
thread_local state *current_fs = nullptr;

state *of(fuse_req_t req) {
    return static_cast<state *>(fuse_req_userdata(req));
}
open_file *file_of(const fuse_file_info *fi) {
    return reinterpret_cast<open_file *>(fi->fh);
}

// Marks the thread's request for wait() while a driver's callback runs.
struct serving {
    explicit serving(fuse_req_t req) {
        current_request = req;
        current_fs = of(req);
    }
    ~serving() {
        current_request = nullptr;
        current_fs = nullptr;
    }
    serving(const serving &) = delete;
    serving &operator=(const serving &) = delete;
};

void reply_entry(fuse_req_t req, state *s, const node &n) {
    fuse_entry_param e = {};
    e.ino = s->ino_of(&n);
    e.generation = 1;
    s->fill_stat(n, &e.attr);
    e.attr_timeout = kCacheSeconds;
    e.entry_timeout = kCacheSeconds;
    fuse_reply_entry(req, &e);
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
    state *s = of(req);
    node *dir = s->find(parent);
    if (dir == nullptr || !dir->folder) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    auto it = dir->children.find(std::string_view(name));
    if (it == dir->children.end()) {
        // Lets the kernel remember the name is absent.
        fuse_entry_param e = {};
        e.entry_timeout = kCacheSeconds;
        fuse_reply_entry(req, &e);
        return;
    }
    reply_entry(req, s, s->nodes[it->second]);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    state *s = of(req);
    node *n = s->find(ino);
    if (n == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    s->fill_stat(*n, &st);
    fuse_reply_attr(req, &st, kCacheSeconds);
}

// Truncation and times are accepted and change nothing, as on sysfs (a
// shell's `>` truncates before it writes); a mode or an owner is not ours
// to change.
void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *, int to_set, fuse_file_info *fi) {
    constexpr int kIgnored = FUSE_SET_ATTR_SIZE | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME |
                             FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW |
                             FUSE_SET_ATTR_CTIME;
    if ((to_set & ~kIgnored) != 0) {
        fuse_reply_err(req, EPERM);
        return;
    }
    op_getattr(req, ino, fi);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
    state *s = of(req);
    node *n = s->find(ino);
    if (n == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (n->folder) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    const attribute &a = n->attr;
    if (a.open) {
        serving mark(req);
        if (int r = a.open(fi->flags); r < 0) {
            fuse_reply_err(req, -r);
            return;
        }
    }
    const int access = fi->flags & O_ACCMODE;
    const bool writes = access == O_WRONLY || access == O_RDWR;
    const bool reads = access == O_RDONLY || access == O_RDWR;
    if (s->answer_as_user &&
        !s->permits(*n, (reads ? unsigned{R_OK} : 0u) | (writes ? unsigned{W_OK} : 0u))) {
        fuse_reply_err(req, EACCES);
        return;
    }
    const bool can_show = a.type == kind::text ? static_cast<bool>(a.show) : bool(a.read);
    const bool can_store = a.type == kind::text ? static_cast<bool>(a.store) : bool(a.write);
    if ((writes && ((a.mode & 0222) == 0 || !can_store)) ||
        (reads && ((a.mode & 0444) == 0 || !can_show))) {
        fuse_reply_err(req, EACCES);
        return;
    }
    auto *f = new open_file;
    f->n = n;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        n->opens.insert(f);
    }
    fi->fh = reinterpret_cast<uint64_t>(f);
    // Every read and write reaches the driver; nothing is cached.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fi->nonseekable = 0;
    if (fuse_reply_open(req, fi) == -ENOENT) {
        // The opener was interrupted before the reply arrived.
        std::lock_guard<std::mutex> hold(s->lock);
        n->opens.erase(f);
        delete f;
    }
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
    state *s = of(req);
    open_file *f = file_of(fi);
    {
        std::lock_guard<std::mutex> hold(s->lock);
        f->n->opens.erase(f);
        if (f->poll != nullptr) {
            fuse_pollhandle_destroy(f->poll);
        }
    }
    delete f;
    fuse_reply_err(req, 0);
}

// What a read or write answers: bytes and a count, or an errno. Replied
// once the open's lock is let go: the reply lets the caller close, and the
// release may free the open at once.
struct answer {
    int error = 0;
    std::string bytes;
    size_t count = 0;
};

answer read_open(state *s, open_file *f, size_t size, off_t offset) {
    const attribute &a = f->n->attr;
    std::lock_guard<std::mutex> one_at_a_time(f->lock);
    answer out;
    if (a.type == kind::binary) {
        if (a.size != 0) {
            if (static_cast<uint64_t>(offset) >= a.size) {
                return out;
            }
            size = std::min<size_t>(size, a.size - static_cast<size_t>(offset));
        }
        out.bytes.resize(size);
        ssize_t n = a.read(out.bytes.data(), size, offset);
        if (n < 0) {
            out.error = static_cast<int>(-n);
            return out;
        }
        out.bytes.resize(std::min(static_cast<size_t>(n), size));
        return out;
    }
    // A read at offset 0 formats the page again, as after a seek to the start.
    if (!f->filled || offset == 0) {
        uint64_t event;
        {
            std::lock_guard<std::mutex> hold(s->lock);
            event = f->n->event;
        }
        std::string page;
        if (int r = a.show(&page); r < 0) {
            f->filled = false;
            out.error = -r;
            return out;
        }
        if (page.size() > kPageSize - 1) {
            page.resize(kPageSize - 1);
        }
        f->page = std::move(page);
        f->filled = true;
        std::lock_guard<std::mutex> hold(s->lock);
        f->event = event;
    }
    if (static_cast<uint64_t>(offset) < f->page.size()) {
        const size_t from = static_cast<size_t>(offset);
        out.bytes = f->page.substr(from, std::min(size, f->page.size() - from));
    }
    return out;
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info *fi) {
    answer out;
    {
        serving mark(req);
        out = read_open(of(req), file_of(fi), size, offset);
    }
    if (out.error != 0) {
        fuse_reply_err(req, out.error);
    } else {
        fuse_reply_buf(req, out.bytes.data(), out.bytes.size());
    }
}

answer write_open(open_file *f, const char *buf, size_t size, off_t offset) {
    const attribute &a = f->n->attr;
    std::lock_guard<std::mutex> one_at_a_time(f->lock);
    answer out;
    if (size == 0) {
        return out;
    }
    ssize_t n;
    if (a.type == kind::binary) {
        if (a.size != 0) {
            if (static_cast<uint64_t>(offset) >= a.size) {
                out.error = EFBIG;
                return out;
            }
            size = std::min<size_t>(size, a.size - static_cast<size_t>(offset));
        }
        n = a.write(buf, size, offset);
    } else {
        // The store sees the text from its start whatever the offset: the
        // kernel passes it the write's bytes, at most a page.
        size = std::min(size, kPageSize);
        n = a.store(std::string_view(buf, size));
    }
    if (n < 0) {
        out.error = static_cast<int>(-n);
    } else {
        out.count = std::min(static_cast<size_t>(n), size);
    }
    return out;
}

void op_write(fuse_req_t req, fuse_ino_t, const char *buf, size_t size, off_t offset,
              fuse_file_info *fi) {
    answer out;
    {
        serving mark(req);
        out = write_open(file_of(fi), buf, size, offset);
    }
    if (out.error != 0) {
        fuse_reply_err(req, out.error);
    } else {
        fuse_reply_write(req, out.count);
    }
}

void op_poll(fuse_req_t req, fuse_ino_t, fuse_file_info *fi, fuse_pollhandle *ph) {
    state *s = of(req);
    open_file *f = file_of(fi);
    unsigned revents = POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        if (f->event != f->n->event) {
            revents |= POLLERR | POLLPRI;
        }
        if (ph != nullptr) {
            if (f->poll != nullptr) {
                fuse_pollhandle_destroy(f->poll);
            }
            f->poll = ph;
        }
    }
    fuse_reply_poll(req, revents);
}

// Asked only when the kernel leaves the modes to this filesystem.
void op_access(fuse_req_t req, fuse_ino_t ino, int mask) {
    state *s = of(req);
    node *n = s->find(ino);
    if (n == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_err(req,
                   !s->answer_as_user || s->permits(*n, static_cast<unsigned>(mask)) ? 0 : EACCES);
}

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
    node *n = of(req)->find(ino);
    if (n == nullptr || !n->folder) {
        fuse_reply_err(req, n == nullptr ? ENOENT : ENOTDIR);
        return;
    }
    fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info *) {
    state *s = of(req);
    node *dir = s->find(ino);
    if (dir == nullptr || !dir->folder) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, const node *>> entries;
    entries.emplace_back(".", dir);
    entries.emplace_back("..", &s->nodes[dir->parent]);
    for (const auto &[name, index] : dir->children) {
        entries.emplace_back(name, &s->nodes[index]);
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(offset); i < entries.size(); i++) {
        struct stat st;
        s->fill_stat(*entries[i].second, &st);
        size_t need = fuse_add_direntry(req, buf.data() + used, size - used,
                                        entries[i].first.c_str(), &st, static_cast<off_t>(i + 1));
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void op_getxattr(fuse_req_t req, fuse_ino_t ino, const char *name, size_t size) {
    node *n = of(req)->find(ino);
    if (n == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const std::string &label = n->attr.label;
    if (n->folder || label.empty() || strcmp(name, kLabelName) != 0) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    if (size == 0) {
        fuse_reply_xattr(req, label.size());
    } else if (size < label.size()) {
        fuse_reply_err(req, ERANGE);
    } else {
        fuse_reply_buf(req, label.data(), label.size());
    }
}

void op_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
    node *n = of(req)->find(ino);
    if (n == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const size_t need = n->folder || n->attr.label.empty() ? 0 : sizeof(kLabelName);
    if (size == 0) {
        fuse_reply_xattr(req, need);
    } else if (size < need) {
        fuse_reply_err(req, ERANGE);
    } else {
        fuse_reply_buf(req, kLabelName, need);
    }
}

void op_setxattr(fuse_req_t req, fuse_ino_t, const char *, const char *, size_t, int) {
    fuse_reply_err(req, EPERM);
}

void op_removexattr(fuse_req_t req, fuse_ino_t, const char *) {
    fuse_reply_err(req, EPERM);
}

// The folders of a driver cannot be written: creating fails as on sysfs
// (EACCES), and so do removing, renaming and linking (EPERM).
void op_create(fuse_req_t req, fuse_ino_t, const char *, mode_t, fuse_file_info *) {
    fuse_reply_err(req, EACCES);
}
void op_mknod(fuse_req_t req, fuse_ino_t, const char *, mode_t, dev_t) {
    fuse_reply_err(req, EACCES);
}
void op_mkdir(fuse_req_t req, fuse_ino_t, const char *, mode_t) {
    fuse_reply_err(req, EPERM);
}
void op_unlink(fuse_req_t req, fuse_ino_t, const char *) {
    fuse_reply_err(req, EPERM);
}
void op_rename(fuse_req_t req, fuse_ino_t, const char *, fuse_ino_t, const char *, unsigned) {
    fuse_reply_err(req, EPERM);
}
void op_symlink(fuse_req_t req, const char *, fuse_ino_t, const char *) {
    fuse_reply_err(req, EPERM);
}
void op_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char *) {
    fuse_reply_err(req, EPERM);
}

const fuse_lowlevel_ops kOps = [] {
    fuse_lowlevel_ops ops = {};
    ops.lookup = op_lookup;
    ops.getattr = op_getattr;
    ops.setattr = op_setattr;
    ops.open = op_open;
    ops.release = op_release;
    ops.read = op_read;
    ops.write = op_write;
    ops.poll = op_poll;
    ops.access = op_access;
    ops.opendir = op_opendir;
    ops.readdir = op_readdir;
    ops.getxattr = op_getxattr;
    ops.listxattr = op_listxattr;
    ops.setxattr = op_setxattr;
    ops.removexattr = op_removexattr;
    ops.create = op_create;
    ops.mknod = op_mknod;
    ops.mkdir = op_mkdir;
    ops.unlink = op_unlink;
    ops.rmdir = op_unlink;
    ops.rename = op_rename;
    ops.symlink = op_symlink;
    ops.link = op_link;
    return ops;
}();

// At most this many workers. One starts with the mount; another starts
// only when a show or store blocks (in wait()) and no other is free.
constexpr int kWorkers = 8;

void serve(state *s);

// A worker more, unless the filesystem stops or has all it may have.
void add_worker(state *s) {
    std::lock_guard<std::mutex> hold(s->spawning);
    if (s->stopping || s->workers.size() >= static_cast<size_t>(kWorkers)) {
        return;
    }
    s->free_workers++;
    s->workers.emplace_back(serve, s);
}

// Whether this worker holds `receiving`: it takes the next request, and
// keeps the lock while it serves, so that a caller of one request at a time
// wakes one thread per request and no other.
thread_local bool leading = false;

// Called by a callback about to block: the next request goes to another
// worker (started if none is free), so that a show that blocks holds only
// its own worker and an interrupt for it is still read.
void let_others_serve() {
    state *s = current_fs;
    if (s == nullptr || !leading) {
        return;
    }
    leading = false;
    if (s->free_workers == 0) {
        add_worker(s);
    }
    s->receiving.unlock();
}

void serve(state *s) {
    fuse_buf buf = {};
    const int fd = fuse_session_fd(s->session);
    s->receiving.lock();
    leading = true;
    while (!s->stopping) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
        int n = 0;
        while (!s->stopping && (n = poll(fds, 2, -1)) < 0 && errno == EINTR) {
        }
        if (n < 0 || s->stopping || (fds[1].revents & POLLIN) != 0) {
            break;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        n = fuse_session_receive_buf(s->session, &buf);
        if (n == -EAGAIN || n == -EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // unmounted from outside
        }
        s->free_workers--;
        fuse_session_process_buf(s->session, &buf);
        s->free_workers++;
        if (!leading) {
            // It blocked and let another lead: it waits its turn again.
            s->receiving.lock();
            leading = true;
        }
    }
    leading = false;
    s->receiving.unlock();
    free(buf.mem);
}

bool valid_part(std::string_view part) {
    return !part.empty() && part != "." && part != "..";
}

}  // namespace

filesystem::filesystem() : state_(std::make_unique<state>()) {
    node root;
    root.folder = true;
    state_->nodes.push_back(std::move(root));
    clock_gettime(CLOCK_REALTIME, &state_->made);
}

filesystem::~filesystem() {
    stop();
}

bool filesystem::add(attribute a, std::string *error) {
    state &s = *state_;
    if (s.session != nullptr) {
        *error = "the filesystem is mounted already";
        return false;
    }
    const std::string path = a.path;
    if (path.empty() || path.front() == '/' || path.back() == '/') {
        *error = "bad attribute path \"" + path + "\"";
        return false;
    }
    size_t dir = 0;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!valid_part(part)) {
            *error = "bad attribute path \"" + path + "\"";
            return false;
        }
        auto it = s.nodes[dir].children.find(part);
        if (slash == std::string::npos) {
            if (it != s.nodes[dir].children.end()) {
                *error = "attribute \"" + path + "\" twice";
                return false;
            }
            node n;
            n.name = part;
            n.parent = dir;
            n.folder = a.type == kind::folder;
            n.attr = std::move(a);
            s.nodes.push_back(std::move(n));
            s.nodes[dir].children.emplace(part, s.nodes.size() - 1);
            return true;
        }
        if (it == s.nodes[dir].children.end()) {
            node n;
            n.name = part;
            n.parent = dir;
            n.folder = true;
            s.nodes.push_back(std::move(n));
            it = s.nodes[dir].children.emplace(part, s.nodes.size() - 1).first;
        } else if (!s.nodes[it->second].folder) {
            *error = "\"" + path + "\" is below an attribute";
            return false;
        }
        dir = it->second;
        start = slash + 1;
    }
}

bool filesystem::mount(const std::string &mountpoint, const mount_options &options,
                       std::string *error) {
    state &s = *state_;
    if (s.session != nullptr) {
        *error = "the filesystem is mounted already";
        return false;
    }
    // The kernel checks modes and owners (root passes, as on sysfs); the
    // open check above the modes is ours.
    std::string opts = "noexec,nosuid,nodev,fsname=kivts-attrfs,subtype=attrfs";
    if (options.answer_as_user) {
        s.answer_as_user = true;
        s.answer_uid = options.answer_uid;
        s.answer_gid = options.answer_gid;
    } else {
        opts += ",default_permissions";
    }
    if (options.allow_other) {
        opts += ",allow_other";
    }
    if (options.auto_unmount) {
        opts += ",auto_unmount";
    }
    std::string arg0 = "attrfs", dash_o = "-o";
    char *argv[] = {arg0.data(), dash_o.data(), opts.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    std::string messages;
    {
        std::lock_guard<std::mutex> hold(log_lock);
        log_sink = &messages;
        fuse_set_log_func(log_to_sink);
    }
    fuse_session *se = fuse_session_new(&args, &kOps, sizeof(kOps), &s);
    fuse_opt_free_args(&args);  // the session keeps copies of what it needs
    // In a namespace that unmounts at its end, this process mounts, with the
    // system call libfuse makes for root, and hands the session the device
    // as /dev/fd/N: a session that mounted would unmount when it ends.
    std::string mount_at = mountpoint;
    if (se != nullptr && options.namespace_unmounts) {
        // Above the standard descriptors: a run started with one of them
        // closed would otherwise write its messages into the device.
        int dev = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (dev >= 0 && dev <= STDERR_FILENO) {
            const int above = fcntl(dev, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            close(dev);
            dev = above;
        }
        const std::string data = "fd=" + std::to_string(dev) +
                                 ",rootmode=40000,user_id=" + std::to_string(geteuid()) +
                                 ",group_id=" + std::to_string(getegid()) +
                                 (options.answer_as_user ? "" : ",default_permissions") +
                                 (options.allow_other ? ",allow_other" : "");
        if (dev < 0 || ::mount("kivts-attrfs", mountpoint.c_str(), "fuse.attrfs",
                               MS_NOSUID | MS_NODEV | MS_NOEXEC, data.c_str()) != 0) {
            messages = std::string("mount: ") + strerror(errno);
            if (dev >= 0) {
                close(dev);
            }
            mount_at.clear();
        } else {
            mount_at = "/dev/fd/" + std::to_string(dev);
        }
    }
    const bool mounted =
        se != nullptr && !mount_at.empty() && fuse_session_mount(se, mount_at.c_str()) == 0;
    {
        std::lock_guard<std::mutex> hold(log_lock);
        log_sink = nullptr;
    }
    if (!mounted) {
        if (se != nullptr) {
            fuse_session_destroy(se);
        }
        *error = "cannot mount a FUSE filesystem on " + mountpoint + ": " +
                 (messages.empty() ? std::string("fuse_session_mount failed") : messages);
        return false;
    }
    // The device is read without blocking, so that a worker waits in poll()
    // and stop() can wake it.
    const int fd = fuse_session_fd(se);
    if (pipe2(s.wake, O_CLOEXEC) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        *error = std::string("cannot serve the filesystem: ") + strerror(errno);
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return false;
    }
    s.session = se;
    s.stopping = false;
    // A show that blocks in wait() holds its worker; another serves. The
    // workers take no signal sent to the process, which reaches a thread of
    // the program that waits for it, never a worker.
    sigset_t sent, before;
    sigfillset(&sent);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        sigdelset(&sent, fault);
    }
    pthread_sigmask(SIG_BLOCK, &sent, &before);
    add_worker(&s);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void filesystem::notify(std::string_view path) {
    state &s = *state_;
    size_t at = 0;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        auto it = s.nodes[at].children.find(part);
        if (it == s.nodes[at].children.end()) {
            return;
        }
        at = it->second;
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    node &n = s.nodes[at];
    if (n.folder) {
        return;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    n.event++;
    for (open_file *f : n.opens) {
        if (f->poll != nullptr) {
            fuse_lowlevel_notify_poll(f->poll);
            fuse_pollhandle_destroy(f->poll);
            f->poll = nullptr;
        }
    }
}

void filesystem::stop() {
    state &s = *state_;
    if (s.session == nullptr) {
        return;
    }
    s.stopping = true;
    const char byte = 0;
    while (write(s.wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // No worker starts once `stopping` is seen under the lock.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(s.spawning);
        workers.swap(s.workers);
    }
    for (std::thread &t : workers) {
        t.join();
    }
    s.free_workers = 0;
    fuse_session_exit(s.session);
    fuse_session_unmount(s.session);  // none where the namespace unmounts
    // Closing the device ends the connection: a caller still holding a file
    // gets ENOTCONN, and its release never comes.
    fuse_session_destroy(s.session);
    s.session = nullptr;
    for (node &n : s.nodes) {
        for (open_file *f : n.opens) {
            if (f->poll != nullptr) {
                fuse_pollhandle_destroy(f->poll);
            }
            delete f;
        }
        n.opens.clear();
    }
    close(s.wake[0]);
    close(s.wake[1]);
    s.wake[0] = s.wake[1] = -1;
}

bool wait(std::chrono::milliseconds duration) {
    let_others_serve();
    const auto end = std::chrono::steady_clock::now() + duration;
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        if ((current_fs != nullptr && current_fs->stopping) ||
            (current_request != nullptr && fuse_req_interrupted(current_request))) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(10)));
    }
}

std::string unavailable() {
    // fusermount3 too opens the device as the user who runs it.
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        const int e = errno;
        return std::string("FUSE cannot be mounted here: /dev/fuse: ") + strerror(e) +
               (e == ENOENT ? " (load the kernel's fuse module, modprobe fuse; a container needs "
                              "--device /dev/fuse)"
                            : "");
    }
    if (geteuid() != 0) {
        // Another user mounts through fusermount3, which mounts as root.
        const char *dirs[] = {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin", "/sbin"};
        for (const char *dir : dirs) {
            const std::string path = std::string(dir) + "/fusermount3";
            struct stat st;
            if (access(path.c_str(), X_OK) == 0 && stat(path.c_str(), &st) == 0) {
                return (st.st_mode & S_ISUID) != 0 && st.st_uid == 0
                           ? ""
                           : "FUSE cannot be mounted here by this user: " + path +
                                 " is not setuid root (Debian's fuse3 installs it so)";
            }
        }
        return "FUSE cannot be mounted here: no fusermount3 (Debian package fuse3: apt-get install "
               "fuse3)";
    }
    return "";
}

}  // namespace attrfs
