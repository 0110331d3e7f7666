// The module allocates the device record at open, frees it at close, and
// nothing else: every heap call of the process is counted while the
// module's code runs.
#include <dlfcn.h>
#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
bool counting = false;
unsigned long heap_calls = 0;
unsigned long frees = 0;
}  // namespace

extern "C" void *malloc(size_t n) {
    heap_calls += counting;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    heap_calls += counting;
    return __libc_calloc(n, m);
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

using Call = void (*)(touchscreen_device *);

// Every field once, with arguments that reach its attribute file.
const Call kCalls[] = {
    [](touchscreen_device *d) { d->dclick_enable(1); },
    [](touchscreen_device *d) { d->lcd_state_set(1); },
    [](touchscreen_device *d) { d->dclick_simulate_switch(1); },
    [](touchscreen_device *d) { d->gloves_mode_switch(1); },
    [](touchscreen_device *d) { d->calling_switch(1); },
    [](touchscreen_device *d) { d->dclick_switch(1); },
    [](touchscreen_device *d) { d->swipe_wakeup_switch(1); },
    [](touchscreen_device *d) { d->gesture_sign_switch(17); },
    [](touchscreen_device *d) { d->gesture_letter_switch(5); },
    [](touchscreen_device *d) { d->gesture_switch(3); },
    [](touchscreen_device *d) { d->gesture_switch_export(256); },
    [](touchscreen_device *d) { d->interrupt_enable(); },
    [](touchscreen_device *d) { d->sensor_rx_tx(); },
    [](touchscreen_device *d) { d->get_touchpanel_id(); },
    [](touchscreen_device *d) { d->set_threshold(50); },
    [](touchscreen_device *d) { d->set_index(3); },
    [](touchscreen_device *d) {
        const uint8_t sig[] = {1, 0xab};
        d->set_signature(2, sig);
    },
    [](touchscreen_device *d) { d->set_gesture_enable(1); },
    [](touchscreen_device *d) { d->set_enrol(1); },
    [](touchscreen_device *d) { d->set_enable(1); },
    [](touchscreen_device *d) { d->set_mode(3); },
    [](touchscreen_device *d) { d->get_attn(); },
    [](touchscreen_device *d) { d->get_threshold(); },
    [](touchscreen_device *d) { d->get_score(); },
    [](touchscreen_device *d) { d->get_index(); },
    [](touchscreen_device *d) { d->get_detection(); },
    [](touchscreen_device *d) { d->get_max_sig_length(); },
    [](touchscreen_device *d) { d->get_max_num_of_sigs(); },
    [](touchscreen_device *d) { d->get_gesture_enable(); },
    [](touchscreen_device *d) {
        uint8_t sig[64];
        int count = 0;
        d->get_signature(sig, &count);
    },
    [](touchscreen_device *d) {
        uint8_t xy[4];
        int count = 0;
        d->get_coordinates(xy, &count);
    },
    [](touchscreen_device *d) {
        uint8_t points[16];
        int length = sizeof(points);
        d->get_gesture_points(points, &length);
    },
    [](touchscreen_device *d) { d->get_gesture_points_length(); },
    [](touchscreen_device *d) {
        uint8_t a[29], b[29];
        for (int i = 0; i < 29; i++) {
            a[i] = 5;
            b[i] = static_cast<uint8_t>(1 + i % 18);
        }
        d->get_match_score(a, b, nullptr, nullptr);
    },
    [](touchscreen_device *d) { d->set_engine_enable(1); },
    [](touchscreen_device *d) { d->set_detection_enable(1); },
    [](touchscreen_device *d) { d->set_registration_enable(1); },
    [](touchscreen_device *d) { d->set_registration_begin(1); },
    [](touchscreen_device *d) { d->set_template_index(5); },
    [](touchscreen_device *d) { d->set_template_valid(1); },
    [](touchscreen_device *d) { d->clear_template(); },
    [](touchscreen_device *d) { d->get_detection_index(); },
    [](touchscreen_device *d) { d->get_detection_score(); },
    [](touchscreen_device *d) { d->get_registration_status(); },
    [](touchscreen_device *d) { d->get_template_size(); },
    [](touchscreen_device *d) { d->get_template_max_index(); },
    [](touchscreen_device *d) { d->get_template_detection(); },
    [](touchscreen_device *d) { d->get_template_valid(); },
    [](touchscreen_device *d) { d->get_trace_size(); },
    [](touchscreen_device *d) {
        uint8_t data[8];
        d->read_trace_data(sizeof(data), data);
    },
    [](touchscreen_device *d) {
        uint8_t data[8];
        d->read_template_data(sizeof(data), data);
    },
    [](touchscreen_device *d) {
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        d->write_template_data(sizeof(data), data);
    },
};
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == 52, "one call per device field");

class AllocationAudit : public ModuleTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(AllocationAudit, OnlyTheDeviceRecordIsAllocated) {
    // Replies for every backend's files: the calls run their full paths.
    for (const char *node : {"dclick_proximity_switch",
                             "dclick_lcd_state",
                             "dclick_simulate_switch",
                             "gloves_mode_switch",
                             "ts_is_calling",
                             "dclick_switch",
                             "swipe_switch",
                             "gesture_sign_switch",
                             "gesture_letter_switch",
                             "gesture_switch",
                             "gesture_switch_export",
                             "interrupt_enable",
                             "sensor_rx_tx",
                             "guest/attn",
                             "guest/threshold",
                             "guest/score",
                             "guest/index",
                             "guest/detection",
                             "guest/max_sig_length",
                             "guest/max_num_of_sigs",
                             "guest/gesture_enable",
                             "guest/signature",
                             "guest/coordinates",
                             "guest/gesture_point",
                             "guest/enrol",
                             "guest/enable",
                             "guest/mode",
                             "guest/engine_enable",
                             "guest/detection_enable",
                             "guest/registration_enable",
                             "guest/registration_begin",
                             "guest/template_index",
                             "guest/template_valid",
                             "guest/template_clear",
                             "guest/detection_index",
                             "guest/detection_score",
                             "guest/registration_status",
                             "guest/template_size",
                             "guest/template_max_index",
                             "guest/template_detection",
                             "guest/trace_size",
                             "guest/trace_data",
                             "guest/template_data",
                             "user_defined_gesture_enable"}) {
        tree_->put(node, "12 34 56 78 9a bc de f0\n");
    }
    tree_->put("touchpanel_devices", std::string(GetParam()) + "\n");

    hw_device_t *device = nullptr;
    Counts open = counted([&] { hw_module_open(module_, "touchscreen", &device); });
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(open.allocations, 1u) << "open";
    EXPECT_EQ(open.frees, 0u) << "open";

    auto *dev = reinterpret_cast<touchscreen_device *>(device);
    for (size_t i = 0; i < sizeof(kCalls) / sizeof(kCalls[0]); i++) {
        Counts call = counted([&] { kCalls[i](dev); });
        EXPECT_EQ(call.allocations, 0u) << "field " << i + 1;
        EXPECT_EQ(call.frees, 0u) << "field " << i + 1;
    }

    Counts close = counted([&] { device->close(device); });
    EXPECT_EQ(close.allocations, 0u) << "close";
    EXPECT_EQ(close.frees, 1u) << "close";
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, AllocationAudit, ::testing::Values("23", "28", "41", "7"));

}  // namespace
}  // namespace kivts_test
