/*
 * Converts memory sizes between text and bytes and reads how much memory the system can still
 * give. Bytes are doubles throughout, and a size that cannot be had is none, not zero.
 */
#include "cli/memory_limit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "common/number_text.h"

namespace velkonar {

std::optional<double> byteSize(const std::string& text) {
    // A text without a unit gives npos: substr then takes all of it, and the min below keeps the
    // unit's start inside the text.
    const std::size_t used = text.find_first_not_of("0123456789.");
    const RealConversion number = toReal(std::string_view(text).substr(0, used));
    if (number.status != ConversionStatus::Ok) return std::nullopt;
    std::string unit;
    for (char c : text.substr(std::min(used, text.size())))
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!unit.empty() && unit.back() == 'B') unit.pop_back();
    double scale = 1.0;
    if (!unit.empty()) {
        const std::size_t power = std::string("KMGT").find(unit[0]);
        const bool binary = unit.size() == 2 && unit[1] == 'I';
        if (power == std::string::npos || (unit.size() != 1 && !binary)) return std::nullopt;
        // "1.5GB" has lost its B, and G has power 2, so it gives 1.5 * 1000^3; "2GiB" gives 2 *
        // 1024^3 = 2147483648.
        scale = std::pow(binary ? 1024.0 : 1000.0, static_cast<double>(power + 1));
    }
    const double bytes = number.value * scale;
    if (!std::isfinite(bytes) || !(bytes >= 1.0)) return std::nullopt;
    return bytes;
}

std::string formatBytes(double bytes) {
    char text[32];
    if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6) std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    else if (bytes >= 1e3) std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
    else std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
}

std::optional<double> availableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    double kibibytes = 0.0;
    // Expects three fields a line. MemAvailable stands before the lines that have no unit, which
    // would put the fields out of step.
    while (meminfo >> key >> kibibytes >> unit)
        if (key == "MemAvailable:") return kibibytes * 1024.0;
    return std::nullopt;
}

}  // namespace velkonar
