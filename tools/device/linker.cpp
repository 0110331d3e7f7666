// SPDX-License-Identifier: Apache-2.0
#include "tools/device/linker.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "shared/files.h"

namespace tsctl {
namespace {

std::string trimmed(const std::string &s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> split(const std::string &s, char at) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string item; std::getline(in, item, at);) {
        item = trimmed(item);
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads `size` bytes at `offset`, all or nothing.
bool read_at(int fd, uint64_t offset, void *out, size_t size) {
    auto *p = static_cast<char *>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) {
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

uint64_t little(const unsigned char *p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = bytes; i > 0; i--) {
        v = (v << 8) | p[i - 1];
    }
    return v;
}

// A module is small: tables past this are no module's.
constexpr uint64_t kElfReadMax = 64u << 20;
constexpr uint64_t kDtNeeded = 1;
constexpr uint64_t kShtDynamic = 6;

}  // namespace

linker_config parse_linker_config(const std::string &text) {
    linker_config config;
    std::string section;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const bool append = line.find("+=") != std::string::npos;
        const size_t at = append ? line.find("+=") : line.find('=');
        if (at == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, at));
        const std::string value = trimmed(line.substr(at + (append ? 2 : 1)));
        if (section.empty() && key.rfind("dir.", 0) == 0) {
            config.dirs.emplace_back(key.substr(4), value);
        } else if (!section.empty()) {
            std::vector<std::string> &values = config.sections[section][key];
            if (!append) {
                values.clear();
            }
            values.push_back(value);
        }
    }
    return config;
}

std::string linker_section(const linker_config &config, const std::string &executable) {
    std::string section;
    size_t best = 0;
    for (const auto &[name, folder] : config.dirs) {
        std::string prefix = folder;
        if (!prefix.empty() && prefix.back() != '/') {
            prefix += '/';
        }
        if (executable.rfind(prefix, 0) == 0 && prefix.size() > best) {
            best = prefix.size();
            section = name;
        }
    }
    return section;
}

namespace_links links_of(const linker_config &config, const std::string &section,
                         const std::string &name, bool lp64) {
    namespace_links links;
    const auto s = config.sections.find(section);
    if (s == config.sections.end()) {
        return links;
    }
    const std::string own = "namespace." + name + ".";
    for (const auto &[key, values] : s->second) {
        if (key.rfind(own, 0) != 0) {
            continue;
        }
        links.found = true;
        const std::string property = key.substr(own.size());
        const bool link = property.rfind("link.", 0) == 0;
        if (link && property.size() > 12 &&
            property.compare(property.size() - 12, 12, ".shared_libs") == 0) {
            for (const std::string &value : values) {
                for (const std::string &lib : split(value, ':')) {
                    links.libraries.insert(lib);
                }
            }
        } else if (link && property.size() > 22 &&
                   property.compare(property.size() - 22, 22, ".allow_all_shared_libs") == 0) {
            links.all = links.all || (!values.empty() && values.back() == "true");
        } else if (property == "search.paths") {
            for (std::string path : values) {
                for (size_t at; (at = path.find("${LIB}")) != std::string::npos;) {
                    path.replace(at, 6, lp64 ? "lib64" : "lib");
                }
                links.search_paths.push_back(path);
            }
        }
    }
    return links;
}

std::vector<std::string> unlinkable(const namespace_links &links,
                                    const std::vector<std::string> &needed) {
    std::vector<std::string> out;
    for (const std::string &lib : needed) {
        if (links.all || links.libraries.count(lib) != 0) {
            continue;
        }
        bool on_path = false;
        for (const std::string &folder : links.search_paths) {
            on_path =
                on_path || (lib.find('/') == std::string::npos && is_file(folder + "/" + lib));
        }
        if (!on_path) {
            out.push_back(lib);
        }
    }
    return out;
}

bool elf_needed(const std::string &file, std::vector<std::string> *needed, std::string *error) {
    needed->clear();
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + file + ": " + strerror(errno);
        return false;
    }
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{fd};
    unsigned char header[64] = {};
    if (!read_at(fd, 0, header, 52) || memcmp(header, "\177ELF", 4) != 0) {
        *error = file + " is no ELF file";
        return false;
    }
    const bool wide = header[4] == 2;
    if (header[5] != 1 || (header[4] != 1 && header[4] != 2) ||
        (wide && !read_at(fd, 0, header, 64))) {
        *error = file + " is no little-endian 32- or 64-bit ELF file";
        return false;
    }
    const uint64_t sections = little(header + (wide ? 40 : 32), wide ? 8 : 4);
    const uint64_t entry_size = little(header + (wide ? 58 : 46), 2);
    const uint64_t count = little(header + (wide ? 60 : 48), 2);
    const size_t want = wide ? 64 : 40;
    if (entry_size < want || sections > kElfReadMax || count * entry_size > kElfReadMax) {
        *error = file + " has no section table the tool can read";
        return false;
    }
    // A section's type, link, offset and size, from its header.
    struct section {
        uint64_t type = 0, link = 0, offset = 0, size = 0;
    };
    auto section_at = [&](uint64_t index, section *s) {
        unsigned char h[64] = {};
        if (index >= count || !read_at(fd, sections + index * entry_size, h, want)) {
            return false;
        }
        s->type = little(h + 4, 4);
        s->offset = little(h + (wide ? 24 : 16), wide ? 8 : 4);
        s->size = little(h + (wide ? 32 : 20), wide ? 8 : 4);
        s->link = little(h + (wide ? 40 : 24), 4);
        return s->size <= kElfReadMax;
    };
    for (uint64_t i = 0; i < count; i++) {
        section dynamic, strings;
        if (!section_at(i, &dynamic) || dynamic.type != kShtDynamic) {
            continue;
        }
        if (!section_at(dynamic.link, &strings)) {
            break;
        }
        std::string names(strings.size, '\0');
        std::vector<unsigned char> entries(dynamic.size);
        if (!read_at(fd, strings.offset, names.data(), names.size()) ||
            !read_at(fd, dynamic.offset, entries.data(), entries.size())) {
            break;
        }
        const size_t step = wide ? 16 : 8, half = step / 2;
        for (size_t at = 0; at + step <= entries.size(); at += step) {
            const uint64_t tag = little(&entries[at], half);
            const uint64_t value = little(&entries[at + half], half);
            if (tag == 0) {
                break;
            }
            if (tag == kDtNeeded && value < names.size()) {
                needed->push_back(names.c_str() + value);
            }
        }
        return true;
    }
    *error = file + " has no dynamic section";
    return false;
}

std::string module_namespace(const std::string &section, bool by_file) {
    return by_file || section == "vendor" ? "default" : "sphal";
}

std::string own_executable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

std::string loaded_namespace_text(const std::string &config_path, const std::string &executable,
                                  bool by_file) {
    const linker_config config = parse_linker_config(kivts_shared::read_file(config_path));
    const std::string section = linker_section(config, executable);
    if (section.empty()) {
        return "a linker namespace " + config_path + " does not tell (no section for " +
               executable + ")";
    }
    return "the linker namespace \"" + module_namespace(section, by_file) + "\" of [" + section +
           "] (" + config_path + ")";
}

service_links check_service_links(const std::string &config_path, const std::string &module_file,
                                  bool lp64) {
    service_links out;
    const std::string text = kivts_shared::read_file(config_path);
    if (text.empty()) {
        return out;  // no linker configuration here: nothing to check against
    }
    out.checked = true;
    const linker_config config = parse_linker_config(text);
    out.section = linker_section(config, lp64 ? kServiceExecutable64 : kServiceExecutable32);
    const namespace_links links = links_of(config, out.section, "sphal", lp64);
    if (!links.found) {
        out.error = config_path + " has no sphal namespace for " +
                    (lp64 ? kServiceExecutable64 : kServiceExecutable32);
        return out;
    }
    if (!elf_needed(module_file, &out.needed, &out.error)) {
        return out;
    }
    out.cannot_link = unlinkable(links, out.needed);
    return out;
}

}  // namespace tsctl
