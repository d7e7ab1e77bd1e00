// The layers of src/ depend one way: every #include "X/..." of a library's sources names the
// library itself or one of its declared dependencies, and every declared dependency is
// included somewhere, so the dependencies of each library equal its includes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace velkonar {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::set<std::string>> declaredLayers() {
    std::map<std::string, std::set<std::string>> layers;
    std::ifstream in(VELKONAR_LAYERS_FILE);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name.empty()) continue;
        name.pop_back();  // the colon
        std::set<std::string>& deps = layers[name];
        for (std::string dep; words >> dep;) deps.insert(dep);
    }
    return layers;
}

// The layers a folder's sources include, with one file that includes each.
std::map<std::string, std::string> includedLayers(const fs::path& folder) {
    std::map<std::string, std::string> included;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#include \"", 0) != 0) continue;
            const std::size_t slash = line.find('/', 10);
            if (slash == std::string::npos) continue;
            included.emplace(line.substr(10, slash - 10), entry.path().filename().string());
        }
    }
    return included;
}

TEST(Layering, EveryLibraryIncludesExactlyItsDeclaredLayers) {
    const auto layers = declaredLayers();
    ASSERT_GE(layers.size(), 10u) << "no layer list at " << VELKONAR_LAYERS_FILE;
    const fs::path src = fs::path(VELKONAR_SOURCE_DIR) / "src";
    for (const auto& entry : fs::directory_iterator(src)) {
        if (!entry.is_directory()) continue;
        const std::string layer = entry.path().filename().string();
        SCOPED_TRACE(layer);
        const auto declared = layers.find(layer);
        ASSERT_NE(declared, layers.end()) << "src/" << layer << " is no library";
        const auto included = includedLayers(entry.path());
        for (const auto& [other, file] : included) {
            if (other == layer) continue;
            EXPECT_TRUE(declared->second.count(other))
                << "src/" << layer << "/" << file << " includes " << other
                << ", which is not among its dependencies";
        }
        for (const std::string& dep : declared->second)
            EXPECT_TRUE(included.count(dep)) << layer << " depends on " << dep << " but includes none of it";
    }
}

}  // namespace
}  // namespace velkonar
