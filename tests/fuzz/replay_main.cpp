// Runs a fuzzing harness over the files it is given (or the files in the
// directories it is given) once each, without the fuzzing engine: how the
// seeds and the regression cases run as ordinary tests.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int replay(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    if (!S_ISDIR(status.st_mode)) {
        replay_file(path);
        return 1;
    }
    int count = 0;
    DIR* directory = opendir(path.c_str());
    while (const dirent* entry = directory ? readdir(directory) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        replay_file(path + "/" + entry->d_name);
        ++count;
    }
    if (directory) closedir(directory);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int k = 1; k < argc; ++k) replayed += replay(argv[k]);
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
