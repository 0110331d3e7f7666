// SPDX-License-Identifier: Apache-2.0
// A driver's attribute folder served in user space (FUSE) with the rules of
// the kernel's sysfs, so that a simulated or replayed driver answers as a
// phone's does:
//   - a text attribute has the page's size (4096) whatever its reply; its
//     show is formatted once per open, on the first read or a read at offset
//     0, and later reads take their bytes from that page; a store is given
//     the whole written text (at most a page) whatever the offset;
//   - a binary attribute has the size its driver gave it; reads and writes
//     reach the driver at their offsets, cut at that size;
//   - an open asking to write fails with EACCES, for every caller root
//     included, when the attribute has no write bit or no store, and one
//     asking to read when it has no read bit or no show (the kernel's extra
//     open check); the mode bits themselves are checked by the kernel;
//   - a show or a store fails with the errno its driver returns, and may
//     block (wait());
//   - poll reports POLLPRI|POLLERR once the attribute was notified after
//     the caller's last read (or open), and wakes pollers when notified;
//   - modes, owners and the `security.selinux` label are the attribute's;
//     nothing can be created, removed, renamed or have its mode changed;
//   - the mount is nosuid, nodev and noexec.
// The filesystem serves on threads of its own: the driver's callbacks run
// there, several at once, and keep their own state consistent.
#ifndef KIVTS_ATTRFS_ATTRFS_H
#define KIVTS_ATTRFS_ATTRFS_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace attrfs {

// The size of every text attribute, and the most a show or store handles.
constexpr size_t kPageSize = 4096;

// Fills `page` with the attribute's text; returns 0, or a negated errno
// that the read then fails with. A page longer than kPageSize - 1 bytes is
// cut there, as the kernel cuts it.
using show_fn = std::function<int(std::string *page)>;
// Takes the written text (at most kPageSize bytes); returns how many bytes
// it took (the write's result), or a negated errno.
using store_fn = std::function<ssize_t(std::string_view text)>;
// A binary attribute's transfers, at an offset below its size.
using bin_read_fn = std::function<ssize_t(char *buf, size_t count, off_t offset)>;
using bin_write_fn = std::function<ssize_t(const char *buf, size_t count, off_t offset)>;
// Asked first on every open with the open's flags: 0, or a negated errno
// the open fails with (a capture's refused open).
using open_fn = std::function<int(int flags)>;

enum class kind {
    text,    // show and store
    binary,  // read and write at offsets, `size` bytes
    fifo,    // a named pipe: the kernel opens and reads it, nothing is served
    folder,  // an empty folder where a driver has an attribute
};

struct attribute {
    std::string path;  // below the mount, "guest/signature"; folders made as needed
    kind type = kind::text;
    mode_t mode = 0644;  // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    std::string label;  // security.selinux; empty: none
    size_t size = 0;    // a binary attribute's size
    show_fn show;
    store_fn store;
    bin_read_fn read;
    bin_write_fn write;
    open_fn open;
};

struct mount_options {
    // Mounted by fusermount3, which unmounts when this process ends however
    // it ends (the way for a caller that is not root).
    bool auto_unmount = false;
    // Other users may use the mount (root's mounts only).
    bool allow_other = false;
    // Modes and owners answer every caller as they answered this user (a
    // capture's), instead of the caller itself: opens and access() are
    // checked here, not by the kernel. Root passes, as the kernel lets it.
    bool answer_as_user = false;
    uid_t answer_uid = 0;
    gid_t answer_gid = 0;
    // The mount is in a mount namespace that ends with this process: stop()
    // ends the connection and leaves the mount to the namespace's end, which
    // takes all its mounts down at once (each unmount waits for the kernel's
    // readers of the mount tree).
    bool namespace_unmounts = false;
};

class filesystem {
  public:
    filesystem();
    ~filesystem();  // stops
    filesystem(const filesystem &) = delete;
    filesystem &operator=(const filesystem &) = delete;

    // Adds an attribute, before mount(). False, with `error` set, for an
    // empty or absolute path, one with "." or ".." parts, or one taken.
    bool add(attribute a, std::string *error);
    // Mounts on `mountpoint`, an existing folder, and serves until stop().
    bool mount(const std::string &mountpoint, const mount_options &options, std::string *error);
    // What sysfs_notify does: a poll of the attribute reports the change and
    // pollers wake. Unknown paths are ignored.
    void notify(std::string_view path);
    // Waits for the serving threads (a show blocked in wait() returns at
    // once) and ends the connection: opens in progress end with ENOTCONN.
    // Unmounts lazily too, unless the namespace unmounts.
    void stop();

    struct state;

  private:
    std::unique_ptr<state> state_;
};

// For a show or store that blocks: waits `duration`, or less when the
// caller of the read or write was interrupted (a signal, its death) or the
// filesystem stops. True when the whole duration passed. Another thread
// serves the other callers meanwhile; a callback that blocks otherwise
// holds them all.
bool wait(std::chrono::milliseconds duration);

// Empty when a FUSE filesystem can be mounted here; otherwise why not and
// what to install.
std::string unavailable();

}  // namespace attrfs

#endif
