// Memory sizes as the commands read and print them, and the machine's available memory,
// for the checks made before computing.
#pragma once

#include <optional>
#include <string>

namespace velkonar {

// "512M", "8G", "1.5GB", "2GiB", "1000000": K, M, G, T are powers of 1000, as the messages
// print sizes; Ki, Mi, Gi, Ti powers of 1024; a trailing B is allowed, case is ignored.
// None unless it comes to at least one byte.
std::optional<double> byteSize(const std::string& text);

// "346 MB", "1.5 GB", "12 kB", "900 bytes".
std::string formatBytes(double bytes);

// MemAvailable of /proc/meminfo: what can be had without swapping. None where unreadable.
std::optional<double> availableMemoryBytes();

}  // namespace velkonar
