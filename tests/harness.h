// SPDX-License-Identifier: Apache-2.0
// Test harness: the built module loaded as the platform loads it, against a
// fresh simulated driver tree per test, reached through the umockdev preload.
#ifndef KIVTS_TESTS_HARNESS_H
#define KIVTS_TESTS_HARNESS_H

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"
#include "shared/text.h"

namespace kivts_test {

using kivts_shared::LogLine;

// An attribute file as the module names it: "/sys/touchscreen/<node>".
std::string sys_path(const std::string &node);

// The row of a test table whose `field` is `name`.
template <typename Row, size_t N>
const Row &row_named(const Row (&rows)[N], const std::string &name) {
    for (const Row &row : rows) {
        if (name == row.field) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << name;
    return rows[0];
}

// Log lines at priority 6 with the given tag, in order.
std::vector<LogLine> errors(const char *tag, std::vector<std::string> messages);

// A temporary folder whose sys/ the preload shows the module as /sys.
class DriverTree {
  public:
    DriverTree();
    ~DriverTree();
    DriverTree(const DriverTree &) = delete;
    DriverTree &operator=(const DriverTree &) = delete;

    const std::string &root() const { return root_; }
    // The host path of an attribute file, "guest/enrol" style node names.
    std::string host_path(const std::string &node) const;

    void put(const std::string &node, const std::string &content = "");
    std::string get(const std::string &node) const;
    bool exists(const std::string &node) const;
    void remove(const std::string &node);
    // A directory in place of the attribute file: O_RDWR/O_WRONLY opens fail
    // with EISDIR, O_RDONLY opens succeed and the read fails with EISDIR.
    void put_directory(const std::string &node);
    // The attribute file as a symlink, e.g. to /dev/full (writes fail with
    // ENOSPC) or /proc/self/mem (reads at offset 0 fail with EIO).
    void put_link(const std::string &node, const std::string &target);
    // A FIFO in place of the attribute file, held open for writing so that
    // opens do not block; seeks on it fail with ESPIPE. Returns the held end.
    int put_fifo(const std::string &node);

  private:
    std::string root_;
    std::vector<int> held_;
};

// While alive, files may grow to `bytes` bytes: a longer write is short.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

  private:
    struct rlimit saved_;
    void (*saved_handler_)(int);
};

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a device through HMI's methods; closed at teardown.
    touchscreen_device *open_device(const char *name = "touchscreen");
    void close_device(touchscreen_device *device);
    // Writes the identity file and opens a device.
    touchscreen_device *open_panel(const std::string &identity);
    // Opens a device on a panel whose backend then starts cleanly: the probe's
    // line is open's only log line. Drains the log.
    touchscreen_device *open_backend(const std::string &identity);

    void *symbol(const char *name) const;
    template <typename T>
    T function(const char *name) const {
        return reinterpret_cast<T>(symbol(name));
    }
    const gesture_if *table(const char *name) const {
        return static_cast<const gesture_if *>(symbol(name));
    }

    std::vector<LogLine> take_logs();

    DriverTree *tree_ = nullptr;
    const hw_module_t *module_ = nullptr;
    std::string module_copy_;
    std::vector<touchscreen_device *> devices_;
    std::map<int, std::string> descriptors_;  // open before the test, and what they name
};

// A device opened on panel kIdentity, whose backend started cleanly.
template <const char *kIdentity>
class BackendTest : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        dev_ = open_backend(kIdentity);
        ASSERT_NE(dev_, nullptr);
    }
    touchscreen_device *dev_ = nullptr;
};

inline constexpr char kGuestPanel[] = "23";
inline constexpr char kTemplatePanel[] = "28";
inline constexpr char kGtpPanel[] = "41";

// A call of one device field, as a value a table row can hold.
#define KIVTS_DEVICE_CALL(expr) [](touchscreen_device *d) { return static_cast<int>(d->expr); }

// The folder the build puts the module in.
const char *module_dir();

}  // namespace kivts_test

#endif
