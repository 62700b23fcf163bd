/*
 * Builds two one-line texts that tell which processor and which build a run's figures belong to.
 * The processor text is gathered at run time from /proc/cpuinfo and the process's affinity mask,
 * while the build text is fixed by the preprocessor. What cannot be read is left out or replaced
 * by a placeholder, so neither function reports a failure.
 */
#include "Provenance.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>

#ifndef ZELKALAC_COMMIT
#define ZELKALAC_COMMIT "unknown"
#endif

namespace {

// The value of the first "key : value" line of /proc/cpuinfo whose key is
// exactly KEY, or "" when there is none.
std::string CpuinfoField(const std::string& key) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Cuts the padding before the colon, so that "model" is told apart from "model name" by
        // the exact compare. For a blank key npos + 1 wraps to 0 and empties it.
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == key) return colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    }
    return "";
}

// The cores in this process's affinity mask as a list such as "3" or "0-14".
std::string AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        // Joins neighbouring cores into one range: a mask of 0, 1, 2 and 5 gives "0-2,5".
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!out.empty()) out += ",";
        out += std::to_string(cpu);
        if (last > cpu) out += "-" + std::to_string(last);
        cpu = last;
    }
    return out;
}

}  // namespace

std::string ProcessorDescription() {
    std::string name = CpuinfoField("model name");
    std::string out = name.empty() ? "unknown processor" : name;
    std::string family = CpuinfoField("cpu family");
    std::string model = CpuinfoField("model");
    std::string stepping = CpuinfoField("stepping");
    if (!family.empty()) out += ", family " + family;
    if (!model.empty()) out += " model " + model;
    if (!stepping.empty()) out += " stepping " + stepping;
    out += "; may run on cores " + AllowedCores() + " of " + std::to_string(sysconf(_SC_NPROCESSORS_CONF));
    return out;
}

std::string BuildDescription() {
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first.
    std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    std::string compiler = "g++ " __VERSION__;
#else
    std::string compiler = "unknown compiler";
#endif
    return compiler + ", commit " ZELKALAC_COMMIT;
}
