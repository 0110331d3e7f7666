// SPDX-License-Identifier: Apache-2.0
// The platform linker's view of the module: which linker namespace a process
// loads it in, and whether the service's namespace can link every library
// the module needs. The service loads the module in the sphal namespace of
// its section, which links the LLNDK and VNDK-SP libraries alone; a vendor
// process such as tsctl loads it in its own, which links far more, so a
// module tsctl loads may still fail in the service.
#ifndef KIVTS_TOOLS_DEVICE_LINKER_H
#define KIVTS_TOOLS_DEVICE_LINKER_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tsctl {

// Where the platform generates the configuration from API 30 on, the
// oldest platform tsctl runs on.
constexpr char kLinkerConfig[] = "/linkerconfig/ld.config.txt";
// The executable the service runs (system_server is an app_process).
constexpr char kServiceExecutable64[] = "/system/bin/app_process64";
constexpr char kServiceExecutable32[] = "/system/bin/app_process32";

// A linker configuration as the linker reads it: "dir.SECTION = PATH"
// lines, then "[SECTION]" blocks of "namespace.NAME.PROPERTY = VALUE" and
// "+=" lines.
struct linker_config {
    std::vector<std::pair<std::string, std::string>> dirs;  // section, folder
    // section: property ("namespace.sphal.links"): its values in order
    std::map<std::string, std::map<std::string, std::vector<std::string>>> sections;
};

linker_config parse_linker_config(const std::string &text);

// The section of the executable: the one whose folder is the longest prefix
// of its path; empty when none is.
std::string linker_section(const linker_config &config, const std::string &executable);

// What a namespace may link: libraries other namespaces give it by name
// (its link.OTHER.shared_libs), and its own search paths (${LIB} resolved).
struct namespace_links {
    bool found = false;  // the section has the namespace
    bool all = false;    // a link.OTHER.allow_all_shared_libs
    std::set<std::string> libraries;
    std::vector<std::string> search_paths;
};

namespace_links links_of(const linker_config &config, const std::string &section,
                         const std::string &name, bool lp64);

// The libraries of `needed` the namespace cannot link: neither given by a
// link nor a file in one of its search paths.
std::vector<std::string> unlinkable(const namespace_links &links,
                                    const std::vector<std::string> &needed);

// The DT_NEEDED entries of an ELF shared object (32- or 64-bit, little
// endian), in order. False, with the reason, when the file is no such
// object; at most a bounded size is read.
bool elf_needed(const std::string &file, std::vector<std::string> *needed, std::string *error);

// The namespace a process of `section` loads the module in: through
// libhardware, a vendor process's own ("default"), any other process's
// "sphal"; loaded by file (--module), the process's own.
std::string module_namespace(const std::string &section, bool by_file);

// This process's executable, from /proc/self/exe; empty when unknown.
std::string own_executable();

// Where this process loaded the module, as the configuration at
// `config_path` tells for `executable`: the namespace "default" of [vendor]
// (/linkerconfig/ld.config.txt); else why it cannot tell.
std::string loaded_namespace_text(const std::string &config_path, const std::string &executable,
                                  bool by_file);

// The module file's DT_NEEDED against the service's sphal namespace, as the
// configuration at `config_path` has it. Not checked where there is none
// (a host).
struct service_links {
    bool checked = false;
    std::string section;  // the service's, "system"
    std::vector<std::string> needed;
    std::vector<std::string> cannot_link;
    std::string error;  // the check could not be made, and why
};

service_links check_service_links(const std::string &config_path, const std::string &module_file,
                                  bool lp64);

}  // namespace tsctl

#endif
