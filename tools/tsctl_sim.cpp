#include "tools/tsctl_sim.h"

#include "support/files.h"
#include "support/text.h"
#include "tools/tsctl_nodes.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace tsctl {

using kivts_support::write_file;

namespace {

struct sim_file {
    const char *node;
    std::string content;
};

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

// What the simulated driver holds in each file it fills; every other file
// of the panel is empty.
std::string sim_content(const std::string &node) {
    static const std::vector<sim_file> files = {
        {"sensor_rx_tx", "16\n"},
        // the guest engine, panel 23
        {"guest/attn", "1\n"},
        {"guest/enable", "1\n"},
        {"guest/enrol", "0\n"},
        {"guest/mode", "0\n"},
        {"guest/threshold", "50\n"},
        {"guest/score", "87\n"},
        {"guest/index", "2\n"},
        {"guest/signature", kivts_support::hex_list(sim_drawn_signature()) + "\n"},
        {"guest/detection", "0x1f"},
        {"guest/max_sig_length", "29\n"},
        {"guest/max_num_of_sigs", "10\n"},
        {"guest/gesture_enable", "1\n"},
        {"guest/coordinates", "1 2 3 4\n"},
        {"guest/gesture_point", pattern(48, 3)},
        // the template engine, panel 28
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
        {"guest/template_data", pattern(256, 11)},
        {"guest/trace_size", "64\n"},
        {"guest/trace_data", pattern(64, 5)},
        // the GTP engine, panel 41
        {"user_defined_gesture_enable", "1\n"},
    };
    for (const sim_file &f : files) {
        if (node == f.node) {
            return f.content;
        }
    }
    return "";
}

// The gesture table the panel's identity selects.
const char *sim_backend(const std::string &panel) {
    return panel == "23"   ? "syna_gesture_if"
           : panel == "28" ? "syna3718_gesture_if"
           : panel == "41" ? "gtp_gesture_if"
                           : "";
}

}  // namespace

bool is_sim_panel(const std::string &panel) {
    return panel == "23" || panel == "28" || panel == "41" || panel == "none";
}

bool sim_populate(const std::string &root, const std::string &panel, std::string *error) {
    const std::string base = root + "/sys/touchscreen/";
    const std::string backend = sim_backend(panel);
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        if (row.backend != nullptr && backend != row.backend) {
            continue;
        }
        // "none": a panel whose identity no backend claims.
        const std::string content = strcmp(row.node, "touchpanel_devices") == 0
                                        ? (panel == "none" ? "0" : panel) + "\n"
                                        : sim_content(row.node);
        if (!write_file(base + row.node, content, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace tsctl
