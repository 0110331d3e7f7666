// SPDX-License-Identifier: Apache-2.0
// A service may open devices from several binder threads while others call
// the gesture fields, and call one device from threads other than the one
// that opened it: the opens share no written data with each other or with
// the calls. Under ThreadSanitizer (the tsan preset) a data race fails it.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace kivts_test {
namespace {

void drop_line(const __android_log_message *) {}

class ConcurrentOpens : public ModuleTest {};

TEST_F(ConcurrentOpens, EightThreadsOpenCallAndClose) {
    tree_->put("touchpanel_devices", "23\n");
    tree_->put("guest/threshold", "50\n");
    tree_->put("guest/enrol");
    // The capture of log lines is the test's, not thread-safe: drop them.
    __android_log_set_logger(drop_line);
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                hw_device_t *header = nullptr;
                if (module_->methods->open(module_, "touchscreen", &header) != 0 ||
                    header == nullptr) {
                    failures++;
                    continue;
                }
                auto *dev = reinterpret_cast<touchscreen_device *>(header);
                failures += dev->get_threshold() != 50;
                failures += dev->set_enrol(1) != 0;
                failures += header->close(header) != 0;
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    __android_log_set_logger(nullptr);
    EXPECT_EQ(failures.load(), 0);
    take_logs();
}

// A service opens its device once and calls it from whichever binder thread
// a request arrives on: the backend the open chose serves every thread, and
// the record closes on another thread again.
TEST_F(ConcurrentOpens, OneDeviceOpenedOnOneThreadIsCalledFromOthers) {
    tree_->put("touchpanel_devices", "23\n");
    tree_->put("guest/threshold", "50\n");
    tree_->put("guest/enrol");
    __android_log_set_logger(drop_line);
    hw_device_t *header = nullptr;
    std::thread([&] {
        ASSERT_EQ(module_->methods->open(module_, "touchscreen", &header), 0);
    }).join();
    ASSERT_NE(header, nullptr);
    auto *dev = reinterpret_cast<touchscreen_device *>(header);
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                failures += dev->get_touchpanel_id() != 23;
                failures += dev->get_threshold() != 50;
                failures += dev->set_enrol(1) != 0;
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    int closed = -1;
    std::thread([&] { closed = header->close(header); }).join();
    __android_log_set_logger(nullptr);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(closed, 0);
    take_logs();
}

}  // namespace
}  // namespace kivts_test
