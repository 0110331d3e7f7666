// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/driver.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "attrfs/attrfs.h"
#include "driver/limits.h"
#include "shared/handles.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/device/nodes.h"
#include "tools/sim/tree.h"

namespace tsctl {

namespace {

using kivts::node_id;

// Marks a state folder as one this tool made; it holds the panel's name.
constexpr char kStateMark[] = ".tsctl-sim-tree";

// How the driver takes a write to an attribute.
enum class parse : uint8_t {
    none,      // read-only: no store
    number,    // a decimal number from min to max, as kstrtoint takes it
    hex_list,  // one to max bytes as hexadecimal, separated by spaces
    bytes,     // a binary attribute: the bytes at their offset
};

struct rule {
    parse how;
    long min = 0;
    long max = 0;
    size_t size = 0;  // a binary attribute's size
};

// The driver's rule for each attribute. A switch over every file, so that
// a new one cannot be forgotten.
rule rule_of(node_id node) {
    switch (node) {
        case node_id::touchpanel_devices:
            return {parse::number, 0, 999};
        case node_id::dclick_proximity_switch:
        case node_id::dclick_lcd_state:
        case node_id::dclick_simulate_switch:
        case node_id::gloves_mode_switch:
        case node_id::ts_is_calling:
        case node_id::dclick_switch:
        case node_id::swipe_switch:
        case node_id::interrupt_enable:
            return {parse::number, 0, 1};
        case node_id::gesture_sign_switch:
            return {parse::number, 0, kivts::kSignClassMax};
        case node_id::gesture_letter_switch:
            return {parse::number, 0, kivts::kLetterClassMax};
        case node_id::gesture_switch:
            return {parse::number, 0, kivts::kGestureClassMax};
        case node_id::gesture_switch_export:
            return {parse::number, 0, kivts::kGestureExportMax >> kivts::kGestureExportShift};
        case node_id::sensor_rx_tx:
            return {parse::number, 0, 255};
        // the guest engine, panel 23
        case node_id::guest_attn:
        case node_id::guest_score:
        case node_id::guest_detection:
        case node_id::guest_max_sig_length:
        case node_id::guest_max_num_of_sigs:
        case node_id::guest_coordinates:
            return {parse::none};
        case node_id::guest_enable:
        case node_id::guest_enrol:
        case node_id::guest_gesture_enable:
            return {parse::number, 0, 1};
        case node_id::guest_mode:
        case node_id::guest_threshold:
            return {parse::number, kivts::kGuestNumberMin, kivts::kGuestNumberMax};
        case node_id::guest_index:
            return {parse::number, 0, 9};  // max_num_of_sigs - 1
        case node_id::guest_signature:
            return {parse::hex_list, 1, 29};  // max_sig_length
        case node_id::guest_gesture_point:
            return {parse::none, 0, 0, 48};
        // the template engine, panel 28
        case node_id::guest_engine_enable:
        case node_id::guest_detection_enable:
        case node_id::guest_registration_enable:
        case node_id::guest_registration_begin:
        case node_id::guest_template_valid:
        case node_id::guest_template_clear:
            return {parse::number, 0, 1};
        case node_id::guest_detection_index:
        case node_id::guest_detection_score:
        case node_id::guest_registration_status:
        case node_id::guest_template_size:
        case node_id::guest_template_max_index:
        case node_id::guest_template_detection:
        case node_id::guest_trace_size:
            return {parse::none};
        case node_id::guest_template_index:
            return {parse::number, 0, 9};  // template_max_index
        case node_id::guest_template_data:
            return {parse::bytes, 0, 0, 256};
        case node_id::guest_trace_data:
            return {parse::none, 0, 0, 64};
        // the GTP engine, panel 41
        case node_id::user_defined_gesture_enable:
            return {parse::none};
    }
    return {parse::none};
}

// The text a store is given, as the driver's parsers see it: a C string
// (the kernel ends it with a NUL; a NUL inside ends it early) with at most
// one line end.
std::string_view as_c_string(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

// kstrtol in base 10: an optional minus, digits, nothing else.
std::optional<long> parse_number(std::string_view text, long min, long max) {
    text = as_c_string(text);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// Bytes of one or two hexadecimal digits separated by single spaces.
std::optional<std::vector<uint8_t>> parse_hex_list(std::string_view text, size_t min, size_t max) {
    text = as_c_string(text);
    std::vector<uint8_t> bytes;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view token = text.substr(at, end - at);
        if (token.empty() || token.size() > 2) {
            return std::nullopt;
        }
        int value = 0;
        for (char c : token) {
            const int d = kivts_shared::hex_digit(c);
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + d;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        at = end + (end < text.size() ? 1 : 0);
        if (end < text.size() && at == text.size()) {
            return std::nullopt;  // a trailing space
        }
    }
    if (bytes.size() < min || bytes.size() > max) {
        return std::nullopt;
    }
    return bytes;
}

// The attributes of the panel: the identity, the switches, and the files of
// the backend the identity selects.
std::vector<node_id> panel_nodes(const std::string &panel) {
    const kivts::backend_desc *backend = sim_backend(panel);
    std::vector<node_id> out;
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        if (backend != nullptr ? backend->uses(row) : row.family == kivts::node_family::common) {
            out.push_back(row.id);
        }
    }
    return out;
}

// The first state of an attribute: what the driver shows after its probe.
std::string first_state(node_id node, const std::string &panel) {
    const rule r = rule_of(node);
    std::string text = sim_content(node, panel);
    if (r.size != 0) {
        text.resize(r.size, '\0');
    } else if (text.empty() || text == std::string("0\0", 2)) {
        text = "0\n";  // a switch's driver shows its value
    }
    return text;
}

// Removes `name` below `dir`, never following a link: a link is removed,
// not what it names.
bool remove_below(int dir, const char *name) {
    const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    }
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    for (const std::string &n : names) {
        ok = remove_below(dirfd(d), n.c_str()) && ok;
    }
    closedir(d);
    return unlinkat(dir, name, AT_REMOVEDIR) == 0 && ok;
}

// A regular file below `dir`, read whole up to `max` bytes; nullopt when it
// is missing, not a regular file (a link, a FIFO) or unreadable.
std::optional<std::string> read_below(int dir, const char *name, size_t max, int *failure) {
    std::string content, error;
    if (!kivts_shared::read_prefix_at(dir, name, max, true, &content, &error)) {
        *failure = errno == ENOENT ? ENOENT : EIO;
        return std::nullopt;
    }
    return content;
}

// Replaces the file `name` below `dir` with `content`: written under a new
// name, never through a link, and renamed into place.
bool write_below(int dir, const char *name, const std::string &content) {
    const std::string temp = std::string(".") + name + ".tsctl-new";
    unlinkat(dir, temp.c_str(), 0);
    const int fd =
        openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = close(fd) == 0 && ok;
    if (!ok || renameat(dir, temp.c_str(), dir, name) != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    return true;
}

int open_folder(int dir, const char *name, bool make) {
    if (make && mkdirat(dir, name, 0755) != 0 && errno != EEXIST) {
        return -1;
    }
    return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A driver fault a user asks for in --sim-dir's "faults" file, a line an
// attribute: "NAME store ERRNO", "NAME show ERRNO" (its reads, for a binary
// attribute), "NAME blocks" (its show waits until the caller gives up) or
// "NAME text" (a binary attribute served as a text one, of the page's size).
struct fault {
    int store_errno = 0;
    int show_errno = 0;
    bool blocks = false;
    bool text = false;
};

// A show that blocks holds its caller until the caller gives up, or this long.
constexpr std::chrono::milliseconds kBlockedShow(60000);

int errno_named(const std::string &name) {
    static const std::pair<const char *, int> kNames[] = {
        {"EINVAL", EINVAL},       {"EIO", EIO},       {"EBUSY", EBUSY},
        {"ENODEV", ENODEV},       {"EAGAIN", EAGAIN}, {"EACCES", EACCES},
        {"ETIMEDOUT", ETIMEDOUT}, {"ENXIO", ENXIO},   {"EPERM", EPERM},
        {"EREMOTEIO", EREMOTEIO},
    };
    for (const auto &[n, e] : kNames) {
        if (name == n) {
            return e;
        }
    }
    return 0;
}

bool parse_faults(const std::string &text, const std::vector<node_id> &nodes,
                  std::map<node_id, fault> *out, std::string *error) {
    kivts_shared::numbered_lines lines(text);
    for (std::string line; lines.next(&line);) {
        std::vector<std::string> words;
        for (size_t i = 0; i < line.size();) {
            const size_t j = line.find(' ', i);
            const size_t stop = j == std::string::npos ? line.size() : j;
            if (stop > i) {
                words.push_back(line.substr(i, stop - i));
            }
            i = stop + 1;
        }
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const auto bad = [&](const std::string &why) {
            *error = "faults line " + std::to_string(lines.number()) + ": " + why;
            return false;
        };
        node_id node{};
        bool known = false;
        for (node_id n : nodes) {
            if (words[0] == kivts::driver_node(n).name()) {
                node = n;
                known = true;
            }
        }
        if (!known) {
            return bad("no attribute " + kivts_shared::printable(words[0]) + " on this panel");
        }
        fault &f = (*out)[node];
        const std::string what = words.size() > 1 ? words[1] : "";
        const int e = words.size() == 3 ? errno_named(words[2]) : 0;
        if ((what == "store" || what == "show") && words.size() == 3 && e != 0) {
            (what == "store" ? f.store_errno : f.show_errno) = e;
        } else if (what == "blocks" && words.size() == 2) {
            f.blocks = true;
        } else if (what == "text" && words.size() == 2 && rule_of(node).size != 0) {
            f.text = true;
        } else {
            return bad(
                "not NAME store ERRNO, NAME show ERRNO, NAME blocks or NAME text (of a "
                "binary attribute)");
        }
    }
    return true;
}

class model final : public sim_driver {
  public:
    explicit model(std::string panel) : panel_(std::move(panel)) {}
    ~model() override {
        stop();
        for (int fd : {top_, guest_, held_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // Without a folder: the state is kept in memory.
    void start_in_memory() {
        for (node_id node : panel_nodes(panel_)) {
            memory_[node] = first_state(node, panel_);
            served_.push_back(node);
        }
    }

    bool start_in_folder(const std::string &dir, std::string *error, bool *usage) {
        *usage = true;
        // The folder's name is the caller's, maybe from a listing of a
        // folder others write: escaped in every message.
        const std::string shown = kivts_shared::printable(dir);
        int root = -1;
        struct stat st;
        // A name made by someone else between the look and the mkdir is
        // judged below as any folder found there.
        if (lstat(dir.c_str(), &st) != 0) {
            if (errno != ENOENT || (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
                *usage = false;
                *error = "cannot make " + shown + ": " + strerror(errno);
                return false;
            }
        }
        root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (root < 0 || fstat(root, &st) != 0) {
            *error = "--sim-dir " + shown + " is not a folder (a link is not followed)";
            if (root >= 0) {
                close(root);
            }
            return false;
        }
        // Another user's folder could change under this run.
        if (st.st_uid != geteuid()) {
            close(root);
            *error = "--sim-dir " + shown + " belongs to uid " + std::to_string(st.st_uid) +
                     ", not to this user; give a new folder or one of your own";
            return false;
        }
        // Two runs on one folder would remake and change its state under
        // each other: the second is refused while the first serves it.
        if (flock(root, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(root);
            *usage = false;
            *error = "--sim-dir " + shown +
                     (err == EWOULDBLOCK ? std::string(" is in use by another run")
                                         : std::string(": cannot lock it: ") + strerror(err));
            return false;
        }
        int failure = 0;
        const std::optional<std::string> mark = read_below(root, kStateMark, 16, &failure);
        bool empty = true;
        if (DIR *d = fdopendir(dup(root)); d != nullptr) {
            while (struct dirent *e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                    empty = false;
                }
            }
            closedir(d);
        }
        if (!empty && !mark) {
            close(root);
            *error = "--sim-dir " + shown +
                     " holds files tsctl did not make, or a tree whose making was cut short; "
                     "give a new or empty folder";
            return false;
        }
        const bool same = mark && *mark == panel_ + "\n";
        if (const std::optional<std::string> faults =
                read_below(root, "faults", 64 << 10, &failure);
            faults && !parse_faults(*faults, panel_nodes(panel_), &faults_, error)) {
            close(root);
            *error = "--sim-dir " + shown + "/" + *error;
            return false;
        }
        *usage = false;
        // The mark goes first and comes back last: a tree whose making was
        // cut short (a kill, a full disk) has none, and is never taken for a
        // whole one by a later run.
        if (!same && (!remove_below(root, kStateMark) || !remove_below(root, "sys"))) {
            close(root);
            *error = "cannot make the driver's state in " + shown + ": " + strerror(errno);
            return false;
        }
        const int sys = open_folder(root, "sys", !same);
        top_ = sys >= 0 ? open_folder(sys, "touchscreen", !same) : -1;
        if (sys >= 0) {
            close(sys);
        }
        guest_ = top_ >= 0 ? open_folder(top_, "guest", !same) : -1;
        if (top_ < 0 || (guest_ < 0 && !same)) {
            *error = "cannot use the driver's state in " + shown + ": " + strerror(errno);
            close(root);
            return false;
        }
        for (node_id node : panel_nodes(panel_)) {
            if (!same) {
                if (!save(node, first_state(node, panel_))) {
                    *error = std::string("cannot write the driver's state ") +
                             kivts::driver_node(node).name() + " in " + shown + ": " +
                             strerror(errno);
                    close(root);
                    return false;
                }
                served_.push_back(node);
                continue;
            }
            // A state file the user removed is an attribute the driver lacks.
            struct stat leaf;
            const auto [folder, name] = where(node);
            if (folder >= 0 && fstatat(folder, name, &leaf, AT_SYMLINK_NOFOLLOW) == 0) {
                served_.push_back(node);
            }
        }
        const bool marked = same || write_below(root, kStateMark, panel_ + "\n");
        const int saved = errno;
        held_ = root;
        if (!marked) {
            *error = "cannot make the driver's state in " + shown + ": " + strerror(saved);
        }
        return marked;
    }

    bool mount(const std::string &mountpoint, bool own_namespace, std::string *error) override {
        for (node_id node : served_) {
            auto it = faults_.find(node);
            attrfs::attribute a = attribute_of(node, it != faults_.end() && it->second.text);
            if (it != faults_.end()) {
                with_fault(&a, it->second);
            }
            if (!fs_.add(std::move(a), error)) {
                return false;
            }
        }
        attrfs::mount_options options;
        options.allow_other = geteuid() == 0;
        options.auto_unmount = geteuid() != 0;
        options.namespace_unmounts = own_namespace;
        return fs_.mount(mountpoint, options, error);
    }

    void controller_sets(node_id node, const std::string &state) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!save(node, state)) {
                say("the simulated controller cannot set %s: %s", kivts::driver_node(node).name(),
                    strerror(errno));
            }
        }
        fs_.notify(kivts::driver_node(node).name());
    }

    void stop() override { fs_.stop(); }

  private:
    std::pair<int, const char *> where(node_id node) const {
        const char *name = kivts::driver_node(node).name();
        if (strncmp(name, "guest/", 6) == 0) {
            return {guest_, name + 6};
        }
        return {top_, name};
    }

    // The attribute's state; -errno when it cannot be read.
    int load(node_id node, size_t max, std::string *out) {
        if (top_ < 0) {
            *out = memory_[node].substr(0, max);
            return 0;
        }
        const auto [folder, name] = where(node);
        int failure = EIO;
        std::optional<std::string> text =
            folder >= 0 ? read_below(folder, name, max, &failure) : std::nullopt;
        if (!text) {
            // The state's file was removed, or replaced by what is no file.
            return failure == ENOENT ? -ENODEV : -EIO;
        }
        *out = std::move(*text);
        return 0;
    }

    bool save(node_id node, const std::string &text) {
        if (top_ < 0) {
            memory_[node] = text;
            return true;
        }
        const auto [folder, name] = where(node);
        return folder >= 0 && write_below(folder, name, text);
    }

    // The fault's answers in place of the driver's.
    static void with_fault(attrfs::attribute *a, const fault &f) {
        if (f.show_errno != 0 || f.blocks) {
            const int e = f.show_errno != 0 ? f.show_errno : EINTR;
            const bool blocks = f.blocks;
            if (a->show) {
                a->show = [e, blocks](std::string *) {
                    return blocks && attrfs::wait(kBlockedShow) ? -EIO : -e;
                };
            }
            if (a->read) {
                a->read = [e, blocks](char *, size_t, off_t) -> ssize_t {
                    return blocks && attrfs::wait(kBlockedShow) ? -EIO : -e;
                };
            }
        }
        if (f.store_errno != 0) {
            const int e = f.store_errno;
            if (a->store) {
                a->store = [e](std::string_view) -> ssize_t { return -e; };
            }
            if (a->write) {
                a->write = [e](const char *, size_t, off_t) -> ssize_t { return -e; };
            }
        }
    }

    attrfs::attribute attribute_of(node_id node, bool as_text = false) {
        rule r = rule_of(node);
        attrfs::attribute a;
        a.path = kivts::driver_node(node).name();
        a.mode = r.how == parse::none ? 0444 : 0644;
        // A phone's files are root's, and so are they for root; another user
        // who runs the simulation owns them, or the kernel would refuse the
        // module's opens for writing (the identity probe's among them).
        a.uid = geteuid();
        a.gid = getegid();
        if (as_text) {
            // A binary attribute's bytes shown as a text attribute's page.
            const size_t size = r.size;
            a.show = [this, node, size](std::string *page) {
                std::lock_guard<std::mutex> hold(lock_);
                return load(node, size, page);
            };
            return a;
        }
        if (r.size != 0) {
            a.type = attrfs::kind::binary;
            a.size = r.size;
            a.read = [this, node, r](char *buf, size_t count, off_t offset) -> ssize_t {
                std::lock_guard<std::mutex> hold(lock_);
                std::string state;
                if (int e = load(node, r.size, &state); e < 0) {
                    return e;
                }
                state.resize(r.size, '\0');
                memcpy(buf, state.data() + offset, count);
                return static_cast<ssize_t>(count);
            };
            if (r.how == parse::bytes) {
                a.write = [this, node, r](const char *buf, size_t count, off_t offset) -> ssize_t {
                    std::lock_guard<std::mutex> hold(lock_);
                    std::string state;
                    if (int e = load(node, r.size, &state); e < 0) {
                        return e;
                    }
                    state.resize(r.size, '\0');
                    memcpy(state.data() + offset, buf, count);
                    return save(node, state) ? static_cast<ssize_t>(count) : -EIO;
                };
            }
            return a;
        }
        a.show = [this, node](std::string *page) {
            std::lock_guard<std::mutex> hold(lock_);
            return load(node, attrfs::kPageSize - 1, page);
        };
        if (r.how == parse::none) {
            return a;
        }
        a.store = [this, node, r](std::string_view text) -> ssize_t {
            std::string state;
            if (r.how == parse::number) {
                const std::optional<long> value = parse_number(text, r.min, r.max);
                if (!value) {
                    return -EINVAL;
                }
                state = std::to_string(*value) + "\n";
            } else {
                const std::optional<std::vector<uint8_t>> bytes =
                    parse_hex_list(text, static_cast<size_t>(r.min), static_cast<size_t>(r.max));
                if (!bytes) {
                    return -EINVAL;
                }
                static const char kHex[] = "0123456789abcdef";
                for (size_t i = 0; i < bytes->size(); i++) {
                    state += kHex[(*bytes)[i] >> 4];
                    state += kHex[(*bytes)[i] & 0xf];
                    state += i + 1 < bytes->size() ? ' ' : '\n';
                }
            }
            std::lock_guard<std::mutex> hold(lock_);
            return save(node, state) ? static_cast<ssize_t>(text.size()) : -EIO;
        };
        return a;
    }

    std::string panel_;
    std::mutex lock_;
    std::map<node_id, std::string> memory_;
    int top_ = -1;    // state_dir/sys/touchscreen, or -1: in memory
    int guest_ = -1;  // its guest folder
    int held_ = -1;   // state_dir, locked while this run serves it
    std::vector<node_id> served_;
    std::map<node_id, fault> faults_;
    attrfs::filesystem fs_;
};

// A capture served as the phone answered it.
class capture_model final : public sim_driver {
  public:
    capture_model(std::vector<served_file> files, const capturing_user &user)
        : files_(std::move(files)), user_(user) {}
    ~capture_model() override { stop(); }

    bool mount(const std::string &mountpoint, bool own_namespace, std::string *error) override {
        for (size_t i = 0; i < files_.size(); i++) {
            if (!fs_.add(attribute_of(i), error)) {
                return false;
            }
        }
        attrfs::mount_options options;
        options.allow_other = geteuid() == 0;
        options.auto_unmount = geteuid() != 0;
        options.namespace_unmounts = own_namespace;
        // The modes and owners answer as they answered who took the capture.
        options.answer_as_user = user_.known;
        options.answer_uid = user_.uid;
        options.answer_gid = user_.gid;
        return fs_.mount(mountpoint, options, error);
    }

    void controller_sets(node_id node, const std::string &state) override {
        for (served_file &f : files_) {
            if (f.node == node) {
                std::lock_guard<std::mutex> hold(lock_);
                f.reply = state;
            }
        }
        fs_.notify(kivts::driver_node(node).name());
    }

    void stop() override { fs_.stop(); }

  private:
    attrfs::attribute attribute_of(size_t i) {
        const served_file &f = files_[i];
        attrfs::attribute a;
        a.path = kivts::driver_node(f.node).name();
        a.mode = f.mode & 0777;
        a.uid = f.uid;
        a.gid = f.gid;
        a.label = f.label;
        if (f.open_error != 0) {
            a.open = [e = f.open_error](int) { return -e; };
        }
        switch (f.type) {
            case served_file::kind::fifo:
                a.type = attrfs::kind::fifo;
                a.open = nullptr;  // the kernel opens a FIFO itself
                return a;
            case served_file::kind::folder:
                a.type = attrfs::kind::folder;
                a.open = nullptr;
                return a;
            case served_file::kind::binary:
                a.type = attrfs::kind::binary;
                a.size = f.reply.size();
                a.read = [this, i](char *buf, size_t count, off_t offset) -> ssize_t {
                    std::lock_guard<std::mutex> hold(lock_);
                    const served_file &g = files_[i];
                    if (g.read_error != 0) {
                        return -g.read_error;
                    }
                    const size_t from = std::min(g.reply.size(), static_cast<size_t>(offset));
                    count = std::min(count, g.reply.size() - from);
                    memcpy(buf, g.reply.data() + from, count);
                    return static_cast<ssize_t>(count);
                };
                a.write = [this, i](const char *buf, size_t count, off_t offset) -> ssize_t {
                    std::lock_guard<std::mutex> hold(lock_);
                    std::string &reply = files_[i].reply;
                    const size_t from = std::min(reply.size(), static_cast<size_t>(offset));
                    count = std::min(count, reply.size() - from);
                    memcpy(reply.data() + from, buf, count);
                    return static_cast<ssize_t>(count);
                };
                return a;
            case served_file::kind::text:
                break;
        }
        a.show = [this, i](std::string *page) {
            std::lock_guard<std::mutex> hold(lock_);
            const served_file &g = files_[i];
            if (g.read_error != 0) {
                return -g.read_error;
            }
            *page = g.reply;
            return 0;
        };
        a.store = [this, i](std::string_view text) -> ssize_t {
            std::lock_guard<std::mutex> hold(lock_);
            files_[i].reply = text;
            return static_cast<ssize_t>(text.size());
        };
        return a;
    }

    std::vector<served_file> files_;
    capturing_user user_;
    std::mutex lock_;
    attrfs::filesystem fs_;
};

}  // namespace

std::unique_ptr<sim_driver> sim_driver::make(const std::string &panel, const std::string &state_dir,
                                             std::string *error, bool *usage) {
    auto m = std::make_unique<model>(panel);
    *usage = false;
    if (state_dir.empty()) {
        m->start_in_memory();
    } else if (!m->start_in_folder(state_dir, error, usage)) {
        return nullptr;
    }
    return m;
}

std::unique_ptr<sim_driver> sim_driver::replay(std::vector<served_file> files,
                                               const capturing_user &user) {
    return std::make_unique<capture_model>(std::move(files), user);
}

std::string sim_driver_unavailable() {
    return attrfs::unavailable();
}

}  // namespace tsctl
