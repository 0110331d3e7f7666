// SPDX-License-Identifier: Apache-2.0
// Simulated touch-screen drivers for a laptop: an attribute tree with
// plausible replies in every file the module uses for one panel.
#ifndef KIVTS_TOOLS_TSCTL_SIM_H
#define KIVTS_TOOLS_TSCTL_SIM_H

#include <string>

namespace tsctl {

// "23", "28", "41" or "none".
bool is_sim_panel(const std::string &panel);

// Writes root/sys/touchscreen/... for the panel. False, with `error` set,
// when a file cannot be written.
bool sim_populate(const std::string &root, const std::string &panel, std::string *error);

}  // namespace tsctl

#endif
