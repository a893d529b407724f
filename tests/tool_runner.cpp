/*
 * Runs the built tool as a child process and gives the tests a private directory to run it in.
 * run_tool builds argv before forking, connects the child's standard output and error to pipes
 * (and standard input too when data is given), lets child_setup adjust the child just before exec,
 * and then has exchange() feed the input while draining both outputs through poll until every pipe
 * end is closed. Only after that does it reap the child and read the status. ScratchDir creates a
 * directory with mkdtemp, writes and reads files in it as raw bytes or native float words, lists
 * it, and runs the tool with it as the working directory. Its destructor removes the directory
 * with everything inside.
 */
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rodalume_test {

namespace {

// Builds the text from the current errno, so it must be called before anything else can change
// errno; for example "pipe: Too many open files".
std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Setting fd to -1 marks the stream closed for exchange(), whose loop ends once all three are
// negative, and keeps a second call from closing the number again.
void close_if_open(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is ready on `fd`; closes it at end of file.
void drain(int& fd, std::string& sink) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read of 0 bytes means every write end is closed, because the child exited or closed the
    // stream, and a real error also ends the stream; only EINTR and EAGAIN leave the descriptor
    // open for the next poll.
    if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_if_open(fd);
    }
}

// Gathers the child's output and feeds its input at once, so that neither
// side can stall on a full pipe.
void exchange(int& out_fd, int& err_fd, int& in_fd, const std::string& input, RunResult& result) {
    // The count of input bytes already written; writes to the non-blocking pipe can be partial, so
    // each one resumes at input.data() + fed.
    std::size_t fed = 0;
    // With nothing to feed, the child gets end of file at once instead of waiting on input that
    // never comes.
    if (in_fd >= 0 && input.empty()) close_if_open(in_fd);
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        // poll ignores entries with a negative descriptor, so a closed stream stays in the array
        // as -1 and reports no events.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // A timeout of -1 waits without limit, so a tool that keeps its output open keeps this
        // loop waiting.
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            throw system_error("poll");
        }
        // Any event, including POLLHUP without POLLIN, leads to a read, which then returns 0 or
        // fails and closes the descriptor.
        if (fds[0].revents) drain(out_fd, result.out);
        if (fds[1].revents) drain(err_fd, result.err);
        if (fds[2].revents) {
            // A tool that stops reading (it refused its arguments) closes the
            // pipe: EPIPE, since the test process ignores SIGPIPE.
            const ssize_t put = (fds[2].revents & POLLOUT) ? write(in_fd, input.data() + fed, input.size() - fed) : -1;
            if (put > 0) fed += static_cast<std::size_t>(put);
            // Example: with 100 000 bytes of input and a first write that takes 65 536, fed
            // reaches the size after the next write of 34 464, and the pipe is closed so the tool
            // sees end of file.
            if (fed == input.size() || (put < 0 && errno != EINTR && errno != EAGAIN)) close_if_open(in_fd);
        }
    }
}

}  // namespace

void die_in_child(const char* what) {
    // errno is read first, because building the message allocates and could change it.
    const char* reason = std::strerror(errno);
    const std::string message = std::string("test child setup: ") + what + ": " + reason + "\n";
    if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nowhere left to report it; the status says enough.
    }
    // _exit skips the atexit handlers and the stdio flushing that the child inherited from the
    // test process; status 127 tells setup failure apart from a tool run.
    _exit(127);
}

RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options) {
    // The test process writes the tool's standard input; a tool that exits
    // without reading it must not kill the test.
    static const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;

    // Everything the child needs is built before the fork: after it, the
    // child only makes async-signal-safe calls.
    const std::string binary = RODALUME_BINARY;
    // argv[0] is the binary's path; the char pointers point into `strings`, which must outlive
    // execv, and does, as a local of this frame.
    std::vector<std::string> strings{binary};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    // execv needs the array to end with a null pointer.
    argv.push_back(nullptr);

    // Only in_pipe starts at -1, because it is created only when stdin_data is set; the checks
    // after the fork rely on that.
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps every pipe end out of the executed tool. The dup2 copies onto 0, 1 and 2 do
    // not carry the flag, so only those survive exec. The child's copy of the stdin write end also
    // closes at exec, so the tool sees end of file once the parent closes its own copy.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw system_error("pipe");
    if (options.stdin_data && pipe2(in_pipe, O_CLOEXEC) != 0) throw system_error("pipe");

    const pid_t pid = fork();
    if (pid < 0) throw system_error("fork");
    // In the child.
    if (pid == 0) {
        // Ignored signals stay ignored across exec; the tool must see the
        // defaults a shell would give it.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        const int in_fd = options.stdin_data ? in_pipe[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in_fd < 0 || dup2(in_fd, STDIN_FILENO) < 0) die_in_child("standard input");
        if (dup2(out_pipe[1], STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0) {
            die_in_child("standard output");
        }
        // Standard error is already the pipe here, so a die_in_child message from this point on
        // ends up in result.err.
        if (chdir(options.directory.c_str()) != 0) die_in_child("chdir");
        // Runs after the redirections and chdir and before exec, so it can replace any of them.
        if (options.child_setup) options.child_setup();
        execv(binary.c_str(), argv.data());
        // Reached only when execv returns, which it does only on failure.
        die_in_child("exec");
    }

    // The parent must drop its copies of the write ends; otherwise read never returns 0 and
    // exchange() waits forever, even after the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    // Non-blocking, so a write to a full pipe returns EAGAIN instead of stalling while the tool's
    // output piles up unread.
    if (in_pipe[1] >= 0) fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    RunResult result;
    // Without stdin_data, in_pipe[1] is still -1, so exchange() has no input to feed and the empty
    // string is never written.
    exchange(out_pipe[0], err_pipe[0], in_pipe[1], options.stdin_data.value_or(""), result);

    int wait_status = 0;
    // The child is reaped only after all pipes have ended; EINTR retries the wait.
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) throw system_error("waitpid");
    }
    // A child ended by a signal keeps status at -1; one that exits keeps signal at 0.
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    return result;
}

std::string words_to_bytes(const std::vector<float>& words) {
    // Floats are copied in native byte order, 4 bytes each; three words give 12 bytes.
    std::string bytes(words.size() * sizeof(float), '\0');
    // An empty vector may have a null data() pointer, which memcpy must not receive.
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The text is converted to double and then rounded to float. Text with no number gives 0, and
// trailing characters are ignored, so "2x" gives 2.
float factor_value(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

std::string first_difference(const std::vector<float>& expected, const std::vector<float>& actual) {
    std::ostringstream difference;
    // Sizes are checked first so the word loop never indexes past the shorter vector; for example
    // "3 words where 4 were expected".
    if (expected.size() != actual.size()) {
        difference << actual.size() << " words where " << expected.size() << " were expected";
        return difference.str();
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const bool both_nan = std::isnan(expected[k]) && std::isnan(actual[k]);
        // The words are compared by their bits: 0.0 and -0.0 differ, and any two NaNs match
        // whatever their payloads.
        if (both_nan || bits_of(expected[k]) == bits_of(actual[k])) continue;
        char line[160];
        // Only the first differing index is reported, with its bits in hex and 9 significant
        // digits, which is enough to tell any two floats apart.
        std::snprintf(line, sizeof line, "word %zu of %zu: expected 0x%08x (%.9g), got 0x%08x (%.9g)", k,
                      expected.size(), bits_of(expected[k]), static_cast<double>(expected[k]), bits_of(actual[k]),
                      static_cast<double>(actual[k]));
        return line;
    }
    // An empty string means the two agree; the tests compare the result to "".
    return "";
}

ScratchDir::ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rodalume-tool-test.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be writable, and afterwards it
    // holds the created directory's path; the directory is created with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) throw system_error("mkdtemp " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // A test may have taken the write permission from a subdirectory; give
    // it back first, or its entries could not be removed.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int type, FTW*) {
            // Without FTW_DEPTH, nftw reports each directory before entering it, so the chmod
            // comes in time for the walk to read it and for the second walk to delete inside it.
            // FTW_PHYS keeps symlinks from being followed out of the tree.
            if (type == FTW_D) chmod(p, 0700);
            return 0;
        },
        16, FTW_PHYS);
    // FTW_DEPTH reports the contents before their directory, so remove() finds each directory
    // already empty. Return values are ignored and the destructor never throws; 16 caps the
    // directory handles nftw holds open.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            remove(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

void ScratchDir::write_bytes(const std::string& name, const std::string& bytes) const {
    // trunc makes a second write replace the whole file.
    std::ofstream file(path(name), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Stream errors are sticky, so a failed open or write both show up here as a failed flush.
    if (!file.flush()) throw std::runtime_error("cannot write " + path(name));
}

void ScratchDir::write_words(const std::string& name, const std::vector<float>& words) const {
    write_bytes(name, words_to_bytes(words));
}

std::string ScratchDir::read_bytes(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    if (!file) {
        // The failure is non-fatal: the test goes on with empty content.
        ADD_FAILURE() << "cannot read " << name;
        return "";
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<float> ScratchDir::read_words(const std::string& name) const {
    const std::string bytes = read_bytes(name);
    // With 10 bytes, for example, the test is marked failed, 2 words are returned, and the last 2
    // bytes are dropped.
    EXPECT_EQ(bytes.size() % sizeof(float), 0u) << name << " holds a partial word";
    std::vector<float> words(bytes.size() / sizeof(float));
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * sizeof(float));
    return words;
}

bool ScratchDir::exists(const std::string& name) const {
    struct stat status;
    // lstat does not follow links, so a symlink counts as existing even when its target is
    // missing.
    return lstat(path(name).c_str(), &status) == 0;
}

mode_t ScratchDir::mode(const std::string& name) const {
    struct stat status;
    if (stat(path(name).c_str(), &status) != 0) {
        ADD_FAILURE() << "cannot stat " << name << ": " << std::strerror(errno);
        return 0;
    }
    // The mask drops the file-type bits and keeps the permission bits plus setuid, setgid and
    // sticky.
    return status.st_mode & 07777;
}

std::vector<std::string> ScratchDir::entries(const std::string& subdirectory) const {
    std::vector<std::string> names;
    // An empty name lists the directory itself rather than path(""), which would end in a slash.
    DIR* dir = opendir(subdirectory.empty() ? path_.c_str() : path(subdirectory).c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << subdirectory << ": " << std::strerror(errno);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Sorted, so tests can compare against a literal vector whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult ScratchDir::run(const std::vector<std::string>& arguments, RunOptions options) const {
    // The directory is always replaced, so a directory set by the caller has no effect; that is
    // why the options are taken by value.
    options.directory = path_;
    return run_tool(arguments, options);
}

}  // namespace rodalume_test
