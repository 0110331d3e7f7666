// SPDX-License-Identifier: Apache-2.0
// The driver's files as the policy check reads them: each path below the
// sysfs root and the file permissions the module's opens of it need, from the
// module's own list. The folders come first, with the search a path walk
// needs.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "driver/nodes.h"

int main() {
    const size_t root = strlen("/sys");
    printf("dir %s search\n", KIVTS_DRIVER_DIR + root);
    printf("dir %s/guest search\n", KIVTS_DRIVER_DIR + root);
    for (const kivts::driver_node_desc &node : kivts::kDriverNodes) {
        bool read = false;
        bool write = false;
        for (int flags : {node.read_flags, node.write_flags}) {
            if (flags == kivts::kNeverOpened) {
                continue;
            }
            const int access = flags & O_ACCMODE;
            read = read || access == O_RDONLY || access == O_RDWR;
            write = write || access == O_WRONLY || access == O_RDWR;
        }
        printf("file %s open%s%s\n", node.path + root, read ? " read" : "", write ? " write" : "");
    }
    return 0;
}
