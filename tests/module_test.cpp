// SPDX-License-Identifier: Apache-2.0
// The module as the platform sees it: descriptor, device record, identity
// probe, open and close, and the set of exported symbols.
#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using ModuleFrame = ModuleTest;

TEST_F(ModuleFrame, DescriptorIsWhatTheLoaderExpects) {
    EXPECT_EQ(module_->tag, 0x48574D54u);
    EXPECT_EQ(module_->module_api_version, 1);
    EXPECT_EQ(module_->hal_api_version, 0);
    EXPECT_STREQ(module_->id, "kivtouchscreen");
    EXPECT_STREQ(module_->name, "TouchScreen Module");
    ASSERT_NE(module_->author, nullptr);
    EXPECT_GT(strlen(module_->author), 0u);
    ASSERT_NE(module_->methods, nullptr);
    EXPECT_NE(module_->methods->open, nullptr);
    EXPECT_NE(module_->dso, nullptr);
    for (hw_reserved_word_t word : module_->reserved) {
        EXPECT_EQ(word, 0u);
    }
}

TEST_F(ModuleFrame, OpenHandsOutAFilledRecord) {
    tree_->put("touchpanel_devices", "23\n");
    touchscreen_device *dev = open_device();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->common.tag, 0x48574454u);
    EXPECT_EQ(dev->common.version, 0u);
    EXPECT_EQ(dev->common.module, module_);
    EXPECT_NE(dev->common.close, nullptr);
    for (hw_reserved_word_t word : dev->common.reserved) {
        EXPECT_EQ(word, 0u);
    }

    // Fields 1 to 13 are the exported functions themselves.
    struct {
        void *field;
        const char *exported;
    } direct[] = {
        {(void *)dev->dclick_enable, "touchscreen_dclick_enable"},
        {(void *)dev->lcd_state_set, "touchscreen_lcd_state_set"},
        {(void *)dev->dclick_simulate_switch, "touchscreen_dclick_simulate_switch"},
        {(void *)dev->gloves_mode_switch, "touchscreen_gloves_mode_switch"},
        {(void *)dev->calling_switch, "touchscreen_calling_switch"},
        {(void *)dev->dclick_switch, "touchscreen_dclick_switch"},
        {(void *)dev->swipe_wakeup_switch, "touchscreen_swipe_wakeup_switch"},
        {(void *)dev->gesture_sign_switch, "touchscreen_gesture_sign_switch"},
        {(void *)dev->gesture_letter_switch, "touchscreen_gesture_letter_switch"},
        {(void *)dev->gesture_switch, "touchscreen_gesture_switch"},
        {(void *)dev->gesture_switch_export, "touchscreen_gesture_switch_export"},
        {(void *)dev->interrupt_enable, "touchscreen_interrupt_enable"},
        {(void *)dev->sensor_rx_tx, "touchscreen_sensor_rx_tx"},
    };
    for (auto &row : direct) {
        EXPECT_EQ(row.field, symbol(row.exported)) << row.exported;
    }

    // Field 14 and the 38 forwarders: all set, none of them an exported function.
    void *const *fields = reinterpret_cast<void *const *>(&dev->get_touchpanel_id);
    std::set<void *> distinct;
    for (int i = 0; i < 39; i++) {
        EXPECT_NE(fields[i], nullptr) << "field " << 14 + i;
        distinct.insert(fields[i]);
    }
    EXPECT_EQ(distinct.size(), 39u);
    EXPECT_EQ(reinterpret_cast<const char *>(&dev->write_template_data) + sizeof(void *),
              reinterpret_cast<const char *>(dev) + sizeof(touchscreen_device));
}

TEST_F(ModuleFrame, EveryDeviceNameOpensTheSameDevice) {
    tree_->put("touchpanel_devices", "23\n");
    touchscreen_device *a = open_device("");
    touchscreen_device *b = open_device("anything at all");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // independent records
    EXPECT_EQ(a->gloves_mode_switch, b->gloves_mode_switch);
    EXPECT_EQ(a->set_enrol, b->set_enrol);
}

TEST_F(ModuleFrame, CloseFreesOnlyItsRecordAndAcceptsNull) {
    tree_->put("touchpanel_devices", "23\n");
    touchscreen_device *a = open_device();
    touchscreen_device *b = open_device();
    close_device(a);
    tree_->put("gloves_mode_switch");
    EXPECT_EQ(b->gloves_mode_switch(1), 0);
    EXPECT_EQ(tree_->get("gloves_mode_switch"), "1");
    EXPECT_EQ(b->common.close(nullptr), 0);
}

// The identity file's text, what the probe makes of it, and its log lines.
struct ProbeCase {
    const char *name;
    const char *text;  // nullptr: no identity file
    int identity;
    std::vector<std::string> logs;
};

class IdentityProbe : public ModuleTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(IdentityProbe, ReadsConvertsAndLogs) {
    const ProbeCase &c = GetParam();
    if (c.text != nullptr) {
        tree_->put("touchpanel_devices", c.text);
    }
    touchscreen_device *dev = open_device();
    ASSERT_NE(dev, nullptr);
    take_logs();
    EXPECT_EQ(dev->get_touchpanel_id(), c.identity);
    EXPECT_EQ(take_logs(), errors("touchscreen", c.logs));
    EXPECT_EQ(tree_->exists("touchpanel_devices"), c.text != nullptr) << "the probe created a file";
    if (c.text != nullptr) {
        EXPECT_EQ(tree_->get("touchpanel_devices"), c.text) << "the probe wrote to the driver";
    }
}

const std::string k40 = "1234567890123456789012345678901234567890";

INSTANTIATE_TEST_SUITE_P(
    Texts, IdentityProbe,
    ::testing::Values(
        ProbeCase{"LineEnd", "23\n", 23, {"buf = 23\n rd_len=3\n"}},
        ProbeCase{"NoLineEnd", "28", 28, {"buf = 28 rd_len=2\n"}},
        ProbeCase{"Hexadecimal", "0x17\n", 0, {"buf = 0x17\n rd_len=5\n"}},
        ProbeCase{"LeadingSpaces", "  41\n", 41, {"buf =   41\n rd_len=5\n"}},
        ProbeCase{"TrailingLetters", "41abc", 41, {"buf = 41abc rd_len=5\n"}},
        ProbeCase{"Negative", "-7\n", -7, {"buf = -7\n rd_len=3\n"}},
        ProbeCase{"LettersOnly", "abc\n", -1, {"buf = abc\n rd_len=4\n"}},
        ProbeCase{"Empty", "", -1, {"Read /sys/touchscreen/touchpanel_devices failed:rd_len= 0\n"}},
        ProbeCase{
            "Missing", nullptr, -ENOENT, {"Open /sys/touchscreen/touchpanel_devices failed\n"}},
        // Only the first 32 bytes are read, logged and converted; an
        // overlong number saturates instead of wrapping into a valid identity.
        ProbeCase{"LongerThan32",
                  "1234567890123456789012345678901234567890",
                  2147483647,
                  {"buf = 12345678901234567890123456789012 rd_len=32\n"}},
        ProbeCase{"WrapsTo23", "4294967319\n", 2147483647, {"buf = 4294967319\n rd_len=11\n"}},
        ProbeCase{"AtIntMin", "-2147483648\n", INT_MIN, {"buf = -2147483648\n rd_len=12\n"}},
        ProbeCase{"JustBelowIntMin", "-2147483649\n", INT_MIN, {"buf = -2147483649\n rd_len=12\n"}},
        // The digits pass exactly through INT_MAX before the last one.
        ProbeCase{"TenTimesIntMinAndMore",
                  "-21474836470\n",
                  INT_MIN,
                  {"buf = -21474836470\n rd_len=13\n"}},
        ProbeCase{
            "TenTimesIntMaxAndMore", "21474836470\n", INT_MAX, {"buf = 21474836470\n rd_len=12\n"}},
        ProbeCase{"VerticalTabFirst", "\v23\n", 23, {"buf = \v23\n rd_len=4\n"}},
        ProbeCase{"AtIntMax", "2147483647\n", INT_MAX, {"buf = 2147483647\n rd_len=11\n"}},
        ProbeCase{"JustAboveIntMax", "2147483648\n", INT_MAX, {"buf = 2147483648\n rd_len=11\n"}}),
    [](const ::testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.name); });

TEST_F(ModuleFrame, ProbeFailuresFromTheKernel) {
    touchscreen_device *dev = open_device();
    take_logs();

    tree_->put_directory("touchpanel_devices");  // O_RDWR on a directory
    EXPECT_EQ(dev->get_touchpanel_id(), -EISDIR);
    tree_->put_link("touchpanel_devices", "/proc/self/mem");  // the read fails with EIO
    EXPECT_EQ(dev->get_touchpanel_id(), -1);
    EXPECT_EQ(
        take_logs(),
        errors("touchscreen", {"Open /sys/touchscreen/touchpanel_devices failed\n",
                               "Read /sys/touchscreen/touchpanel_devices failed:rd_len= -1\n"}));
}

TEST_F(ModuleFrame, OpenWithoutBackendStillHandsOverTheRecord) {
    hw_device_t *device = nullptr;
    EXPECT_EQ(hw_module_open(module_, "touchscreen", &device), 0);
    ASSERT_NE(device, nullptr);
    devices_.push_back(reinterpret_cast<touchscreen_device *>(device));
    EXPECT_EQ(take_logs(),
              errors("touchscreen", {"Open /sys/touchscreen/touchpanel_devices failed\n",
                                     "Failed to find input driver\n"}));
    EXPECT_FALSE(tree_->exists("touchpanel_devices"));

    // The switch fields work without a backend.
    auto *dev = reinterpret_cast<touchscreen_device *>(device);
    tree_->put("ts_is_calling");
    EXPECT_EQ(dev->calling_switch(1), 0);
    EXPECT_EQ(tree_->get("ts_is_calling"), "1");
}

// What the shared object shows the world.
std::set<std::string> dynamic_symbols(const std::string &path, const char *which) {
    std::set<std::string> names;
    std::string command = "nm -D " + std::string(which) + " '" + path + "'";
    FILE *nm = popen(command.c_str(), "r");
    if (nm == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[512];
    while (fgets(line, sizeof(line), nm) != nullptr) {
        std::string text(line);
        size_t end = text.find_last_not_of("\n");
        size_t start = text.find_last_of(' ', end);
        std::string name = text.substr(start + 1, end - start);
        // The sanitizer's own ODR markers are instrumentation, not the module's.
        if (name.rfind("__odr_asan", 0) != 0) {
            names.insert(name.substr(0, name.find('@')));
        }
    }
    EXPECT_EQ(pclose(nm), 0) << command;
    return names;
}

std::string built_module() {
    return std::string(module_dir()) + "/" TOUCHSCREEN_HARDWARE_MODULE_ID ".default.so";
}

TEST(ModuleBinary, ExportsExactlyTheSystemSymbols) {
    std::set<std::string> expected = {
        "HMI",
        "touchscreen_dclick_enable",
        "touchscreen_lcd_state_set",
        "touchscreen_dclick_simulate_switch",
        "touchscreen_gloves_mode_switch",
        "touchscreen_calling_switch",
        "touchscreen_dclick_switch",
        "touchscreen_swipe_wakeup_switch",
        "touchscreen_interrupt_enable",
        "touchscreen_gesture_sign_switch",
        "touchscreen_gesture_letter_switch",
        "touchscreen_gesture_switch",
        "touchscreen_gesture_switch_export",
        "touchscreen_sensor_rx_tx",
        "gesture_couple_array",
        "syna_gesture_if",
        "syna3718_gesture_if",
        "gtp_gesture_if",
        "ReplaceCost",
        "GetScore",
        "synaptics_touchscreen_user_define_gesture_GetMatchScore",
    };
    EXPECT_EQ(dynamic_symbols(built_module(), "--defined-only"), expected);
}

TEST(ModuleBinary, NeedsNoAllocatorThreadsOrExceptions) {
    std::set<std::string> used = dynamic_symbols(built_module(), "--undefined-only");
    for (const char *forbidden :
         {"malloc", "realloc", "_Znwm", "_Znam", "_Znwj", "_Znaj", "__cxa_throw",
          "__cxa_allocate_exception", "__cxa_atexit", "__cxa_guard_acquire", "pthread_create",
          "__gxx_personality_v0"}) {
        EXPECT_EQ(used.count(forbidden), 0u) << "the module uses " << forbidden;
    }
    EXPECT_EQ(used.count("calloc"), 1u);  // the device record, and only that
    EXPECT_EQ(used.count("__android_log_print"), 1u);
}

// The libraries an ELF file names in DT_NEEDED, read from the file itself so
// that it works for any architecture's build.
template <typename Ehdr, typename Phdr, typename Dyn>
std::vector<std::string> needed_libraries(const std::string &image) {
    std::vector<std::string> names;
    const auto *eh = reinterpret_cast<const Ehdr *>(image.data());
    const auto *ph = reinterpret_cast<const Phdr *>(image.data() + eh->e_phoff);
    // Addresses in the dynamic section are virtual: map them through the loads.
    auto offset_of = [&](uint64_t address) -> uint64_t {
        for (int i = 0; i < eh->e_phnum; i++) {
            if (ph[i].p_type == PT_LOAD && address >= ph[i].p_vaddr &&
                address < ph[i].p_vaddr + ph[i].p_filesz) {
                return address - ph[i].p_vaddr + ph[i].p_offset;
            }
        }
        return 0;
    };
    for (int i = 0; i < eh->e_phnum; i++) {
        if (ph[i].p_type != PT_DYNAMIC) {
            continue;
        }
        const auto *dyn = reinterpret_cast<const Dyn *>(image.data() + ph[i].p_offset);
        uint64_t strtab = 0;
        for (const Dyn *d = dyn; d->d_tag != DT_NULL; d++) {
            if (d->d_tag == DT_STRTAB) {
                strtab = offset_of(d->d_un.d_ptr);
            }
        }
        for (const Dyn *d = dyn; d->d_tag != DT_NULL; d++) {
            if (d->d_tag == DT_NEEDED) {
                names.push_back(image.c_str() + strtab + d->d_un.d_val);
            }
        }
    }
    return names;
}

TEST(ModuleBinary, NeedsOnlyTheCLibraryAndTheLog) {
#ifdef KIVTS_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes are needed libraries of their own";
#endif
    std::ifstream in(built_module(), std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), static_cast<size_t>(EI_NIDENT));
    std::vector<std::string> needed =
        image[EI_CLASS] == ELFCLASS64 ? needed_libraries<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(image)
                                      : needed_libraries<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(image);
    std::sort(needed.begin(), needed.end());
    EXPECT_EQ(needed, (std::vector<std::string>{"libc.so.6", "liblog.so"}));
}

// What the loader sees on this architecture: the platform's ILP32 or LP64
// layout of the descriptor, the device header, and the record's last field.
TEST(ModuleBinary, LayoutIsThePlatformAbi) {
    const bool lp64 = sizeof(void *) == 8;
    EXPECT_EQ(sizeof(hw_module_t), lp64 ? 248u : 128u);
    EXPECT_EQ(sizeof(hw_device_t), lp64 ? 120u : 64u);
    EXPECT_EQ(offsetof(touchscreen_device, write_template_data),
              lp64 ? 120u + 51 * 8 : 64u + 51 * 4);
    EXPECT_EQ(sizeof(gesture_if), 39 * sizeof(void *));
    RecordProperty("hw_module_t", static_cast<int>(sizeof(hw_module_t)));
    RecordProperty("hw_device_t", static_cast<int>(sizeof(hw_device_t)));
    RecordProperty("last_field_offset",
                   static_cast<int>(offsetof(touchscreen_device, write_template_data)));
}

#ifndef KIVTS_SANITIZED  // the sanitizers add constructors of their own
TEST(ModuleBinary, HasNoStaticConstructors) {
    FILE *nm = popen(("nm '" + built_module() + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    while (fgets(line, sizeof(line), nm) != nullptr) {
        EXPECT_EQ(strstr(line, "_GLOBAL__sub_I"), nullptr) << "a static constructor: " << line;
    }
    EXPECT_EQ(pclose(nm), 0);
}
#endif

}  // namespace
}  // namespace kivts_test

namespace kivts_test {
namespace {

// What a service without write access sees: the kernel refuses the open
// flags themselves. Root passes every permission check, so as root the calls
// run in a child that has become nobody.
TEST_F(ModuleTest, OpenFlagsAreCheckedByTheKernel) {
    touchscreen_device *dev = open_backend("23");
    ASSERT_NE(dev, nullptr);
    // The direct functions open read-write, the backends read-only or
    // write-only: each file lets exactly one kind of open through.
    struct {
        const char *node, *content;
        mode_t mode;
    } files[] = {
        {"gloves_mode_switch", "0", 0222}, {"sensor_rx_tx", "16\n", 0444},
        {"guest/enrol", "0\n", 0222},      {"guest/attn", "7\n", 0444},
        {"guest/threshold", "5\n", 0444},  {"guest/score", "9\n", 0222},
    };
    for (auto &f : files) {
        tree_->put(f.node, f.content);
        chmod(tree_->host_path(f.node).c_str(), f.mode);
    }
    chmod(tree_->root().c_str(), 0755);  // mkdtemp made it 0700

    // One bit per call whose result is not the kernel's answer to its flags.
    auto calls = [dev] {
        int wrong = 0;
        wrong |= (dev->gloves_mode_switch(1) != -EACCES) << 0;
        wrong |= (dev->sensor_rx_tx() != -EACCES) << 1;
        wrong |= (dev->set_enrol(1) != 0) << 2;
        wrong |= (dev->get_attn() != 7) << 3;
        wrong |= (dev->set_threshold(50) != -1) << 4;
        wrong |= (dev->get_score() != -1) << 5;
        return wrong;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(calls(), 0);
    } else {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(100);
            }
            _exit(calls());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "bits: 0 gloves, 1 sensor, 2 enrol, 3 attn, 4 threshold, 5 score; 100 no setuid";
    }
    EXPECT_EQ(tree_->get("gloves_mode_switch"), "0");
    EXPECT_EQ(tree_->get("guest/enrol"), "1\n");
    EXPECT_EQ(tree_->get("guest/threshold"), "5\n");
}

}  // namespace
}  // namespace kivts_test
