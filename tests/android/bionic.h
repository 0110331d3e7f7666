/* SPDX-License-Identifier: Apache-2.0 */
/* Included first in the check of the device build: what bionic refuses that
 * the host's C library takes. Its faccessat fails with EINVAL for any flag,
 * so a device build must not name AT_EACCESS. */
#include <fcntl.h>
#undef AT_EACCESS
#pragma GCC poison AT_EACCESS
