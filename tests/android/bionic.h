/* SPDX-License-Identifier: Apache-2.0 */
/* Included first in the check of the device build: what bionic refuses that
 * the host's C library takes. Its faccessat fails with EINVAL for any flag
 * at all (AT_EACCESS, AT_SYMLINK_NOFOLLOW, or the same bits written as a
 * number), so a device build must not name AT_EACCESS, and every call's
 * flags must be a constant 0. */
#include <fcntl.h>
#include <unistd.h>
#undef AT_EACCESS
#pragma GCC poison AT_EACCESS
#ifdef __cplusplus
namespace kivts_bionic {
template <int kFlags>
constexpr int faccessat_flags() {
    static_assert(kFlags == 0, "bionic's faccessat refuses every flag with EINVAL");
    return kFlags;
}
}  // namespace kivts_bionic
#define faccessat(dirfd, path, mode, flags) \
    faccessat(dirfd, path, mode, ::kivts_bionic::faccessat_flags<(flags)>())
#endif
