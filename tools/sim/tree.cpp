// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/tree.h"

#include "shared/files.h"
#include "shared/text.h"
#include "tools/device/nodes.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace tsctl {

using kivts_shared::write_file;

namespace {

// Byte i is (i * 37 + seed) mod 256, so the same arguments give the same bytes on each read. With
// seed 3 the bytes start 3, 40, 77, and i = 7 wraps from 262 to 6. As 37 is odd, no value repeats
// within 256 bytes; a long result can hold zero bytes and newlines, so handle it by its size, not
// as a C string.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = static_cast<char>((i * 37 + seed) & 0xff);
    }
    return s;
}

}  // namespace

// sim_content serves these bytes as guest_signature and reports 29 as guest_max_sig_length; a
// longer list would break the limit the same tree states.
std::vector<unsigned char> sim_drawn_signature() {
    return {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
}

// Every file of the driver needs a case here, so a new one cannot be forgotten.
std::string sim_content(kivts::node_id node, const std::string &panel) {
    using kivts::node_id;
    // Without a default label, a compiler that checks enum switches can warn about an enumerator
    // that has no case.
    switch (node) {
        // "none": a panel whose identity no backend claims.
        case node_id::touchpanel_devices:
            // The one reply that depends on the panel: "23" gives "23\n", "none" gives "0\n". The
            // name is not checked here; is_sim_panel does that.
            return (panel == "none" ? "0" : panel) + "\n";
        case node_id::dclick_proximity_switch:
        case node_id::dclick_lcd_state:
        case node_id::dclick_simulate_switch:
        case node_id::gloves_mode_switch:
        case node_id::ts_is_calling:
        case node_id::dclick_switch:
        case node_id::swipe_switch:
        case node_id::interrupt_enable:
        case node_id::gesture_sign_switch:
        case node_id::gesture_letter_switch:
        case node_id::gesture_switch:
        case node_id::gesture_switch_export:
            return "";
        case node_id::sensor_rx_tx:
            return "16\n";
        // the guest engine's
        case node_id::guest_attn:
            return "1\n";
        case node_id::guest_enable:
            return "1\n";
        case node_id::guest_enrol:
            return "0\n";
        case node_id::guest_mode:
            return "0\n";
        case node_id::guest_threshold:
            return "50\n";
        case node_id::guest_score:
            return "87\n";
        case node_id::guest_index:
            return "2\n";
        case node_id::guest_signature:
            return kivts_shared::hex_list(sim_drawn_signature()) + "\n";
        case node_id::guest_detection:
            // No newline, unlike the number replies around it.
            return "0x1f";
        case node_id::guest_max_sig_length:
            return "29\n";
        case node_id::guest_max_num_of_sigs:
            return "10\n";
        case node_id::guest_gesture_enable:
            return "1\n";
        case node_id::guest_coordinates:
            return "1 2 3 4\n";
        case node_id::guest_gesture_point:
            return pattern(48, 3);
        // the template engine's
        case node_id::guest_engine_enable:
            return "1\n";
        case node_id::guest_detection_enable:
            return "1\n";
        case node_id::guest_detection_index:
            return "3\n";
        case node_id::guest_detection_score:
            return "0x5a\n";
        case node_id::guest_registration_enable:
            return "0\n";
        case node_id::guest_registration_begin:
            return "0\n";
        case node_id::guest_registration_status:
            return "2\n";
        case node_id::guest_template_size:
            return "256\n";
        case node_id::guest_template_max_index:
            return "9\n";
        case node_id::guest_template_detection:
            return "1\n";
        case node_id::guest_template_index:
            // The explicit length keeps the zero byte after the digit; built from the literal
            // alone, the string would stop at one byte.
            return std::string("0\0", 2);
        case node_id::guest_template_valid:
            return "1\n";
        case node_id::guest_template_clear:
            return "";
        case node_id::guest_template_data:
            // The length equals the guest_template_size reply; change both together.
            return pattern(256, 11);
        case node_id::guest_trace_size:
            return "64\n";
        case node_id::guest_trace_data:
            // Likewise tied to the guest_trace_size reply of 64.
            return pattern(64, 5);
        // the GTP engine's
        case node_id::user_defined_gesture_enable:
            return "1\n";
    }
    // Reached only by a value that matches no case.
    return "";
}

bool is_sim_panel(const std::string &panel) {
    return panel == "none" || sim_backend(panel) != nullptr;
}

std::string sim_panels_text() {
    std::string out;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        out += std::string(b.identity_text) + ", ";
    }
    // Cuts the last ", ", so "23, 28, " becomes "23, 28 or none".
    return out.substr(0, out.size() - 2) + " or none";
}

const kivts::backend_desc *sim_backend(const std::string &panel) {
    // Iterates by reference because the returned pointer must refer to the table's own entry; the
    // address of a loop copy would dangle. The identity is compared as exact text, so "023" does
    // not find "23".
    for (const kivts::backend_desc &b : kivts::kBackends) {
        if (panel == b.identity_text) {
            return &b;
        }
    }
    return nullptr;
}

}  // namespace tsctl
