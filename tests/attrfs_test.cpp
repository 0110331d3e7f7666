// SPDX-License-Identifier: Apache-2.0
// The attribute filesystem mounted for real and used with the kernel's own
// calls: what a driver's folder answers is what sysfs would answer.
#include "attrfs/attrfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How long a test waits for something that happens at once on a quiet
// machine; never what an assertion measures.
constexpr auto kPatience = 30s;

// A driver value behind a text attribute: the show prints it, the store
// replaces it with the written text, and both count their calls.
struct value {
    std::mutex lock;
    std::string text;
    int shows = 0;
    std::vector<std::string> stores;
    int fail = 0;  // a negated errno both return while set
};

// What the server's threads wrote, read under the value's lock: the kernel
// orders their writes before the reply, but not in a way a race detector sees.
template <typename Fn>
auto locked(value &v, Fn fn) {
    std::lock_guard<std::mutex> hold(v.lock);
    return fn();
}

attrfs::attribute text_attribute(const std::string &path, value *v, mode_t mode = 0644) {
    attrfs::attribute a;
    a.path = path;
    a.mode = mode;
    a.show = [v](std::string *page) {
        std::lock_guard<std::mutex> hold(v->lock);
        v->shows++;
        if (v->fail != 0) {
            return v->fail;
        }
        *page = v->text;
        return 0;
    };
    a.store = [v](std::string_view text) -> ssize_t {
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->fail != 0) {
            return v->fail;
        }
        v->stores.emplace_back(text);
        v->text = text;
        return static_cast<ssize_t>(text.size());
    };
    return a;
}

class Mounted : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = attrfs::unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        char templ[] = "/tmp/attrfs-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr) << strerror(errno);
        dir_ = templ;
    }
    void TearDown() override {
        // A caller held in a request the filesystem took waits for its
        // answer even when killed: stop() gives it.
        for (pid_t c : callers_) {
            kill(c, SIGKILL);
        }
        fs_.stop();
        for (pid_t c : callers_) {
            waitpid(c, nullptr, 0);
        }
        if (!dir_.empty()) {
            rmdir(dir_.c_str());
        }
    }

    void add(attrfs::attribute a) {
        std::string error;
        ASSERT_TRUE(fs_.add(std::move(a), &error)) << error;
    }
    void mount(attrfs::mount_options options = {}) {
        std::string error;
        options.allow_other = geteuid() == 0;
        options.auto_unmount = geteuid() != 0;
        ASSERT_TRUE(fs_.mount(dir_, options, &error)) << error;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The whole reply of one open, or "errno N".
    std::string read_all(const std::string &name) {
        int fd = open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return "open errno " + std::to_string(errno);
        }
        std::string out;
        char buf[1000];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        const int e = errno;
        close(fd);
        return n < 0 ? "errno " + std::to_string(e) : out;
    }
    // Where the reader and this process's threads wait, for a failure to
    // say which side held the request.
    static std::string where_stuck(pid_t reader) {
        auto slurp = [](const std::string &file) {
            std::string text;
            int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                char buf[4096];
                ssize_t n;
                while ((n = read(fd, buf, sizeof(buf))) > 0) {
                    text.append(buf, static_cast<size_t>(n));
                }
                close(fd);
            }
            return text;
        };
        std::string out = "reader " + std::to_string(reader) + ":\n" +
                          slurp("/proc/" + std::to_string(reader) + "/stack");
        const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task/";
        if (DIR *d = opendir(tasks.c_str())) {
            while (const dirent *e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    const std::string stat = slurp(tasks + e->d_name + "/stat");
                    out += stat.substr(0, stat.find(')') + 4) + "\n" +
                           slurp(tasks + e->d_name + "/stack");
                }
            }
            closedir(d);
        }
        return out;
    }

    // A caller in a process of its own, made before mount(): a process of
    // threads forked under emulation may hang in its child before that
    // child runs a line of its own (seen under qemu-user), so callers are
    // made while this process has one thread, and let go once mounted. It
    // holds none of this process's descriptors but its two pipes: a copy
    // of the driver's device would keep the connection alive after this
    // process ends, and a caller held in a request would then wait for an
    // answer that never comes. Reaped when the filesystem stops.
    struct caller {
        pid_t pid = -1;
        int go = -1;      // one byte lets it run
        int answer = -1;  // what `body` returned
    };
    caller make_caller(const std::function<std::string()> &body) {
        int go[2], out[2];
        caller c;
        if (pipe2(go, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe: " << strerror(errno);
            return c;
        }
        c.pid = fork();
        if (c.pid == 0) {
            const int low = std::min(go[0], out[1]), high = std::max(go[0], out[1]);
            close_range(STDERR_FILENO + 1, static_cast<unsigned>(low) - 1, 0);
            close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
            close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
            char byte;
            if (read(go[0], &byte, 1) != 1) {
                _exit(2);
            }
            const std::string reply = body();
            _exit(write(out[1], reply.data(), reply.size()) == static_cast<ssize_t>(reply.size())
                      ? 0
                      : 1);
        }
        close(go[0]);
        close(out[1]);
        EXPECT_GT(c.pid, 0) << strerror(errno);
        c.go = go[1];
        c.answer = out[0];
        if (c.pid > 0) {
            callers_.push_back(c.pid);
        }
        return c;
    }
    // A caller that opens `name` and answers with its first read.
    caller make_reader(const std::string &name) {
        const std::string file = path(name);
        return make_caller([file] {
            char buf[1000];
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof(buf));
            return n < 0 ? std::string("errno ") + std::to_string(errno)
                         : std::string(buf, static_cast<size_t>(n));
        });
    }
    static void let_go(caller &c) {
        EXPECT_EQ(write(c.go, "", 1), 1);
        close(c.go);
        c.go = -1;
    }
    // What the caller answered, or "no answer" and where it and this
    // process's threads wait: a caller held in a show must not hold another.
    std::string answer_of(caller &c) {
        std::string reply = "no answer";
        pollfd p = {c.answer, POLLIN, 0};
        const int patience = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        if (poll(&p, 1, patience) == 1) {
            char buf[1000];
            const ssize_t n = read(c.answer, buf, sizeof(buf));
            reply = n >= 0 ? std::string(buf, static_cast<size_t>(n)) : "no answer";
        }
        close(c.answer);
        c.answer = -1;
        if (reply == "no answer") {
            reply += "\n" + where_stuck(c.pid);
        }
        return reply;
    }
    // The errno of one write of `text` on a fresh open, 0 when it wrote it all.
    int write_text(const std::string &name, const std::string &text) {
        int fd = open(path(name).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        ssize_t n = write(fd, text.data(), text.size());
        const int e = n < 0 ? errno : n == static_cast<ssize_t>(text.size()) ? 0 : -1;
        close(fd);
        return e;
    }

    attrfs::filesystem fs_;
    std::string dir_;
    std::vector<pid_t> callers_;
};

TEST_F(Mounted, TextAttributeHasThePageSizeAndBinaryItsOwn) {
    value v;
    v.text = "23\n";
    add(text_attribute("touchpanel_devices", &v));
    attrfs::attribute bin;
    bin.path = "guest/template_data";
    bin.type = attrfs::kind::binary;
    bin.size = 256;
    bin.read = [](char *, size_t count, off_t) { return static_cast<ssize_t>(count); };
    add(std::move(bin));
    mount();

    struct stat st;
    ASSERT_EQ(stat(path("touchpanel_devices").c_str(), &st), 0) << strerror(errno);
    EXPECT_EQ(st.st_size, 4096);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    int fd = open(path("touchpanel_devices").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 4096);
    close(fd);
    ASSERT_EQ(stat(path("guest/template_data").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 256);
    ASSERT_EQ(stat(path("guest").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(read_all("touchpanel_devices"), "23\n");
    EXPECT_EQ(stat(path("guest/missing").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Mounted, ShowIsFormattedOncePerOpenAndAgainAtOffsetZero) {
    value v;
    v.text = "0123456789\n";
    add(text_attribute("guest/score", &v));
    mount();
    int fd = open(path("guest/score").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << strerror(errno);
    char buf[16] = {};
    ASSERT_EQ(read(fd, buf, 4), 4);
    {
        std::lock_guard<std::mutex> hold(v.lock);
        v.text = "changed\n";  // the open reads on from the page it has
    }
    ASSERT_EQ(read(fd, buf + 4, 12), 7);
    EXPECT_STREQ(buf, "0123456789\n");
    EXPECT_EQ(locked(v, [&] { return v.shows; }), 1);
    // A seek to the start formats the page afresh.
    char again[16] = {};
    ASSERT_EQ(pread(fd, again, sizeof(again), 0), 8);
    EXPECT_STREQ(again, "changed\n");
    EXPECT_EQ(locked(v, [&] { return v.shows; }), 2);
    close(fd);
}

TEST_F(Mounted, StoreIsGivenTheWholeTextAndTheNextShowTheDriversValue) {
    value v;
    v.text = "05 05 05 05 05 05 05 05 05 06\n";
    add(text_attribute("guest/signature", &v));
    mount();
    EXPECT_EQ(write_text("guest/signature", "01 ab 10"), 0);
    EXPECT_EQ(read_all("guest/signature"), "01 ab 10");

    // Whatever the offset, the store sees the text from its start.
    int fd = open(path("guest/signature").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, "7\n", 2, 100), 2);
    // A write longer than a page gives the store one page.
    std::string big(5000, 'x');
    EXPECT_EQ(write(fd, big.data(), big.size()), 4096);
    close(fd);
    const std::vector<std::string> stores = locked(v, [&] { return v.stores; });
    ASSERT_EQ(stores.size(), 3u);
    EXPECT_EQ(stores[1], "7\n");
    EXPECT_EQ(stores[2].size(), 4096u);
    // A show longer than the page is cut as the kernel cuts it.
    EXPECT_EQ(read_all("guest/signature").size(), 4095u);
}

// The kernel's extra open check on sysfs: for every caller, root included.
TEST_F(Mounted, OpenIsRefusedWithoutTheBitOrTheMethodForRootToo) {
    struct row {
        const char *name;
        mode_t mode;
        bool show, store;
        int flags;
        int expected;  // errno, 0 when the open succeeds
    } rows[] = {
        {"rw_rdwr", 0644, true, true, O_RDWR, 0},
        {"ro_rdwr", 0444, true, true, O_RDWR, EACCES},
        {"ro_wronly", 0444, true, true, O_WRONLY, EACCES},
        {"ro_rdonly", 0444, true, true, O_RDONLY, 0},
        {"none_rdonly", 0000, true, true, O_RDONLY, EACCES},
        {"none_wronly", 0000, true, true, O_WRONLY, EACCES},
        {"wo_rdonly", 0200, true, true, O_RDONLY, EACCES},
        {"wo_wronly", 0200, true, true, O_WRONLY, 0},
        {"nostore_wronly", 0644, true, false, O_WRONLY, EACCES},
        {"nostore_rdonly", 0644, true, false, O_RDONLY, 0},
        {"noshow_rdonly", 0644, false, true, O_RDONLY, EACCES},
        {"noshow_rdwr", 0644, false, true, O_RDWR, EACCES},
        {"noshow_wronly", 0644, false, true, O_WRONLY, 0},
        {"group_write", 0464, true, true, O_WRONLY, 0},
    };
    value v;
    for (const row &r : rows) {
        attrfs::attribute a = text_attribute(r.name, &v, r.mode);
        if (!r.show) {
            a.show = nullptr;
        }
        if (!r.store) {
            a.store = nullptr;
        }
        add(std::move(a));
    }
    mount();
    for (const row &r : rows) {
        int fd = open(path(r.name).c_str(), r.flags | O_CLOEXEC);
        const int got = fd >= 0 ? 0 : errno;
        if (fd >= 0) {
            close(fd);
        }
        EXPECT_EQ(got, r.expected) << r.name << " (as uid " << geteuid() << ")";
    }
}

// The mode bits themselves are the kernel's to check: another user is
// refused what the mode does not give it.
TEST_F(Mounted, ModesAreCheckedForOtherUsers) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to become nobody";
    }
    value v;
    v.text = "1\n";
    add(text_attribute("gloves_mode_switch", &v, 0644));
    add(text_attribute("guest/attn", &v, 0666));
    const std::string gloves = path("gloves_mode_switch"), attn = path("guest/attn");
    caller nobody = make_caller([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            return std::string("not nobody");
        }
        const int w = open(gloves.c_str(), O_WRONLY);
        const int w_errno = errno;
        const int r = open(gloves.c_str(), O_RDONLY);
        const int rw = open(attn.c_str(), O_RDWR);
        return std::string(w < 0 ? strerror(w_errno) : "written") + (r >= 0 ? ", read" : "") +
               (rw >= 0 ? ", both" : "");
    });
    mount();
    let_go(nobody);
    EXPECT_EQ(answer_of(nobody), std::string(strerror(EACCES)) + ", read, both");
}

TEST_F(Mounted, ShowAndStoreFailWithTheDriversErrno) {
    const int errnos[] = {EINVAL, EIO, EBUSY, ENODEV, EAGAIN};
    std::vector<std::unique_ptr<value>> values;
    for (int e : errnos) {
        values.push_back(std::make_unique<value>());
        values.back()->fail = -e;
        add(text_attribute("fails_" + std::to_string(e), values.back().get()));
    }
    mount();
    for (int e : errnos) {
        const std::string name = "fails_" + std::to_string(e);
        EXPECT_EQ(write_text(name, "1"), e) << name;
        EXPECT_EQ(read_all(name), "errno " + std::to_string(e)) << name;
    }
    fs_.stop();  // before the values its attributes use
}

// A store that takes part of the text: the write returns what it took.
TEST_F(Mounted, StoreTakingPartOfTheTextGivesAShortWrite) {
    attrfs::attribute a;
    a.path = "guest/index";
    a.show = [](std::string *page) {
        *page = "2\n";
        return 0;
    };
    a.store = [](std::string_view) -> ssize_t { return 1; };
    add(std::move(a));
    mount();
    int fd = open(path("guest/index").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "12\n", 3), 1);
    close(fd);
}

TEST_F(Mounted, BinaryAttributeReadsAndWritesAtOffsetsWithinItsSize) {
    std::mutex lock;
    std::string data(16, '\0');
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<char>('a' + i);
    }
    attrfs::attribute a;
    a.path = "guest/trace_data";
    a.type = attrfs::kind::binary;
    a.size = data.size();
    a.read = [&](char *buf, size_t count, off_t offset) {
        std::lock_guard<std::mutex> hold(lock);
        memcpy(buf, data.data() + offset, count);
        return static_cast<ssize_t>(count);
    };
    a.write = [&](const char *buf, size_t count, off_t offset) {
        std::lock_guard<std::mutex> hold(lock);
        memcpy(data.data() + offset, buf, count);
        return static_cast<ssize_t>(count);
    };
    add(std::move(a));
    mount();
    int fd = open(path("guest/trace_data").c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);
    char buf[32] = {};
    EXPECT_EQ(pread(fd, buf, sizeof(buf), 10), 6);  // cut at the size
    EXPECT_STREQ(buf, "klmnop");
    EXPECT_EQ(pread(fd, buf, sizeof(buf), 16), 0);
    EXPECT_EQ(pwrite(fd, "XYZ", 3, 14), 2);  // cut at the size
    EXPECT_EQ(pwrite(fd, "X", 1, 16), -1);
    EXPECT_EQ(errno, EFBIG);
    close(fd);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(data, "abcdefghijklmnXY");
}

TEST_F(Mounted, PollReportsANotifiedChangeAndWakesThePoller) {
    value v;
    v.text = "0x00";
    add(text_attribute("guest/detection", &v, 0444));
    mount();
    int fd = open(path("guest/detection").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    pollfd p = {fd, POLLPRI, 0};
    // Before the first read the attribute counts as changed.
    ASSERT_EQ(poll(&p, 1, 0), 1);
    EXPECT_EQ(p.revents & (POLLPRI | POLLERR), POLLPRI | POLLERR);
    char buf[16];
    ASSERT_EQ(pread(fd, buf, sizeof(buf), 0), 4);
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 0), 0) << p.revents;

    // A poller that waits wakes when the driver notifies (or finds the
    // change at once if the notification came first).
    std::atomic<short> woke{0};
    std::thread poller([&] {
        pollfd q = {fd, POLLPRI, 0};
        if (poll(&q, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) == 1) {
            woke = q.revents;
        }
    });
    {
        std::lock_guard<std::mutex> hold(v.lock);
        v.text = "0x1f";
    }
    fs_.notify("guest/detection");
    poller.join();
    EXPECT_EQ(woke & (POLLPRI | POLLERR), POLLPRI | POLLERR);
    ASSERT_EQ(pread(fd, buf, sizeof(buf), 0), 4);
    EXPECT_EQ(std::string(buf, 4), "0x1f");
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 0), 0);
    close(fd);
}

TEST_F(Mounted, ModesOwnersAndLabelsAreTheAttributes) {
    value v;
    attrfs::attribute a = text_attribute("guest/enrol", &v, 0660);
    a.uid = 1000;
    a.gid = 1001;
    a.label = "u:object_r:sysfs_touchscreen:s0";
    add(std::move(a));
    // A mode above the permission bits is not served.
    attrfs::attribute odd = text_attribute("odd", &v, 04755);
    add(std::move(odd));
    mount();
    struct stat st;
    ASSERT_EQ(stat(path("guest/enrol").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1001u);
    char label[128] = {};
    ssize_t n = getxattr(path("guest/enrol").c_str(), "security.selinux", label, sizeof(label));
    ASSERT_GT(n, 0) << strerror(errno);
    EXPECT_EQ(std::string(label, static_cast<size_t>(n)), "u:object_r:sysfs_touchscreen:s0");
    EXPECT_EQ(getxattr(path("odd").c_str(), "security.selinux", label, sizeof(label)), -1);
    EXPECT_EQ(errno, ENODATA);
    ASSERT_EQ(stat(path("odd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Mounted, MountIsNosuidNodevNoexecAndCannotBeChanged) {
    value v;
    add(text_attribute("guest/mode", &v, 0755));
    mount();
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
    EXPECT_NE(vfs.f_flag & ST_NOSUID, 0u);
    EXPECT_NE(vfs.f_flag & ST_NODEV, 0u);
    EXPECT_NE(vfs.f_flag & ST_NOEXEC, 0u);
    const std::string file = path("guest/mode");
    EXPECT_EQ(access(file.c_str(), X_OK), -1);
    EXPECT_EQ(chmod(file.c_str(), 04755), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(chown(file.c_str(), 1000, 1000), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(open(path("guest/new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(unlink(file.c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(mkdir(path("guest/sub").c_str(), 0755), -1);
    EXPECT_EQ(symlink("/etc/passwd", path("guest/link").c_str()), -1);
    EXPECT_EQ(setxattr(file.c_str(), "security.selinux", "x", 1, 0), -1);
    // A shell's `>` truncates first: accepted, as sysfs accepts it.
    int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(write(fd, "1\n", 2), 2);
    close(fd);
    EXPECT_EQ(locked(v, [&] { return v.text; }), "1\n");
}

TEST_F(Mounted, FifoIsANamedPipe) {
    attrfs::attribute a;
    a.path = "touchpanel_devices";
    a.type = attrfs::kind::fifo;
    add(std::move(a));
    mount();
    struct stat st;
    ASSERT_EQ(stat(path("touchpanel_devices").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    int fd = open(path("touchpanel_devices").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0);  // no writer
    close(fd);
}

TEST_F(Mounted, RecordedOpenErrorIsTheOpensAnswer) {
    value v;
    attrfs::attribute a = text_attribute("guest/threshold", &v);
    a.open = [](int) { return -EACCES; };
    add(std::move(a));
    mount();
    EXPECT_EQ(read_all("guest/threshold"), "open errno " + std::to_string(EACCES));
}

// A show that blocks holds its caller until the caller gives up: the
// caller's death ends it, and the others are served meanwhile.
TEST_F(Mounted, BlockingShowEndsWhenItsCallerIsKilled) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    int cut_short = 0;
    attrfs::attribute slow;
    slow.path = "sensor_rx_tx";
    slow.show = [&](std::string *page) {
        {
            std::lock_guard<std::mutex> hold(lock);
            entered = true;
        }
        changed.notify_all();
        const bool full =
            attrfs::wait(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience * 4));
        std::lock_guard<std::mutex> hold(lock);
        cut_short += full ? 0 : 1;
        changed.notify_all();
        *page = "16\n";
        return full ? 0 : -EINTR;
    };
    add(std::move(slow));
    value v;
    v.text = "23\n";
    add(text_attribute("touchpanel_devices", &v));
    caller held = make_reader("sensor_rx_tx");
    caller other = make_reader("touchpanel_devices");
    mount();
    let_go(held);
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, kPatience, [&] { return entered; }));
    }
    let_go(other);
    EXPECT_EQ(answer_of(other), "23\n");
    kill(held.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(held.pid, &status, 0), held.pid);
    callers_.erase(std::find(callers_.begin(), callers_.end(), held.pid));
    EXPECT_TRUE(WIFSIGNALED(status));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(changed.wait_for(hold, kPatience, [&] { return cut_short == 1; }));
}

// Workers start as shows block: with six callers held at once in a show,
// each holds only the worker serving it, and another attribute still
// answers.
TEST_F(Mounted, EachBlockedShowHoldsOnlyItsOwnWorker) {
    constexpr int kHeld = 6;
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    attrfs::attribute slow;
    slow.path = "sensor_rx_tx";
    slow.show = [&](std::string *page) {
        {
            std::lock_guard<std::mutex> hold(lock);
            entered++;
        }
        changed.notify_all();
        const bool full =
            attrfs::wait(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience * 4));
        *page = "16\n";
        return full ? 0 : -EINTR;
    };
    add(std::move(slow));
    value v;
    v.text = "23\n";
    add(text_attribute("touchpanel_devices", &v));
    std::vector<caller> held;
    for (int i = 0; i < kHeld; i++) {
        held.push_back(make_reader("sensor_rx_tx"));
    }
    caller other = make_reader("touchpanel_devices");
    mount();
    for (caller &c : held) {
        let_go(c);
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, kPatience, [&] { return entered == kHeld; }))
            << entered << " of " << kHeld << " callers reached the show";
    }
    let_go(other);
    EXPECT_EQ(answer_of(other), "23\n");
}

TEST_F(Mounted, StopEndsABlockedShowAndFailsTheCaller) {
    std::atomic<bool> entered{false};
    attrfs::attribute slow;
    slow.path = "sensor_rx_tx";
    slow.show = [&](std::string *) {
        entered = true;
        return attrfs::wait(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience * 4))
                   ? 0
                   : -EIO;
    };
    add(std::move(slow));
    mount();
    std::atomic<int> result{0};
    std::thread reader([&] {
        std::string r = read_all("sensor_rx_tx");
        result = r.rfind("errno ", 0) == 0 || r.rfind("open errno ", 0) == 0 ? 1 : 2;
    });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!entered && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(entered);
    fs_.stop();
    reader.join();
    EXPECT_EQ(result, 1);
}

// A capture's modes and owners answer every caller as they answered the
// user who took it: root replaying it is refused what that user was.
TEST_F(Mounted, ModesAnswerAsTheGivenUser) {
    value v;
    v.text = "1\n";
    attrfs::attribute theirs = text_attribute("guest/threshold", &v, 0644);
    theirs.uid = 1000;
    theirs.gid = 1000;
    add(std::move(theirs));
    add(text_attribute("guest/score", &v, 0640));  // root's, group root
    attrfs::attribute folder;
    folder.path = "guest/index";
    folder.type = attrfs::kind::folder;
    add(std::move(folder));
    attrfs::mount_options options;
    options.answer_as_user = true;
    options.answer_uid = 1000;
    options.answer_gid = 1000;
    mount(options);
    struct row {
        const char *name;
        int flags;
        int expected;
    } rows[] = {
        {"guest/threshold", O_RDWR, 0},
        {"guest/score", O_RDONLY, EACCES},
        {"guest/score", O_WRONLY, EACCES},
    };
    for (const row &r : rows) {
        int fd = open(path(r.name).c_str(), r.flags | O_CLOEXEC);
        EXPECT_EQ(fd >= 0 ? 0 : errno, r.expected) << r.name << " " << r.flags;
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_EQ(faccessat(AT_FDCWD, path("guest/threshold").c_str(), R_OK | W_OK, AT_EACCESS), 0);
    EXPECT_EQ(faccessat(AT_FDCWD, path("guest/score").c_str(), R_OK, AT_EACCESS), -1);
    EXPECT_EQ(errno, EACCES);
    // A folder where an attribute should be.
    struct stat st;
    ASSERT_EQ(stat(path("guest/index").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(open(path("guest/index").c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST(Attrfs, RefusesBadPaths) {
    attrfs::filesystem fs;
    std::string error;
    for (const char *bad : {"", "/abs", "a/../b", "./a", "a/", "a//b"}) {
        attrfs::attribute a;
        a.path = bad;
        EXPECT_FALSE(fs.add(a, &error)) << bad;
    }
    attrfs::attribute a;
    a.path = "guest/score";
    EXPECT_TRUE(fs.add(a, &error)) << error;
    EXPECT_FALSE(fs.add(a, &error));
    a.path = "guest/score/below";
    EXPECT_FALSE(fs.add(a, &error));
}

}  // namespace
