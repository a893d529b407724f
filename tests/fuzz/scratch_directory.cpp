/*
 * Keeps one private directory per process, made on first use with mkdtemp and removed at exit.
 * Each InScratchDirectory empties it and makes it the working directory, and its destructor
 * restores the previous directory. The file helpers work by name relative to the working
 * directory, and the descriptor helpers point standard output at /dev/null or standard input at a
 * file.
 */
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

// Removes every file in `path`.
void empty_directory(const char* path) {
    DIR* directory = opendir(path);
    if (!directory) return;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // Skips "." and "..". Only plain files are expected, since unlink does not remove
        // directories.
        if (name != "." && name != "..") unlink((std::string(path) + "/" + name).c_str());
    }
    closedir(directory);
}

// mkdtemp overwrites the six X's in place, so after the first call this array holds the real path.
char scratch_path[] = "/tmp/rodalume-fuzz.XXXXXX";

void remove_scratch_directory() {
    empty_directory(scratch_path);
    rmdir(scratch_path);
}

const char* scratch_directory() {
    // The static initializer runs once, so every later call returns the same directory. A failure
    // is remembered and aborts on each call.
    static const bool made = [] {
        if (!mkdtemp(scratch_path)) return false;
        std::atexit(remove_scratch_directory);
        return true;
    }();
    if (!made) {
        std::perror("rodalume fuzzing: scratch directory");
        std::abort();
    }
    return scratch_path;
}

}  // namespace

// The old directory is held open before the chdir, so the destructor can return to it with fchdir.
InScratchDirectory::InScratchDirectory() : previous_directory_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    empty_directory(scratch_directory());
    if (previous_directory_ < 0 || chdir(scratch_directory()) != 0) {
        std::perror("rodalume fuzzing: scratch directory");
        std::abort();
    }
}

InScratchDirectory::~InScratchDirectory() {
    if (fchdir(previous_directory_) != 0) std::abort();
    close(previous_directory_);
}

void write_file(const std::string& name, const void* bytes, std::size_t size) {
    std::ofstream(name, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void silence_standard_output() {
    // Flushes first so text already buffered reaches the old destination before the descriptor is
    // replaced.
    std::fflush(stdout);
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        dup2(null_device, STDOUT_FILENO);
        close(null_device);
    }
}

void standard_input_from(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // If the file cannot be opened, standard input stays as it was.
    if (fd >= 0) {
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
}

}  // namespace rodalume_fuzz
