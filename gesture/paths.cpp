// Attribute paths of the backends, built at init under the driver's folder.
#include <string.h>

#include "gesture/gesture.h"

namespace kivts {

void build_guest_paths(char (*paths)[kAttrPathSize], const char *const *names, int count) {
    for (int i = 0; i < count; i++) {
        const size_t dir = sizeof(kDriverDir) - 1;
        memcpy(paths[i], kDriverDir, dir);
        paths[i][dir] = '/';
        memcpy(paths[i] + dir + 1, names[i], strlen(names[i]) + 1);
    }
}

}  // namespace kivts
