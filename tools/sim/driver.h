// SPDX-License-Identifier: Apache-2.0
// The simulated touch-screen driver of panels 23, 28 and 41 (and "none"):
// a model of the driver's attributes, served with the kernel's sysfs rules
// by the attribute filesystem. A write is parsed as the driver parses it (a
// text it rejects fails the write with EINVAL), a read shows the driver's
// state, and the simulated controller changes its recognition files and
// notifies them when a gesture is drawn. Host only.
#ifndef KIVTS_TOOLS_SIM_DRIVER_H
#define KIVTS_TOOLS_SIM_DRIVER_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "attrfs/attrfs.h"
#include "driver/nodes.h"
#include "tools/device/recorded.h"

namespace tsctl {

class sim_driver {
  public:
    // The driver of `panel` ("23", "28", "41" or "none"). With `state_dir`
    // its state is kept there, one file an attribute under
    // state_dir/sys/touchscreen, so that it can be read and edited between
    // runs: a folder this tool made for the same panel is taken as it is
    // (an attribute whose file was removed is missing), one made for another
    // panel is made afresh, a new folder is made; anything else (a link, a
    // folder of another user, one holding other files) is refused. Null,
    // with `error` set, when refused; `usage` then tells a refusal of the
    // folder from a failure to make it.
    static std::unique_ptr<sim_driver> make(const std::string &panel, const std::string &state_dir,
                                            std::string *error, bool *usage);
    // A capture's files, served as the phone answered: the recorded reply,
    // mode, owner and label; a recorded refused open or failed read fails
    // again; a write replaces the reply, as a driver's store would.
    static std::unique_ptr<sim_driver> replay(std::vector<served_file> files,
                                              const capturing_user &user);
    virtual ~sim_driver() = default;

    // Serves the attributes on `mountpoint`, an existing empty folder; in a
    // mount namespace of this process's own, the namespace's end unmounts.
    virtual bool mount(const std::string &mountpoint, bool own_namespace, std::string *error) = 0;
    // Sets an attribute's state as the controller does, and notifies it.
    virtual void controller_sets(kivts::node_id node, const std::string &state) = 0;
    virtual void stop() = 0;
};

// Empty when the simulated driver can be served here; otherwise why not and
// what to install.
std::string sim_driver_unavailable();

}  // namespace tsctl

#endif
