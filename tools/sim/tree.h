// SPDX-License-Identifier: Apache-2.0
// Simulated touch-screen drivers for a laptop: an attribute tree with
// plausible replies in every file the module uses for one panel.
#ifndef KIVTS_TOOLS_SIM_TREE_H
#define KIVTS_TOOLS_SIM_TREE_H

#include <string>
#include <vector>

#include "driver/nodes.h"
#include "gesture/backends.h"

namespace tsctl {

// A listed backend's identity ("23") or "none", a panel no backend claims.
bool is_sim_panel(const std::string &panel);

// The panels --sim takes, for messages: "23, 28, 41 or none".
std::string sim_panels_text();

// The backend whose panel --sim simulates; null for "none".
const kivts::backend_desc *sim_backend(const std::string &panel);

// The signature the simulated guest driver reports after an enrolment or a
// detection: a stroke to the right that bends down, as direction codes.
std::vector<unsigned char> sim_drawn_signature();

// What the simulated driver holds in a file of the panel's tree.
std::string sim_content(kivts::node_id node, const std::string &panel);

}  // namespace tsctl

#endif
