// SPDX-License-Identifier: Apache-2.0
// Finding and loading the module the way the platform's loader does, and
// telling which backend the open selected.
#include "tools/device/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "driver/nodes.h"
#include "driver/reply.h"
#include "gesture/backends.h"
#include "platform/hw_loader.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/options.h"
#include "tools/device/linker.h"

namespace tsctl {
namespace {

constexpr char kModuleId[] = TOUCHSCREEN_HARDWARE_MODULE_ID;

#ifdef __ANDROID__
// The linker namespace a load by this process lands in, for -v: the service
// loads the module in "sphal", which links far fewer libraries.
std::string namespace_note(bool by_file) {
    return " in " + loaded_namespace_text(kLinkerConfig, own_executable(), by_file) +
           "; the service loads it in \"sphal\" (tsctl doctor checks what that links)";
}
#else
std::string namespace_note(bool) {
    return "";
}
#endif

#ifndef __ANDROID__
std::string exe_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return "";
    }
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.find_last_of('/'));
}

// The host has no system properties.
std::string system_property(const char *) {
    return "";
}

#endif

// The machine an ELF file is built for, from its header: "aarch64"; empty
// for a file that is no ELF.
std::string elf_machine(const std::string &file) {
    unsigned char header[20] = {};
    FILE *f = fopen(file.c_str(), "rb");
    const bool read = f != nullptr && fread(header, 1, sizeof(header), f) == sizeof(header);
    if (f != nullptr) {
        fclose(f);
    }
    if (!read || memcmp(header, "\177ELF", 4) != 0) {
        return "";
    }
    // e_machine, in the file's own byte order.
    const unsigned machine =
        header[5] == 2 ? (header[18] << 8) | header[19] : header[18] | (header[19] << 8);
    switch (machine) {
        case 3:
            return "x86";
        case 40:
            return "32-bit ARM";
        case 62:
            return "x86-64";
        case 183:
            return "aarch64";
        default:
            return "machine " + std::to_string(machine);
    }
}

int load_file(const std::string &file, bool verbose, loaded_module *m) {
    char error[1024] = {};
    if (hw_module_load_file(file.c_str(), kModuleId, &m->module, error, sizeof(error)) != 0) {
        // The loader says "No such file" for a module of another machine.
        const std::string theirs = elf_machine(file), ours = elf_machine("/proc/self/exe");
        if (!theirs.empty() && !ours.empty() && theirs != ours) {
            say("cannot load %s: it is a module for %s, and this tsctl runs on %s "
                "(use the tsctl of that build)",
                kivts_shared::printable(file).c_str(), theirs.c_str(), ours.c_str());
        } else {
            say("%s", kivts_shared::printable(error).c_str());
        }
        return kExitModule;
    }
    m->ours = true;
    if (verbose) {
        say("loaded %s%s", kivts_shared::printable(file).c_str(), namespace_note(true).c_str());
    }
    return kExitOk;
}

}  // namespace

std::string module_file(const loaded_module &m) {
    Dl_info info = {};
    return m.module != nullptr && dladdr(m.module, &info) != 0 && info.dli_fname != nullptr
               ? info.dli_fname
               : "";
}

void *loaded_module::symbol(const char *name) const {
    return dlsym(module->dso, name);
}

loaded_module::~loaded_module() {
    if (device != nullptr) {
        device->common.close(&device->common);
    }
    // A module the platform's libhardware loaded stays loaded, as it does for
    // the service.
    if (ours) {
        hw_module_unload(module);
    }
}

std::vector<std::string> platform_module_files(property_reader read_property, bool lp64) {
    static const char *const kVariantProperties[] = {
        ("ro.hardware." TOUCHSCREEN_HARDWARE_MODULE_ID),
        "ro.hardware",
        "ro.product.board",
        "ro.board.platform",
        "ro.arch",
    };
    std::vector<std::string> variants;
    for (const char *property : kVariantProperties) {
        std::string variant = read_property(property);
        // A variant names a file in the folder, never a path.
        if (!variant.empty() && variant.find('/') == std::string::npos && variant != "." &&
            variant != "..") {
            variants.push_back(variant);
        }
    }
    variants.push_back("default");
    const std::string lib = lp64 ? "lib64/hw" : "lib/hw";
    std::vector<std::string> files;
    for (const std::string &variant : variants) {
        for (const char *partition : {"/odm/", "/vendor/", "/system/"}) {
            files.push_back(partition + lib + "/" + kModuleId + "." + variant + ".so");
        }
    }
    return files;
}

int load_module(const std::string &path, bool verbose, loaded_module *m) {
    if (!path.empty()) {
        return load_file(path, verbose, m);
    }
#ifdef __ANDROID__
    // The same search the service's hw_get_module makes, variants and all.
    // Looked up at run time, so that an NDK build, which has no libhardware
    // to link, gets the platform's own too.
    using get_module_function = int (*)(const char *, const hw_module_t **);
    void *libhardware = dlopen("libhardware.so", RTLD_NOW);
    auto get_module = reinterpret_cast<get_module_function>(
        libhardware != nullptr ? dlsym(libhardware, "hw_get_module") : nullptr);
    if (get_module == nullptr) {
        say("cannot load the platform's libhardware: %s", dlerror());
        return kExitModule;
    }
    const hw_module_t *module = nullptr;
    if (int rc = get_module(kModuleId, &module); rc != 0 || module == nullptr) {
        say("the platform finds no %s module: %s", kModuleId,
            rc < 0 ? strerror(-rc) : "no descriptor");
        return kExitModule;
    }
    m->module = module;
    if (verbose) {
        const std::string file = module_file(*m);
        say("loaded %s%s", file.empty() ? "(file unknown)" : file.c_str(),
            namespace_note(false).c_str());
    }
    return kExitOk;
#else
#ifdef __LP64__
    std::vector<std::string> files = platform_module_files(system_property, true);
#else
    std::vector<std::string> files = platform_module_files(system_property, false);
#endif
    const std::string file = std::string("/") + kModuleId + ".default.so";
    files.push_back(exe_dir() + "/../" KIVTS_INSTALL_LIBDIR "/hw" + file);  // an installed prefix
    files.push_back(exe_dir() + "/../hw" + file);                           // the build tree
    files.push_back(KIVTS_MODULE_DIR + file);
    for (const std::string &candidate : files) {
        if (access(candidate.c_str(), F_OK) == 0) {
            return load_file(candidate, verbose, m);
        }
    }
    say("no %s module found; tried:", kModuleId);
    for (const std::string &candidate : files) {
        fprintf(stderr, "  %s\n", candidate.c_str());
    }
    return kExitModule;
#endif
}

int open_device(loaded_module *m) {
    hw_device_t *device = nullptr;
    int rc;
    {
        const timed_call timed("the device open",
                               "its identity probe blocks on touchpanel_devices (a FIFO with no "
                               "writer?)");
        rc = hw_module_open(m->module, "touchscreen", &device);
    }
    if (rc != 0 || device == nullptr) {
        if (rc != 0) {
            say("the module's open failed: %d%s%s", rc, rc < 0 ? ", " : "",
                rc < 0 ? strerror(-rc) : "");
        } else {
            say("the module's open returned 0 but no device");
        }
        return kExitModule;
    }
    m->device = reinterpret_cast<touchscreen_device *>(device);
    return kExitOk;
}

const char *backend_name(const loaded_module &m, int identity, const gesture_if **table) {
    *table = nullptr;
    const auto *registry = static_cast<const gesture_couple *>(m.symbol("gesture_couple_array"));
    if (registry == nullptr) {
        return "none";
    }
    for (int i = 0; i < GESTURE_COUPLE_COUNT; i++) {
        if (registry[i].touchpanel_id != identity) {
            continue;
        }
        *table = registry[i].gesture_if;
        for (const kivts::backend_desc &b : kivts::kBackends) {
            if (m.symbol(b.table) == *table) {
                return b.table;
            }
        }
        return "unknown";
    }
    return "none";
}

std::string known_identities(const loaded_module &m) {
    const auto *registry = static_cast<const gesture_couple *>(m.symbol("gesture_couple_array"));
    std::string out;
    for (int i = 0; registry != nullptr && i < GESTURE_COUPLE_COUNT; i++) {
        out += (i ? ", " : "") + std::to_string(registry[i].touchpanel_id);
    }
    return out;
}

const gesture_if *backend_table(const loaded_module &m, const char *name) {
    return name == nullptr ? nullptr : static_cast<const gesture_if *>(m.symbol(name));
}

int identity_of_reply(const std::string &reply) {
    constexpr size_t kRead = kivts::driver_node(kivts::node_id::touchpanel_devices).read_size;
    int identity = -1;
    kivts::parse_decimal(reply.data(), reply.size() < kRead ? reply.size() : kRead, &identity);
    return identity;
}

bool identity_replied(int identity) {
    constexpr kivts::driver_node_desc node = kivts::driver_node(kivts::node_id::touchpanel_devices);
    const int fd = open(node.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[node.read_size];
    const ssize_t n = read(fd, text, sizeof(text));
    close(fd);
    return n > 0 && identity_of_reply(std::string(text, static_cast<size_t>(n))) == identity;
}

selection opened_selection(const loaded_module &m) {
    int identity;
    {
        const timed_call timed("get_touchpanel_id",
                               "touchpanel_devices blocks (a FIFO with no writer?)");
        identity = m.device->get_touchpanel_id();
    }
    selection s = {identity, nullptr, nullptr};
    s.backend = backend_name(m, s.identity, &s.table);
    return s;
}

selection selection_for(const field &f, const loaded_module &m) {
    return f.slot < 0 ? selection{0, nullptr, nullptr} : opened_selection(m);
}

bool is_provided(const field &f, const selection &opened, const loaded_module &m) {
    if (f.slot < 0) {
        return true;
    }
    const gesture_if *table = opened.table;
    const char *backend = opened.backend;
    if (is_filled(f, table)) {
        return true;
    }
    if (table == nullptr && opened.identity < -1 && identity_replied(opened.identity)) {
        say("the panel identity file replies %d, which selects no backend: %s is not provided "
            "(see tsctl doctor)",
            opened.identity, f.name);
    } else if (table == nullptr && opened.identity < 0) {
        // -1 is a failed read or a reply with no number; below, the open's error.
        say("the panel identity could not be read (%d%s%s): no backend is selected, "
            "so %s is not provided (see tsctl doctor)",
            opened.identity, opened.identity < -1 ? ", " : ": a failed read or no number",
            opened.identity < -1 ? strerror(-opened.identity) : "", f.name);
    } else if (table == nullptr) {
        say("identity %d selects no backend (known: %s): %s is not provided", opened.identity,
            known_identities(m).c_str(), f.name);
    } else {
        say("backend %s does not provide %s", backend, f.name);
    }
    return false;
}

}  // namespace tsctl
