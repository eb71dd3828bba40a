// Replays a fuzz target's corpus without libFuzzer: every file of every folder named on the
// command line goes through the target once, so the ordinary test run keeps every input that
// ever found a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace parvelo::fuzz_replay_main {
namespace {

std::vector<std::filesystem::path> inputsUnder(const std::filesystem::path &path)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(path)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    } else if (std::filesystem::is_regular_file(path)) {
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int replay(int argc, char **argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto &file : inputsUnder(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes {std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
            // A stray failure names its input before the target aborts.
            std::fprintf(stderr, "%s\n", file.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                   bytes.size());
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    // A missing or empty corpus replays nothing, which must not pass as a test.
    return count > 0 ? 0 : 1;
}

} // namespace
} // namespace parvelo::fuzz_replay_main

int main(int argc, char **argv)
{
    return parvelo::fuzz_replay_main::replay(argc, argv);
}
