#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace rodalume {

namespace {

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file a signal handler must remove. A plain array, since the
// handler may only make async-signal-safe calls.
char pending_temp[PATH_MAX];
volatile sig_atomic_t pending_temp_set = 0;

extern "C" void remove_temp_and_reraise(int signal_number) {
    if (pending_temp_set) unlink(pending_temp);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Blocks the cleanup signals while the pending temporary file changes, so a
// signal never sees a file that exists but is not recorded, or the reverse.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int s : cleanup_signals) sigaddset(&blocked, s);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Creates "DIR/.NAME.XXXXXX" exclusively with `mode`, which is never wider
// than the finished file's.
Outcome create_temp(OutputFile& output, mode_t mode) {
    // Keep the name within NAME_MAX however long the destination's name is.
    const std::string stem = directory_of(output.destination) + "/." +
                             base_name_of(output.destination).substr(0, 200) + ".";
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem;
        for (int k = 0; k < 6; ++k) candidate += alphabet[pick(entropy)];
        if (candidate.size() >= PATH_MAX) return errno_failure(output.path, ENAMETOOLONG);

        CleanupSignalsBlocked blocked;
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno_failure(output.path, errno);
        }
        output.fd = fd;
        output.temp_path = candidate;
        std::memcpy(pending_temp, candidate.c_str(), candidate.size() + 1);
        pending_temp_set = 1;
        return std::nullopt;
    }
    return errno_failure(output.path, EEXIST);
}

// fsync(), except where the file cannot be flushed at all (a pipe, a device).
Outcome flush_to_storage(int fd, const std::string& path) {
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno_failure(path, errno);
    return std::nullopt;
}

Outcome sync_directory_of(const std::string& destination, const std::string& path) {
    const int fd = open(directory_of(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_failure(path, errno);
    Outcome failure = flush_to_storage(fd, path);
    close(fd);
    return failure;
}

}  // namespace

void install_cleanup_on_signals() {
    for (int s : cleanup_signals) {
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_temp_and_reraise;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

Outcome follow_symlinks(const std::string& path, std::string& resolved) {
    resolved = path;
    // The same bound as the kernel's for a chain of links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0) return errno_failure(path, errno);
        target.resize(static_cast<std::size_t>(length));
        resolved = target.front() == '/' ? target : directory_of(resolved) + "/" + target;
    }
    return errno_failure(path, ELOOP);
}

Outcome create_output(const std::string& path, OutputFile& output) {
    output.path = path;
    if (auto failure = follow_symlinks(path, output.destination)) return failure;

    struct stat existing;
    if (stat(output.destination.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return errno_failure(path, EISDIR);
        if (!S_ISREG(existing.st_mode)) {
            output.fd = open(output.destination.c_str(), O_WRONLY | O_CLOEXEC);
            if (output.fd < 0) return errno_failure(path, errno);
            return std::nullopt;
        }
        output.mode = existing.st_mode & 07777;
    } else if (errno == ENOENT) {
        output.mode = 0666 & ~current_umask();
    } else {
        return errno_failure(path, errno);
    }
    return create_temp(output, output.mode & 0600);
}

Outcome commit_output(OutputFile& output, bool sync) {
    if (sync) {
        if (auto failure = flush_to_storage(output.fd, output.path)) return failure;
    }
    if (output.written_directly()) {
        const int fd = output.fd;
        output.fd = -1;
        if (close(fd) != 0) return errno_failure(output.path, errno);
        return std::nullopt;
    }
    // The mode given at creation was narrowed by the umask and to the owner;
    // now that the content is complete the file takes its final bits.
    if (fchmod(output.fd, output.mode) != 0) return errno_failure(output.path, errno);
    const int fd = output.fd;
    output.fd = -1;
    if (close(fd) != 0) return errno_failure(output.path, errno);

    CleanupSignalsBlocked blocked;
    if (rename(output.temp_path.c_str(), output.destination.c_str()) != 0) {
        return errno_failure(output.path, errno);
    }
    pending_temp_set = 0;
    output.temp_path.clear();
    // The rename is durable only once the directory is.
    if (sync) return sync_directory_of(output.destination, output.path);
    return std::nullopt;
}

OutputFile::~OutputFile() { abandon_output(*this); }

void abandon_output(OutputFile& output) {
    if (output.fd >= 0) close(output.fd);
    output.fd = -1;
    if (!output.temp_path.empty()) {
        CleanupSignalsBlocked blocked;
        unlink(output.temp_path.c_str());
        pending_temp_set = 0;
        output.temp_path.clear();
    }
}

}  // namespace rodalume
