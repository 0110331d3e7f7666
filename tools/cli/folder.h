// SPDX-License-Identifier: Apache-2.0
// Folders the tool reads or makes on a root's behalf while anyone may have
// put a link, a FIFO or a huge file in them: every name is opened relative
// to a folder's handle, never through a link, and every read is bounded.
#ifndef KIVTS_TOOLS_CLI_FOLDER_H
#define KIVTS_TOOLS_CLI_FOLDER_H

#include <stddef.h>
#include <sys/stat.h>

#include <string>

namespace tsctl {

// A folder's descriptor, closed with it.
class folder_handle {
  public:
    folder_handle() = default;
    explicit folder_handle(int fd) : fd_(fd) {}
    folder_handle(folder_handle &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    folder_handle &operator=(folder_handle &&o) noexcept;
    folder_handle(const folder_handle &) = delete;
    folder_handle &operator=(const folder_handle &) = delete;
    ~folder_handle();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Opens the folder `path` (its last part not a link) or the folder `name`
// in `parent` (one name, no slash, not a link). Not open, with errno, when
// it is missing, a link or no folder.
folder_handle open_folder(const std::string &path);
folder_handle open_folder_at(const folder_handle &parent, const std::string &name);

// Makes the folder `path`, which must not exist (its parent must), in mode
// 0755, and opens it. Not open, with errno (EEXIST for anything there,
// links included), when that fails.
folder_handle make_folder(const std::string &path);
folder_handle make_folder_at(const folder_handle &parent, const std::string &name);

// What a name in a folder is, without following a link: false with errno
// when it is not there.
bool look_at(const folder_handle &folder, const std::string &name, struct stat *st);

enum class read_outcome { read, missing, not_a_file, too_large, failed };

// The whole content of the regular file `name` in `folder`, at most `max`
// bytes: opened O_NOFOLLOW|O_NONBLOCK (a FIFO never blocks the read) and
// checked to be a regular file. `st` (may be null) gets its status.
read_outcome read_at(const folder_handle &folder, const std::string &name, size_t max,
                     std::string *content, struct stat *st = nullptr);

// Writes `content` to the new file `name` in `folder`, mode 0644 (never
// executable, never set-id): O_CREAT|O_EXCL|O_NOFOLLOW, so nothing there
// already, a link least of all, is written through. False with errno; a
// file cut short by a failed write is removed.
bool create_at(const folder_handle &folder, const std::string &name, const std::string &content);

// A name from a folder anyone may have written, as one path part: no
// slash, not "." or "..", not empty.
bool is_plain_name(const std::string &name);

}  // namespace tsctl

#endif
