// SPDX-License-Identifier: Apache-2.0
#include "tests/harness.h"

#include "shared/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace kivts_test {

namespace {

using kivts_shared::make_parents;

void copy_file(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << from;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(out) << "cannot write " << to;
}

}  // namespace

}  // namespace kivts_test

namespace kivts_shared {

void PrintTo(const LogLine &line, std::ostream *os) {
    *os << "{" << line.priority << ", \"" << line.tag << "\", \"";
    for (char c : line.message) {
        if (c == '\n') {
            *os << "\\n";
        } else {
            *os << c;
        }
    }
    *os << "\"}";
}

}  // namespace kivts_shared

namespace kivts_test {

std::vector<LogLine> errors(const char *tag, std::vector<std::string> messages) {
    std::vector<LogLine> lines;
    for (auto &m : messages) {
        lines.push_back({6, tag, m});
    }
    return lines;
}

std::string sys_path(const std::string &node) {
    return "/sys/touchscreen/" + node;
}

const char *module_dir() {
    return KIVTS_MODULE_DIR;
}

DriverTree::DriverTree() {
    char templ[] = "/tmp/kivts-tree-XXXXXX";
    const char *dir = mkdtemp(templ);
    if (dir == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        return;
    }
    root_ = dir;
    mkdir((root_ + "/sys").c_str(), 0755);
    mkdir((root_ + "/sys/touchscreen").c_str(), 0755);
}

DriverTree::~DriverTree() {
    for (int fd : held_) {
        close(fd);
    }
    if (!root_.empty()) {
        kivts_shared::remove_tree(root_);
    }
}

std::string DriverTree::host_path(const std::string &node) const {
    return root_ + "/sys/touchscreen/" + node;
}

void DriverTree::put(const std::string &node, const std::string &content) {
    std::string path = host_path(node);
    make_parents(path);
    ::remove(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out << content;
    EXPECT_TRUE(out) << "cannot write " << path;
}

std::string DriverTree::get(const std::string &node) const {
    return kivts_shared::read_file(host_path(node));
}

bool DriverTree::exists(const std::string &node) const {
    struct stat st;
    return lstat(host_path(node).c_str(), &st) == 0;
}

void DriverTree::remove(const std::string &node) {
    ::remove(host_path(node).c_str());
}

void DriverTree::put_directory(const std::string &node) {
    std::string path = host_path(node);
    make_parents(path);
    ::remove(path.c_str());
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << strerror(errno);
}

void DriverTree::put_link(const std::string &node, const std::string &target) {
    std::string path = host_path(node);
    make_parents(path);
    ::remove(path.c_str());
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << strerror(errno);
}

int DriverTree::put_fifo(const std::string &node) {
    std::string path = host_path(node);
    make_parents(path);
    ::remove(path.c_str());
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << strerror(errno);
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);  // O_RDWR never blocks on a FIFO
    EXPECT_GE(fd, 0) << strerror(errno);
    held_.push_back(fd);
    return fd;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << strerror(errno);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
}

namespace {

// The process's open descriptors and what each names.
std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list /proc/self/fd: " << strerror(errno);
        return fds;
    }
    while (const struct dirent *entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(dir)) {
            continue;
        }
        char target[512] = {};
        std::string path = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
        fds[fd] = n > 0 ? std::string(target, n) : "?";
    }
    closedir(dir);
    return fds;
}

}  // namespace

void ModuleTest::SetUp() {
    descriptors_ = open_descriptors();
    tree_ = new DriverTree();
    ASSERT_FALSE(tree_->root().empty());
    setenv("UMOCKDEV_DIR", tree_->root().c_str(), 1);

    // A test that silently reached the real /sys would prove nothing.
    const std::string token = "preload-check " + tree_->root();
    tree_->put("preload-check", token);
    char buf[256] = {};
    int fd = open("/sys/touchscreen/preload-check", O_RDONLY);
    ASSERT_GE(fd, 0) << "the umockdev preload is not active (LD_PRELOAD=libumockdev-preload.so.0)";
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    ASSERT_EQ(std::string(buf, n > 0 ? n : 0), token) << "/sys is not the test's driver tree";
    tree_->remove("preload-check");

    // A private copy gives every test a freshly loaded module, as in a new process.
    std::string dir = tree_->root() + "/hw";
    mkdir(dir.c_str(), 0755);
    module_copy_ = dir + "/" TOUCHSCREEN_HARDWARE_MODULE_ID ".default.so";
    copy_file(std::string(module_dir()) + "/" TOUCHSCREEN_HARDWARE_MODULE_ID ".default.so",
              module_copy_);
    char error[512] = {};
    ASSERT_EQ(
        hw_module_load(dir.c_str(), TOUCHSCREEN_HARDWARE_MODULE_ID, &module_, error, sizeof(error)),
        0)
        << error;

    kivts_shared::take_captured_lines();
    __android_log_set_logger(kivts_shared::capture_line);
}

void ModuleTest::TearDown() {
    for (touchscreen_device *device : devices_) {
        device->common.close(&device->common);
    }
    devices_.clear();
    __android_log_set_logger(nullptr);
    kivts_shared::take_captured_lines();
    hw_module_unload(module_);
    module_ = nullptr;
    unsetenv("UMOCKDEV_DIR");
    delete tree_;
    tree_ = nullptr;

    // Every call closes what it opened: a descriptor left now is a leak.
    for (const auto &[fd, target] : open_descriptors()) {
        auto before = descriptors_.find(fd);
        if (before == descriptors_.end() || before->second != target) {
            ADD_FAILURE() << "descriptor " << fd << " (" << target << ") leaked by this test";
        }
    }
}

touchscreen_device *ModuleTest::open_device(const char *name) {
    hw_device_t *device = nullptr;
    EXPECT_EQ(hw_module_open(module_, name, &device), 0);
    if (device == nullptr) {
        ADD_FAILURE() << "open handed out no device";
        return nullptr;
    }
    auto *dev = reinterpret_cast<touchscreen_device *>(device);
    devices_.push_back(dev);
    return dev;
}

void ModuleTest::close_device(touchscreen_device *device) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (*it == device) {
            devices_.erase(it);
            break;
        }
    }
    EXPECT_EQ(device->common.close(&device->common), 0);
}

touchscreen_device *ModuleTest::open_panel(const std::string &identity) {
    tree_->put("touchpanel_devices", identity);
    return open_device();
}

touchscreen_device *ModuleTest::open_backend(const std::string &identity) {
    touchscreen_device *dev = open_panel(identity + "\n");
    const std::string probe =
        "buf = " + identity + "\n rd_len=" + std::to_string(identity.size() + 1) + "\n";
    EXPECT_EQ(take_logs(), errors("touchscreen", {probe}));
    return dev;
}

void *ModuleTest::symbol(const char *name) const {
    void *sym = dlsym(module_->dso, name);
    EXPECT_NE(sym, nullptr) << name << " is not exported";
    return sym;
}

std::vector<LogLine> ModuleTest::take_logs() {
    return kivts_shared::take_captured_lines();
}

}  // namespace kivts_test
