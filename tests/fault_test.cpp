// The tool under faults: signals in the middle of a run, a disk that fills,
// an input that shrinks or grows while it is read, and files the user may not
// touch. Whatever happens, an existing output stays as it was and no
// temporary file is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"
#include "unnamed_files_refused.h"

namespace rodalume_test {
namespace {

const std::string old_output = "an earlier output, 37 bytes long....\n";

// A spectrum of 1 and then zeros, of a size that makes a pass take many
// chunks. The file is sparse, so it costs no disk.
void write_long_input(const ScratchDir& dir, const std::string& name, off_t megabytes) {
    const std::string path = dir.path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const float first_pair[] = {1.0f, 1.0f};
    ASSERT_EQ(write(fd, first_pair, sizeof first_pair), static_cast<ssize_t>(sizeof first_pair));
    ASSERT_EQ(ftruncate(fd, megabytes << 20), 0);
    close(fd);
}

// The tool started in the background, standard output and error to files.
class BackgroundRun {
public:
    BackgroundRun(const ScratchDir& dir, const std::vector<std::string>& arguments, int ignored_signal = 0,
                  const std::function<void()>& child_setup = {})
        : dir_(dir) {
        std::vector<std::string> argv_strings = {RODALUME_BINARY};
        argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argv_strings) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string err_path = dir.path("../" + leaf(dir) + ".err");
        err_path_ = err_path;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            const int null_device = open("/dev/null", O_RDWR);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null_device, STDIN_FILENO);
            dup2(null_device, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (ignored_signal) signal(ignored_signal, SIG_IGN);
            // SIGQUIT and SIGXCPU dump core by default: no core file in the
            // directory whose listing the tests check.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (child_setup) child_setup();
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~BackgroundRun() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(err_path_.c_str());
    }

    // Waits until the tool's temporary output exists and has its full size,
    // so the input has been counted.
    bool wait_for_temporary_file() const {
        for (int tries = 0; tries < 10000; ++tries) {
            if (temporary_output(true) != "") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits until the tool holds its temporary output open; what the kernel
    // says the descriptor leads to, or "" if it never came.
    std::string wait_for_temporary_output() const {
        for (int tries = 0; tries < 10000; ++tries) {
            const std::string found = temporary_output(false);
            if (found != "") return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "";
    }

    void send(int signal_number) const { kill(pid_, signal_number); }

    // Stops the run at a moment when the bytes it has read (its input and
    // the few it reads to start) are at least `from` and fewer than `before`,
    // and returns true; returns false, the run going on, once it has read
    // `before` or ended. A pass can take less time than a loaded machine
    // takes to wake a sleeping test, so the test does not wait for a moment:
    // it stops the run, looks, and lets it go on if the moment is yet to come.
    bool stop_between_bytes_read(std::uint64_t from, std::uint64_t before) {
        for (;;) {
            if (kill(pid_, SIGSTOP) != 0) return false;
            int status = 0;
            if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
            if (!WIFSTOPPED(status)) {
                ended_status_ = status;
                waited_ = true;
                return false;
            }
            const std::uint64_t read = bytes_read();
            if (read >= from && read < before) return true;
            kill(pid_, SIGCONT);
            if (read >= before) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void go_on() const { kill(pid_, SIGCONT); }
    pid_t pid() const { return pid_; }

    int wait() {
        if (waited_) return ended_status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }

    std::string standard_error() const {
        std::string err;
        const int fd = open(err_path_.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) err.append(buffer, got);
        if (fd >= 0) close(fd);
        return err;
    }

private:
    static std::string leaf(const ScratchDir& dir) { return dir.path().substr(dir.path().rfind('/') + 1); }

    // What the kernel counts as read by every thread of the run, from files
    // and pipes alike.
    std::uint64_t bytes_read() const {
        std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
        std::string field;
        std::uint64_t value = 0;
        while (io >> field >> value) {
            if (field == "rchar:") return value;
        }
        ADD_FAILURE() << "no rchar in /proc/" << pid_ << "/io";
        return 0;
    }

    // A regular file in the scratch directory that the tool holds open and
    // that is either unnamed ("/dir/#123 (deleted)") or hidden ("/dir/.out.fft.x1Y2z3").
    std::string temporary_output(bool with_size) const {
        const std::string descriptors = "/proc/" + std::to_string(pid_) + "/fd";
        DIR* listing = opendir(descriptors.c_str());
        std::string found;
        while (const dirent* entry = listing ? readdir(listing) : nullptr) {
            const std::string fd_path = descriptors + "/" + entry->d_name;
            char target[4096];
            const ssize_t length = readlink(fd_path.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            const std::string link(target, static_cast<std::size_t>(length));
            const std::string unnamed_end = " (deleted)";
            const bool in_dir = link.rfind(dir_.path() + "/", 0) == 0;
            const bool unnamed = link.size() > unnamed_end.size() &&
                                 link.compare(link.size() - unnamed_end.size(), unnamed_end.size(), unnamed_end) == 0;
            const bool hidden = link.find("/.", dir_.path().size()) != std::string::npos;
            struct stat status;
            if (!in_dir || !(unnamed || hidden) || stat(fd_path.c_str(), &status) != 0) continue;
            if (S_ISREG(status.st_mode) && (!with_size || status.st_size > 0)) found = link;
        }
        if (listing) closedir(listing);
        return found;
    }

    const ScratchDir& dir_;
    std::string err_path_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int ended_status_ = 0;
};

// The size of the input in the tests that change it under a run.
const off_t long_input_megabytes = 256;

struct ChangedRun {
    int status = -1;
    std::string err;
};

// A run of the tool with `options` from a fresh long in.fft of `megabytes`
// to out.fft (which holds old_output), its input changed while the run is
// stopped within pass 1: once the run has read two chunks' bytes (its own
// reads to start are far fewer than a chunk's), so it has counted the input
// and pass 1 has read the first chunk, and before it has read as many bytes
// as the input holds, so pass 2 has not begun. With `in_pass_two`, stopped
// within pass 2 instead: once it has read the input and two chunks more, and
// before it has read the last four chunks again. `prepare` is called before
// the run starts and returns the change. A run that gets through the pass
// before the test can stop it (a pass over 32 MiB takes a few milliseconds)
// is tried again; its change is still made once it has ended, to let go of
// what `prepare` took.
ChangedRun run_with_input_changed(const ScratchDir& dir, const std::vector<std::string>& options, off_t megabytes,
                                  const std::function<std::function<void()>()>& prepare, bool in_pass_two = false) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"in.fft", "out.fft"});
    const std::uint64_t two_chunks = std::uint64_t{1} << 20;
    const std::uint64_t input_bytes = static_cast<std::uint64_t>(megabytes) << 20;
    const std::uint64_t from = in_pass_two ? input_bytes + two_chunks : two_chunks;
    const std::uint64_t before = in_pass_two ? 2 * input_bytes - 2 * two_chunks : input_bytes;
    for (int attempt = 0; attempt < 20; ++attempt) {
        write_long_input(dir, "in.fft", megabytes);
        dir.write_bytes("out.fft", old_output);
        const std::function<void()> change = prepare();
        BackgroundRun run(dir, arguments);
        const bool stopped = run.stop_between_bytes_read(from, before);
        if (stopped) {
            // A file's times may advance only with the clock's tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            run.wait();
        }
        change();
        if (!stopped) continue;
        run.go_on();
        ChangedRun changed;
        changed.status = run.wait();
        changed.err = run.standard_error();
        return changed;
    }
    ADD_FAILURE() << "every run got through the pass before the test could stop it";
    return {};
}

class Faults : public testing::Test {
protected:
    ScratchDir dir;
};

const std::vector<float> example = {2.0f, -4.0f, 3.0f, 4.0f};

std::string example_reciprocal() { return words_to_bytes(reference_run(example, std::nullopt).words); }

// The temporary output as the tool makes it where the filesystem allows (no
// name at all), and where the filesystem refuses unnamed files (a hidden
// name beside the output).
struct TemporaryKind {
    const char* what;
    std::function<void()> child_setup;
    bool named;
};
const TemporaryKind temporary_kinds[] = {{"unnamed temporary output", {}, false},
                                         {"named temporary output", refuse_unnamed_files, true}};

void expect_temporary_output(const std::string& link, const TemporaryKind& kind) {
    ASSERT_NE(link, "") << "the tool never opened its temporary output";
    if (kind.named) {
        EXPECT_EQ(link.find(" (deleted)"), std::string::npos) << link;
    } else {
        EXPECT_NE(link.find(" (deleted)"), std::string::npos) << link;
    }
}

// A run held in the middle for as long as a test likes: the tool opens its
// output first, then waits in opening its input, a FIFO that the test opens
// only when the run is to go on.
void make_fifo(const ScratchDir& dir, const std::string& name) { ASSERT_EQ(mkfifo(dir.path(name).c_str(), 0600), 0); }

// With `reader_may_end`, the tool may be ended before it reads: the write
// then fails with EPIPE rather than killing the test.
void feed_fifo(const ScratchDir& dir, const std::string& name, const std::string& bytes, bool reader_may_end = false) {
    static const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;
    const int fd = open(dir.path(name).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (!(reader_may_end && written < 0 && errno == EPIPE)) {
        EXPECT_EQ(written, static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
}

TEST_F(Faults, SignalEndsTheRunAsUsualAndLeavesNothing) {
    make_fifo(dir, "in.fifo");
    dir.write_bytes("out.fft", old_output);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGKILL};
    for (const TemporaryKind& kind : temporary_kinds) {
        for (const int signal_number : signals) {
            // Only a file that has no name survives a signal that cannot be caught.
            if (kind.named && signal_number == SIGKILL) continue;
            SCOPED_TRACE(std::string(kind.what) + ", " + strsignal(signal_number));
            BackgroundRun run(dir, {"in.fifo", "out.fft"}, 0, kind.child_setup);
            expect_temporary_output(run.wait_for_temporary_output(), kind);
            run.send(signal_number);
            const int status = run.wait();
            // Ended by the signal itself, which a shell reports as 128 + n.
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), signal_number);
            EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "out.fft"}));
        }
    }
}

// Where unnamed files are refused, the copy of a stream has a name for an
// instant, between making it and unlinking it. A signal in that instant (here
// the tool is stopped in unlink() itself) must leave nothing behind.
TEST_F(Faults, SignalWhileTheStreamCopyHasANameLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "reaching another process's descriptor needs root here";
    make_fifo(dir, "in.fifo");
    ASSERT_EQ(mkdir(dir.path("spool").c_str(), 0700), 0);
    const std::string spool = dir.path("spool");
    constexpr int listener_in_child = 100;
    BackgroundRun run(dir, {"in.fifo", "out.fft"}, 0, [spool] {
        setenv("TMPDIR", spool.c_str(), 1);
        refuse_unnamed_files();
        stop_unlink_for_a_supervisor(listener_in_child);
    });
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, run.pid(), 0));
    ASSERT_GE(pidfd, 0) << strerror(errno);
    int listener = -1;
    for (int tries = 0; tries < 5000 && listener < 0; ++tries) {
        listener = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, listener_in_child, 0));
        if (listener < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(listener, 0) << strerror(errno);
    std::thread feeder([&] { feed_fifo(dir, "in.fifo", words_to_bytes(example), true); });
    seccomp_notif request;
    std::memset(&request, 0, sizeof request);
    ASSERT_EQ(ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request), 0) << strerror(errno);
    EXPECT_EQ(dir.entries("spool").size(), 1u) << "the copy has no name while unlink() waits";
    run.send(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seccomp_notif_resp response;
    std::memset(&response, 0, sizeof response);
    response.id = request.id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // Fails when the signal has already ended the tool.
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    const int status = run.wait();
    feeder.join();
    close(listener);
    close(pidfd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(dir.entries("spool"), std::vector<std::string>{});
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "spool"}));
}

TEST_F(Faults, SignalIgnoredAtStartStaysIgnored) {
    make_fifo(dir, "in.fifo");
    for (const TemporaryKind& kind : temporary_kinds) {
        SCOPED_TRACE(kind.what);
        BackgroundRun run(dir, {"in.fifo", "out.fft"}, SIGHUP, kind.child_setup);
        expect_temporary_output(run.wait_for_temporary_output(), kind);
        run.send(SIGHUP);
        feed_fifo(dir, "in.fifo", words_to_bytes(example));
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.standard_error();
        EXPECT_EQ(dir.read_bytes("out.fft"), example_reciprocal());
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "out.fft"}));
    }
}

// From just before the rename on, the run is done: a signal then is held to
// the end, and the run ends with status 0 and the new output in place. Here
// the tool is held after the rename, writing its JSON object to a full pipe.
TEST_F(Faults, SignalOnceTheOutputIsInPlaceEndsTheRunWithSuccess) {
    dir.write_words("in.fft", example);
    for (const TemporaryKind& kind : temporary_kinds) {
        for (const bool replacing : {true, false}) {
            SCOPED_TRACE(std::string(kind.what) + (replacing ? ", replacing an output" : ", new output"));
            if (replacing) dir.write_bytes("out.fft", old_output);
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
            const std::string filler(4096, 'x');
            while (write(ends[1], filler.data(), filler.size()) > 0) {
            }
            ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);
            const int full_pipe = ends[1];
            BackgroundRun run(dir, {"--json", "in.fft", "out.fft"}, 0, [&] {
                if (dup2(full_pipe, STDOUT_FILENO) < 0) _exit(127);
                if (kind.child_setup) kind.child_setup();
            });
            close(ends[1]);
            bool in_place = false;
            for (int tries = 0; tries < 10000 && !in_place; ++tries) {
                in_place = dir.exists("out.fft") && dir.read_bytes("out.fft") == example_reciprocal();
                if (!in_place) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(in_place);
            run.send(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(fcntl(ends[0], F_SETFL, 0), 0);
            char buffer[4096];
            while (read(ends[0], buffer, sizeof buffer) > 0) {
            }
            close(ends[0]);
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0) << run.standard_error();
            EXPECT_EQ(dir.read_bytes("out.fft"), example_reciprocal());
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
            ASSERT_EQ(unlink(dir.path("out.fft").c_str()), 0);
        }
    }
}

// The tool works relative to the directory it opened at the start, wherever
// the directory is moved meanwhile: the output lands in it, and nothing is
// left in it when the run is cut short.
TEST_F(Faults, OutputDirectoryMovedDuringTheRun) {
    make_fifo(dir, "in.fifo");
    for (const TemporaryKind& kind : temporary_kinds) {
        for (const bool completes : {true, false}) {
            SCOPED_TRACE(std::string(kind.what) + (completes ? ", run completes" : ", run ended by SIGTERM"));
            ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
            dir.write_bytes("sub/out.fft", old_output);
            BackgroundRun run(dir, {"in.fifo", "sub/out.fft"}, 0, kind.child_setup);
            expect_temporary_output(run.wait_for_temporary_output(), kind);
            ASSERT_EQ(rename(dir.path("sub").c_str(), dir.path("moved").c_str()), 0);
            if (completes) {
                feed_fifo(dir, "in.fifo", words_to_bytes(example));
            } else {
                run.send(SIGTERM);
            }
            const int status = run.wait();
            if (completes) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.standard_error();
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
            }
            EXPECT_EQ(dir.read_bytes("moved/out.fft"), completes ? example_reciprocal() : old_output);
            EXPECT_EQ(dir.entries("moved"), std::vector<std::string>{"out.fft"});
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "moved"}));
            ASSERT_EQ(unlink(dir.path("moved/out.fft").c_str()), 0);
            ASSERT_EQ(rmdir(dir.path("moved").c_str()), 0);
        }
    }
}

// The named temporary output's own paths: a complete run, a flushed one, and
// one that fails, each leaving only the output's name behind.
TEST_F(Faults, WhereUnnamedFilesAreRefusedTheHiddenNameIsRemoved) {
    const std::vector<float> words(std::size_t{1} << 20, 3.0f);
    dir.write_words("in.fft", words);
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        rlim_t file_size_limit;
        int status;
    };
    const Row rows[] = {
        {"complete run", {"in.fft", "out.fft"}, RLIM_INFINITY, 0},
        {"flushed run", {"--sync", "in.fft", "out.fft"}, RLIM_INFINITY, 0},
        {"output larger than the file size limit", {"in.fft", "out.fft"}, 1 << 20, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dir.write_bytes("out.fft", old_output);
        RunOptions options;
        const rlim_t limit = row.file_size_limit;
        options.child_setup = [limit] {
            const rlimit file_size{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) die_in_child("setrlimit");
            refuse_unnamed_files();
        };
        const RunResult result = dir.run(row.arguments, options);
        EXPECT_EQ(result.status, row.status) << result.err;
        if (row.status == 0) {
            EXPECT_EQ(dir.read_bytes("out.fft"), words_to_bytes(reference_run(words, std::nullopt).words));
        } else {
            EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

// A truncation while the passes read must end in the message, whether it cuts
// whole pages or part of one, on one thread or two, with words swapped or not.
TEST_F(Faults, InputShrinkingDuringTheRunIsAnError) {
    const std::string other_order =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "--byte-order=big" : "--byte-order=little";
    struct Shrink {
        const char* what;
        std::vector<std::string> options;
        off_t new_size;
    };
    const Shrink shrinks[] = {
        {"to a few chunks, one thread", {"--threads=1"}, off_t{1} << 20},
        {"into the middle of a page, two threads", {"--threads=2"}, (off_t{200} << 20) + 6},
        {"words copied to be swapped", {"--threads=2", other_order}, off_t{3} << 20},
    };
    for (const Shrink& shrink : shrinks) {
        SCOPED_TRACE(shrink.what);
        // Cut while pass 1 still reads.
        const ChangedRun changed = run_with_input_changed(dir, shrink.options, long_input_megabytes, [&] {
            return [&] { ASSERT_EQ(truncate(dir.path("in.fft").c_str(), shrink.new_size), 0); };
        });
        ASSERT_TRUE(WIFEXITED(changed.status)) << "status " << changed.status;
        EXPECT_EQ(WEXITSTATUS(changed.status), 1);
        EXPECT_NE(changed.err.find("rodalume: in.fft: the file shrank while it was being read"), std::string::npos)
            << changed.err;
        // Compared whole: a failure printing a replaced 256 MiB output would swamp the log.
        EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

// Words changed while the run reads them: the factor would come from the old
// words and the output from the new. Each pass fingerprints every chunk it
// loads, so neither times put back, nor a shared mapping (which moves no
// time at all), nor a longer file in its place hides the change.
TEST_F(Faults, InputWrittenOverDuringTheRunIsAnError) {
    const float other_pair[] = {4.0f, 4.0f};
    struct Row {
        const char* what;
        // Set up before the run starts; returns what `change` needs.
        std::function<void*(int fd)> prepare;
        std::function<void(int fd, void* prepared)> change;
    };
    const auto nothing = [](int) -> void* { return nullptr; };
    const Row rows[] = {
        {"plainly written over", nothing,
         [&](int fd, void*) { ASSERT_EQ(pwrite(fd, other_pair, sizeof other_pair, 0), 8); }},
        {"modification time put back",
         [](int fd) -> void* {
             auto* before = new struct stat;
             fstat(fd, before);
             return before;
         },
         [&](int fd, void* prepared) {
             const auto* before = static_cast<struct stat*>(prepared);
             ASSERT_EQ(pwrite(fd, other_pair, sizeof other_pair, 0), 8);
             const timespec times[2] = {before->st_atim, before->st_mtim};
             ASSERT_EQ(futimens(fd, times), 0);
             delete before;
         }},
        // A page already dirtied through the mapping takes new words without
        // a fault, so no time moves and the size stays.
        {"through a shared mapping whose page is already dirty",
         [](int fd) -> void* {
             void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             EXPECT_NE(page, MAP_FAILED);
             static_cast<float*>(page)[0] = 1.0f;
             return page;
         },
         [&](int, void* page) {
             std::memcpy(page, other_pair, sizeof other_pair);
             munmap(page, 4096);
         }},
        // Zeros made -0: differences of 2^31 two words 32 apart, which cancel
        // in a sum and in a weighted sum of the bits modulo 2^32.
        {"two zero words 32 apart negated", nothing,
         [&](int fd, void*) {
             const float negative_zero = -0.0f;
             for (const off_t word : {off_t{1} << 16, (off_t{1} << 16) + 32}) {
                 ASSERT_EQ(pwrite(fd, &negative_zero, 4, word * 4), 4);
             }
         }},
        // As `cat longer.fft > in.fft`: other words, and more of them.
        {"rewritten longer", nothing,
         [&](int fd, void*) {
             ASSERT_EQ(ftruncate(fd, 0), 0);
             ASSERT_EQ(pwrite(fd, other_pair, sizeof other_pair, 0), 8);
             ASSERT_EQ(ftruncate(fd, (off_t{long_input_megabytes} << 20) + 16), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ChangedRun changed = run_with_input_changed(dir, {"--threads=1"}, long_input_megabytes, [&] {
            const int fd = open(dir.path("in.fft").c_str(), O_RDWR);
            EXPECT_GE(fd, 0);
            void* prepared = row.prepare(fd);
            return std::function<void()>([&row, fd, prepared] {
                row.change(fd, prepared);
                close(fd);
            });
        });
        ASSERT_TRUE(WIFEXITED(changed.status)) << "status " << changed.status;
        EXPECT_EQ(WEXITSTATUS(changed.status), 1);
        // A rewrite empties the file for an instant, which pass 1 may meet.
        EXPECT_TRUE(changed.err == "rodalume: in.fft: the file changed while it was being read\n" ||
                    changed.err == "rodalume: in.fft: the file shrank while it was being read\n")
            << changed.err;
        // Compared whole: a failure printing a replaced 256 MiB output would swamp the log.
        EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

// Words changed while pass 2 reads, in a chunk it has yet to read: the
// chunks before came from the old words, which the factor came from, the
// later ones would come from the new. Zeros made -0 two words 32 apart, as
// above.
TEST_F(Faults, InputWrittenOverDuringPassTwoIsAnError) {
    const ChangedRun changed = run_with_input_changed(
        dir, {"--threads=1"}, long_input_megabytes,
        [&] {
            return std::function<void()>([&] {
                const int fd = open(dir.path("in.fft").c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                const float negative_zero = -0.0f;
                const off_t last_chunk = (off_t{long_input_megabytes} << 18) - (off_t{1} << 18);  // in words
                for (const off_t word : {last_chunk + 16, last_chunk + 48}) {
                    EXPECT_EQ(pwrite(fd, &negative_zero, 4, word * 4), 4);
                }
                close(fd);
            });
        },
        true);
    ASSERT_TRUE(WIFEXITED(changed.status)) << "status " << changed.status;
    EXPECT_EQ(WEXITSTATUS(changed.status), 1);
    EXPECT_EQ(changed.err, "rodalume: in.fft: the file changed while it was being read\n");
    // Compared whole: a failure printing a replaced 256 MiB output would swamp the log.
    EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
}

// Changes that leave the words read through the open input as they were,
// but move its change time: the run cannot tell them from a write, and fails
// as for one, nothing replaced.
TEST_F(Faults, InputStatusChangedDuringTheRunIsAnError) {
    const std::string in = dir.path("in.fft");
    struct Row {
        const char* what;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"permissions changed", [&] { ASSERT_EQ(chmod(in.c_str(), 0600), 0); }},
        {"owner set again", [&] { ASSERT_EQ(chown(in.c_str(), geteuid(), getegid()), 0); }},
        {"hard link made",
         [&] {
             unlink(dir.path("in.bak").c_str());
             ASSERT_EQ(link(in.c_str(), dir.path("in.bak").c_str()), 0);
         }},
        {"renamed away and back",
         [&] {
             ASSERT_EQ(rename(in.c_str(), dir.path("away").c_str()), 0);
             ASSERT_EQ(rename(dir.path("away").c_str(), in.c_str()), 0);
         }},
        {"replaced by rename",
         [&] {
             dir.write_words("new.fft", example);
             ASSERT_EQ(rename(dir.path("new.fft").c_str(), in.c_str()), 0);
         }},
        {"appended to", [&] { ASSERT_EQ(truncate(in.c_str(), (32 << 20) + 16), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ChangedRun changed = run_with_input_changed(dir, {"--threads=1"}, 32, [&] { return row.change; });
        ASSERT_TRUE(WIFEXITED(changed.status)) << "status " << changed.status;
        EXPECT_EQ(WEXITSTATUS(changed.status), 1) << changed.err;
        EXPECT_EQ(changed.err, "rodalume: in.fft: the file changed while it was being read\n");
        EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
        unlink(dir.path("in.bak").c_str());
    }
}

// The last term rewritten in place during pass 1, before pass 1 reaches it,
// and the first during pass 2, after pass 2 has read it: every chunk reads
// the same in both passes, so no fingerprint differs, and the output would be
// the reciprocal of neither the old words nor the new. The input's change
// time moved, which the check before the commit sees.
TEST_F(Faults, InputRewrittenInPlaceAheadOfAndBehindThePassesIsAnError) {
    const off_t megabytes = 64;
    const std::uint64_t chunk_bytes = std::uint64_t{1} << 19;
    const std::uint64_t input_bytes = static_cast<std::uint64_t>(megabytes) << 20;
    const auto rewrite = [&](off_t byte) {
        const int fd = open(dir.path("in.fft").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const float term[] = {3.0f, -5.0f};
        EXPECT_EQ(pwrite(fd, term, sizeof term, byte), static_cast<ssize_t>(sizeof term));
        close(fd);
    };
    for (const char* threads : {"--threads=1", "--threads=2"}) {
        SCOPED_TRACE(threads);
        bool tried = false;
        for (int attempt = 0; attempt < 20 && !tried; ++attempt) {
            write_long_input(dir, "in.fft", megabytes);
            dir.write_bytes("out.fft", old_output);
            BackgroundRun run(dir, {threads, "in.fft", "out.fft"});
            if (!run.stop_between_bytes_read(2 * chunk_bytes, input_bytes - 4 * chunk_bytes)) {
                run.wait();
                continue;
            }
            rewrite(static_cast<off_t>(input_bytes - 8));
            run.go_on();
            if (!run.stop_between_bytes_read(input_bytes + 4 * chunk_bytes, 2 * input_bytes - chunk_bytes)) {
                run.wait();
                continue;
            }
            rewrite(8);
            run.go_on();
            tried = true;
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(run.standard_error(), "rodalume: in.fft: the file changed while it was being read\n");
            EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
        }
        EXPECT_TRUE(tried) << "every run got through a pass before the test could stop it";
    }
}

// Without the right to link a descriptor by itself, the finished file is
// linked through its /proc name.
TEST_F(Faults, FinishedFileIsLinkedWhereItsDescriptorAloneCannotBe) {
    dir.write_words("in.fft", example);
    RunOptions options;
    options.child_setup = refuse_linking_descriptors;
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing an output" : "new output");
        if (replacing) dir.write_bytes("out.fft", old_output);
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.read_bytes("out.fft"), example_reciprocal());
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
        if (!replacing) {
            ASSERT_EQ(unlink(dir.path("out.fft").c_str()), 0);
        }
    }
}

// The output's space is set aside before the first pass: a disk too small
// fails the run before any arithmetic (the peak line is never printed), and
// a filesystem that cannot set space aside is simply written. Mounting needs
// root, and a sandbox may refuse even root.
TEST_F(Faults, OutputSpaceIsSetAsideBeforeAnyArithmetic) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::vector<float> words(1 << 20, 3.0f);
    dir.write_words("in.fft", words);
    struct Row {
        const char* filesystem;
        const char* options;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {"tmpfs", "size=1m", 1, "rodalume: mounted/out.fft: cannot write the output: No space left on device\n"},
        {"ramfs", "", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filesystem);
        ASSERT_EQ(mkdir(dir.path("mounted").c_str(), 0755), 0);
        if (mount(row.filesystem, dir.path("mounted").c_str(), row.filesystem, 0, row.options) != 0) {
            rmdir(dir.path("mounted").c_str());
            GTEST_SKIP() << "cannot mount a " << row.filesystem << " here: " << strerror(errno);
        }
        dir.write_bytes("mounted/out.fft", old_output);
        const RunResult result = dir.run({"in.fft", "mounted/out.fft"});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        if (row.status == 0) {
            EXPECT_EQ(result.out, reference_run(words, std::nullopt).out);
            EXPECT_EQ(dir.read_bytes("mounted/out.fft"), words_to_bytes(reference_run(words, std::nullopt).words));
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(dir.read_bytes("mounted/out.fft"), old_output);
        }
        EXPECT_EQ(dir.entries("mounted"), (std::vector<std::string>{"out.fft"}));
        umount(dir.path("mounted").c_str());
        rmdir(dir.path("mounted").c_str());
    }
}

// Renaming over a file that something is mounted on fails: checked when the
// output is opened, before any arithmetic (the peak line is never printed).
TEST_F(Faults, OutputMountedOnIsRefusedBeforeReading) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    dir.write_words("in.fft", example);
    dir.write_bytes("out.fft", old_output);
    dir.write_bytes("other", "");
    if (mount(dir.path("other").c_str(), dir.path("out.fft").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << strerror(errno);
    }
    const RunResult result = dir.run({"in.fft", "out.fft"});
    umount(dir.path("out.fft").c_str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "rodalume: out.fft: cannot write the output: something is mounted on it, so it cannot be replaced\n");
    EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "other", "out.fft"}));
}

// Run as an ordinary user: root passes every permission check.
void become_nobody() {
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
        setresuid(nobody, nobody, nobody) != 0) {
        die_in_child("cannot become nobody");
    }
}

TEST_F(Faults, FilesTheUserMayNotTouch) {
    RunOptions options;
    if (geteuid() == 0) {
        options.child_setup = become_nobody;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        if (dir.run({"--version"}, options).status != 0) GTEST_SKIP() << "nobody cannot run the built tool here";
    }
    dir.write_words("in.fft", example);
    ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.path("locked").c_str(), 0755), 0);
    dir.write_bytes("locked/out.fft", old_output);
    // Writable by anyone: the directory alone stands in the way.
    ASSERT_EQ(chmod(dir.path("locked/out.fft").c_str(), 0666), 0);
    dir.write_words("unreadable.fft", example);
    ASSERT_EQ(chmod(dir.path("unreadable.fft").c_str(), 0), 0);

    // Write-protected, in a directory the user may write: refused as `cp`
    // would refuse it, before the input is even opened (it does not exist).
    ASSERT_EQ(mkdir(dir.path("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path("open").c_str(), 0777), 0);
    dir.write_bytes("open/keep.fft", old_output);
    ASSERT_EQ(chmod(dir.path("open/keep.fft").c_str(), 0444), 0);
    const RunResult protected_output = dir.run({"missing.fft", "open/keep.fft"}, options);
    EXPECT_EQ(protected_output.status, 1);
    EXPECT_EQ(protected_output.err, "rodalume: open/keep.fft: the output is write-protected\n");
    EXPECT_EQ(dir.read_bytes("open/keep.fft"), old_output);
    EXPECT_EQ(dir.entries("open"), std::vector<std::string>{"keep.fft"});
    // Root may write any file, and so replace it.
    if (geteuid() == 0) {
        const RunResult as_root = dir.run({"in.fft", "open/keep.fft"});
        EXPECT_EQ(as_root.status, 0) << as_root.err;
        EXPECT_EQ(dir.read_bytes("open/keep.fft"), example_reciprocal());
        EXPECT_EQ(dir.mode("open/keep.fft"), 0444u);
    }
    ASSERT_EQ(unlink(dir.path("open/keep.fft").c_str()), 0);
    ASSERT_EQ(rmdir(dir.path("open").c_str()), 0);

    // The output is opened first, so this one must be writable by anyone.
    const RunResult unreadable = dir.run({"unreadable.fft", "/dev/null"}, options);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("rodalume: unreadable.fft: cannot read the input: Permission denied"),
              std::string::npos)
        << unreadable.err;

    const RunResult locked = dir.run({"in.fft", "locked/out.fft"}, options);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err,
              "rodalume: locked: cannot create the temporary output in this directory: Permission denied "
              "(the output is replaced by renaming, so its directory must be writable)\n");
    EXPECT_EQ(dir.read_bytes("locked/out.fft"), old_output);
    EXPECT_EQ(dir.entries("locked"), (std::vector<std::string>{"out.fft"}));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "locked", "unreadable.fft"}));

    // The same file through a descriptor link is written through, which needs
    // no writable directory.
    RunOptions through_descriptor;
    const std::string locked_output = dir.path("locked/out.fft");
    const std::function<void()> as_user = options.child_setup;
    through_descriptor.child_setup = [as_user, locked_output] {
        if (as_user) as_user();
        const int fd = open(locked_output.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 5) < 0) die_in_child("descriptor 5");
    };
    const RunResult written_through = dir.run({"in.fft", "/dev/fd/5"}, through_descriptor);
    EXPECT_EQ(written_through.status, 0) << written_through.err;
    EXPECT_EQ(dir.read_bytes("locked/out.fft"), example_reciprocal());
    EXPECT_EQ(dir.entries("locked"), (std::vector<std::string>{"out.fft"}));
}

// The threads a run really ran on, as --json reports them: where the system
// refuses threads (a process limit of 1 for nobody), the run goes on alone;
// where memory is short, a run asked for many threads starts no more than its
// memory allows, at most 8, and still completes.
TEST_F(Faults, ThreadsAreAsManyAsTheSystemAndMemoryAllow) {
    write_long_input(dir, "in.fft", 64);
    struct Row {
        const char* what;
        std::string threads;
        bool as_nobody;
        rlim_t process_limit;
        rlim_t data_limit;
        unsigned fewest, most;
    };
    const Row rows[] = {
        {"8 asked, no thread allowed", "--threads=8", true, 1, RLIM_INFINITY, 1, 1},
        {"1024 asked, memory for a few", "--threads=1024", false, RLIM_INFINITY, 64 << 20, 1, 8},
        {"1024 asked, memory enough", "--threads=1024", false, RLIM_INFINITY, RLIM_INFINITY, 8, 8},
    };
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0644), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer reserves more address space than the limit allows,
        // and its leak check needs a thread of its own at the end.
        if (row.data_limit != RLIM_INFINITY || row.process_limit != RLIM_INFINITY) continue;
#endif
        if (row.as_nobody && geteuid() != 0) continue;
        RunOptions options;
        options.child_setup = [row] {
            if (row.as_nobody) become_nobody();
            const rlimit processes{row.process_limit, row.process_limit};
            const rlimit data{row.data_limit, row.data_limit};
            if ((row.process_limit != RLIM_INFINITY && setrlimit(RLIMIT_NPROC, &processes) != 0) ||
                (row.data_limit != RLIM_INFINITY && setrlimit(RLIMIT_DATA, &data) != 0)) {
                die_in_child("setrlimit");
            }
        };
        const RunResult result = dir.run({"--json", row.threads, "in.fft", "out.fft"}, options);
        ASSERT_EQ(result.status, 0) << result.err;
        const unsigned threads = nlohmann::json::parse(result.out)["threads"];
        EXPECT_GE(threads, row.fewest);
        EXPECT_LE(threads, row.most);
        ASSERT_EQ(unlink(dir.path("out.fft").c_str()), 0);
    }
}

// Runs as nobody, in a directory nobody may write and search but not read:
// flushing the directory needs it read, so --sync fails before anything is
// replaced, while a run without it replaces the output.
TEST_F(Faults, SyncFailsBeforeReplacingWhenTheDirectoryCannotBeFlushed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    RunOptions options;
    options.child_setup = become_nobody;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (dir.run({"--version"}, options).status != 0) GTEST_SKIP() << "nobody cannot run the built tool here";
    dir.write_words("in.fft", example);
    ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.path("shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.path("shared").c_str(), 0733), 0);
    dir.write_bytes("shared/out.fft", old_output);
    ASSERT_EQ(chmod(dir.path("shared/out.fft").c_str(), 0666), 0);

    const RunResult synced = dir.run({"--sync", "in.fft", "shared/out.fft"}, options);
    EXPECT_EQ(synced.status, 1);
    EXPECT_EQ(synced.err,
              "rodalume: shared: cannot open the output's directory, which --sync must flush: "
              "Permission denied\n");
    EXPECT_EQ(dir.read_bytes("shared/out.fft"), old_output);
    EXPECT_EQ(dir.entries("shared"), std::vector<std::string>{"out.fft"});

    const RunResult plain = dir.run({"in.fft", "shared/out.fft"}, options);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(dir.read_bytes("shared/out.fft"), example_reciprocal());
    EXPECT_EQ(dir.entries("shared"), std::vector<std::string>{"out.fft"});
}

// As editors do: root replacing another user's file gives the new file that
// user and group; a user who may replace a file but not give it away makes
// it their own, silently. The set-ID bits, which a change of owner clears,
// come back with the rest of the mode.
TEST_F(Faults, ReplacedFileKeepsItsOwnerAndGroupWherePossible) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.write_words("in.fft", example);
    ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.path("shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.path("shared").c_str(), 0777), 0);
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    struct Row {
        const char* what;
        bool as_nobody;
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t expected_owner;
        gid_t expected_group;
    };
    const Row rows[] = {
        {"root replacing nobody's file", false, nobody, nogroup, 0640, nobody, nogroup},
        {"root replacing a set-ID file", false, nobody, nogroup, 06750, nobody, nogroup},
        {"root replacing a file of its own in another group", false, 0, nogroup, 0664, 0, nogroup},
        // A file nobody may write; one that is write-protected is refused.
        {"nobody replacing root's file", true, 0, 0, 0666, nobody, nogroup},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dir.write_bytes("shared/out.fft", old_output);
        ASSERT_EQ(chown(dir.path("shared/out.fft").c_str(), row.owner, row.group), 0);
        ASSERT_EQ(chmod(dir.path("shared/out.fft").c_str(), row.mode), 0);
        RunOptions options;
        if (row.as_nobody) options.child_setup = become_nobody;
        const RunResult result = dir.run({"in.fft", "shared/out.fft"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        struct stat status;
        ASSERT_EQ(stat(dir.path("shared/out.fft").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, row.expected_owner);
        EXPECT_EQ(status.st_gid, row.expected_group);
        EXPECT_EQ(status.st_mode & 07777, row.mode);
        EXPECT_EQ(dir.read_bytes("shared/out.fft"), example_reciprocal());
        EXPECT_EQ(dir.entries("shared"), std::vector<std::string>{"out.fft"});
        ASSERT_EQ(unlink(dir.path("shared/out.fft").c_str()), 0);
    }
}

}  // namespace
}  // namespace rodalume_test
