#include "tools/tsctl_sim.h"

#include "support/files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace tsctl {

namespace {

struct sim_file {
    const char *node;
    std::string content;
};

std::string hex_line(const std::vector<unsigned char> &bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(b, sizeof(b), i + 1 < bytes.size() ? "%02x " : "%02x\n", bytes[i]);
        s += b;
    }
    return s;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = static_cast<char>((i * 37 + seed) & 0xff);
    }
    return s;
}

// The signature the simulated guest driver reports after an enrolment:
// a stroke to the right that bends down, as direction codes 1 to 18.
std::vector<unsigned char> sim_drawn_signature() {
    return {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
}

// The switch and sensor files every panel has.
const std::vector<sim_file> &common_files() {
    static const std::vector<sim_file> files = {
        {"dclick_proximity_switch", ""},
        {"dclick_lcd_state", ""},
        {"dclick_simulate_switch", ""},
        {"gloves_mode_switch", ""},
        {"ts_is_calling", ""},
        {"dclick_switch", ""},
        {"swipe_switch", ""},
        {"interrupt_enable", ""},
        {"gesture_sign_switch", ""},
        {"gesture_letter_switch", ""},
        {"gesture_switch", ""},
        {"gesture_switch_export", ""},
        {"sensor_rx_tx", "16\n"},
    };
    return files;
}

std::vector<sim_file> panel_files(const std::string &panel) {
    if (panel == "23") {
        return {
            {"guest/attn", "1\n"},
            {"guest/enable", "1\n"},
            {"guest/enrol", "0\n"},
            {"guest/mode", "0\n"},
            {"guest/threshold", "50\n"},
            {"guest/score", "87\n"},
            {"guest/index", "2\n"},
            {"guest/signature", hex_line(sim_drawn_signature())},
            {"guest/detection", "0x1f"},
            {"guest/max_sig_length", "29\n"},
            {"guest/max_num_of_sigs", "10\n"},
            {"guest/gesture_enable", "1\n"},
            {"guest/coordinates", "10 20 30 40\n"},
            {"guest/gesture_point", pattern(48, 3)},
        };
    }
    if (panel == "28") {
        return {
            {"guest/engine_enable", "1\n"},
            {"guest/detection_enable", "1\n"},
            {"guest/detection_index", "3\n"},
            {"guest/detection_score", "0x5a\n"},
            {"guest/registration_enable", "0\n"},
            {"guest/registration_begin", "0\n"},
            {"guest/registration_status", "2\n"},
            {"guest/template_size", "256\n"},
            {"guest/template_max_index", "9\n"},
            {"guest/template_detection", "1\n"},
            {"guest/template_index", std::string("0\0", 2)},
            {"guest/template_valid", "1\n"},
            {"guest/template_clear", ""},
            {"guest/template_data", pattern(256, 11)},
            {"guest/trace_size", "64\n"},
            {"guest/trace_data", pattern(64, 5)},
        };
    }
    if (panel == "41") {
        return {{"user_defined_gesture_enable", "1\n"}};
    }
    return {};
}

bool write_file(const std::string &path, const std::string &content, std::string *error) {
    kivts_support::make_parents(path);
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(content.data(), 1, content.size(), f) != content.size()) {
        *error = "cannot write " + path + ": " + strerror(errno);
        if (f != nullptr) {
            fclose(f);
        }
        return false;
    }
    if (fclose(f) != 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool is_sim_panel(const std::string &panel) {
    return panel == "23" || panel == "28" || panel == "41" || panel == "none";
}

bool sim_populate(const std::string &root, const std::string &panel, std::string *error) {
    const std::string base = root + "/sys/touchscreen/";
    // "none": a panel whose identity no backend claims.
    if (!write_file(base + "touchpanel_devices", (panel == "none" ? "0" : panel) + "\n", error)) {
        return false;
    }
    for (const sim_file &f : common_files()) {
        if (!write_file(base + f.node, f.content, error)) {
            return false;
        }
    }
    for (const sim_file &f : panel_files(panel)) {
        if (!write_file(base + f.node, f.content, error)) {
            return false;
        }
    }
    return true;
}

void sim_remove(const std::string &root) {
    kivts_support::remove_tree(root);
}

}  // namespace tsctl
