// SPDX-License-Identifier: Apache-2.0
// The module allocates the device record at open, frees it at close, and
// nothing else: every heap call of the process is counted while the
// module's code runs.
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>

#include <functional>

#include "shared/field_table.h"
#include "tests/harness.h"

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
bool counting = false;
bool refusing = false;  // calloc fails, as when memory runs out
unsigned long heap_calls = 0;
unsigned long frees = 0;
}  // namespace

extern "C" void *malloc(size_t n) {
    heap_calls += counting;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    heap_calls += counting;
    return counting && refusing ? nullptr : __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    heap_calls += counting;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
    frees += counting && p != nullptr;
    __libc_free(p);
}

namespace kivts_test {
namespace {

void drop_line(const __android_log_message *) {}

struct Counts {
    unsigned long allocations, frees;
};

// Heap calls made while `call` runs, with the log going nowhere.
Counts counted(const std::function<void()> &call) {
    __android_log_set_logger(drop_line);
    heap_calls = frees = 0;
    counting = true;
    call();
    counting = false;
    __android_log_set_logger(nullptr);
    return {heap_calls, frees};
}

class AllocationAudit : public ModuleTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(AllocationAudit, OnlyTheDeviceRecordIsAllocated) {
    // Replies for every backend's files: the calls run their full paths.
    for (const kivts::driver_node_desc &node : kivts::kDriverNodes) {
        tree_->put(node.name(), "12 34 56 78 9a bc de f0\n");
    }
    tree_->put("touchpanel_devices", std::string(GetParam()) + "\n");

    hw_device_t *device = nullptr;
    Counts open = counted([&] { hw_module_open(module_, "touchscreen", &device); });
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(open.allocations, 1u) << "open";
    EXPECT_EQ(open.frees, 0u) << "open";

    auto *dev = reinterpret_cast<touchscreen_device *>(device);
    for (const auto &row : kivts_fields::kFieldCalls) {
        Counts call = counted([&] { row.call(dev); });
        EXPECT_EQ(call.allocations, 0u) << row.field;
        EXPECT_EQ(call.frees, 0u) << row.field;
    }

    Counts close = counted([&] { device->close(device); });
    EXPECT_EQ(close.allocations, 0u) << "close";
    EXPECT_EQ(close.frees, 1u) << "close";
}

// Without memory for the record the open fails with -ENOMEM, leaves the
// caller's pointer alone and touches no file.
TEST_F(ModuleTest, OpenWithoutMemoryFailsWithENOMEM) {
    tree_->put("touchpanel_devices", "23\n");
    hw_device_t sentinel = {};
    hw_device_t *device = &sentinel;
    int rc = 0;
    refusing = true;
    Counts open = counted([&] { rc = module_->methods->open(module_, "touchscreen", &device); });
    refusing = false;
    EXPECT_EQ(rc, -ENOMEM);
    EXPECT_EQ(device, &sentinel);
    EXPECT_EQ(open.allocations, 1u);
    EXPECT_TRUE(take_logs().empty()) << "the probe ran without a record";
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, AllocationAudit, ::testing::Values("23", "28", "41", "7"));

}  // namespace
}  // namespace kivts_test
