#pragma once
// The seed corpora kept in fuzz/corpus/<target>, for tests that replay them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pebble::fuzz {

// The files of fuzz/corpus/<target>, in name order.
inline std::vector<std::filesystem::path> CorpusFiles(const std::string &target)
{
    const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "corpus" / target;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string Bytes(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace pebble::fuzz
