#include "scratch_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace rodalume_fuzz {

namespace {

char scratch_path[] = "/tmp/rodalume-fuzz.XXXXXX";

void remove_scratch_directory() {
    empty_scratch_directory();
    if (chdir("/") == 0) rmdir(scratch_path);
}

}  // namespace

void enter_scratch_directory() {
    static bool entered = false;
    if (entered) return;
    if (!mkdtemp(scratch_path) || chdir(scratch_path) != 0) {
        std::perror("rodalume fuzzing: scratch directory");
        std::abort();
    }
    std::atexit(remove_scratch_directory);
    entered = true;
}

void empty_scratch_directory() {
    DIR* directory = opendir(".");
    if (!directory) return;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink(name.c_str());
    }
    closedir(directory);
}

void write_file(const std::string& name, const void* bytes, std::size_t size) {
    std::ofstream(name, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void silence_standard_output() {
    std::fflush(stdout);
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        dup2(null_device, STDOUT_FILENO);
        close(null_device);
    }
}

}  // namespace rodalume_fuzz
