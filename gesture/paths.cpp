// Attribute paths of the backends, built at init under the driver's folder.
#include <stdio.h>
#include <string.h>

#include "gesture/gesture.h"

namespace kivts {

int build_guest_paths(char *base_dir, char (*paths)[kAttrPathSize], const char *const *names,
                      int count) {
    memset(base_dir, 0, kAttrPathSize);
    memcpy(base_dir, kDriverDir, sizeof(kDriverDir));
    for (int i = 0; i < count; i++) {
        if (snprintf(paths[i], kAttrPathSize, "%s/%s", base_dir, names[i]) >=
            static_cast<int>(kAttrPathSize)) {
            return -1;
        }
    }
    return 0;
}

}  // namespace kivts
