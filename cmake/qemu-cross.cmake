# SPDX-License-Identifier: Apache-2.0
# The common part of the cross toolchain files: Debian's cross compiler for
# KIVTS_TRIPLE, and every test binary started through qemu-KIVTS_QEMU-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KIVTS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KIVTS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KIVTS_TRIPLE})

# The preload comes from the foreign umockdev package, unpacked into the build
# tree (scripts/prepare-cross); the guest's loader finds it through
# LD_LIBRARY_PATH, and children started through binfmt find their libc
# through QEMU_LD_PREFIX. The randomised tests run fewer rounds under
# emulation.
set(KIVTS_FOREIGN_ROOT "${CMAKE_BINARY_DIR}/foreign")
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${KIVTS_QEMU}-static -L /usr/${KIVTS_TRIPLE}
    -E LD_LIBRARY_PATH=${KIVTS_FOREIGN_ROOT}/usr/lib/${KIVTS_TRIPLE}
    -E QEMU_LD_PREFIX=/usr/${KIVTS_TRIPLE}
    -E KIVTS_UNDER_EMULATION=1)
