// The tool under faults: signals in the middle of a run, a disk that fills,
// an input that shrinks or grows while it is read, and files the user may not
// touch. Whatever happens, an existing output stays as it was and no
// temporary file is left behind.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace rodalume_test {
namespace {

const std::string old_output = "an earlier output, 37 bytes long....\n";

// A run that takes seconds: all-zero terms, every one of which the vector
// kernels hand to the scalar code. The file is sparse, so it costs no disk.
void write_slow_input(const ScratchDir& dir, const std::string& name, off_t megabytes) {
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
    BackgroundRun(const ScratchDir& dir, const std::vector<std::string>& arguments, int ignored_signal = 0)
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

    // Waits until the tool's temporary output file exists.
    bool wait_for_temporary_file() const {
        for (int tries = 0; tries < 10000; ++tries) {
            for (const std::string& name : dir_.entries()) {
                if (name.rfind(".out.fft.", 0) == 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void send(int signal_number) const { kill(pid_, signal_number); }

    int wait() {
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

    const ScratchDir& dir_;
    std::string err_path_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

class Faults : public testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(Faults, SignalEndsTheRunAsUsualAndRemovesTheTemporaryFile) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        write_slow_input(dir, "in.fft", 256);
        dir.write_bytes("out.fft", old_output);
        BackgroundRun run(dir, {"in.fft", "out.fft"});
        ASSERT_TRUE(run.wait_for_temporary_file());
        run.send(signal_number);
        const int status = run.wait();
        // Ended by the signal itself, which a shell reports as 128 + n.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

TEST_F(Faults, SignalIgnoredAtStartStaysIgnored) {
    write_slow_input(dir, "in.fft", 16);
    BackgroundRun run(dir, {"in.fft", "out.fft"}, SIGHUP);
    ASSERT_TRUE(run.wait_for_temporary_file());
    run.send(SIGHUP);
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read_bytes("out.fft").size(), std::size_t{16} << 20);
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
        write_slow_input(dir, "in.fft", 256);
        dir.write_bytes("out.fft", old_output);
        std::vector<std::string> arguments = shrink.options;
        arguments.insert(arguments.end(), {"in.fft", "out.fft"});
        BackgroundRun run(dir, arguments);
        ASSERT_TRUE(run.wait_for_temporary_file());
        ASSERT_EQ(truncate(dir.path("in.fft").c_str(), shrink.new_size), 0);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(run.standard_error().find("rodalume: in.fft: the file shrank while it was being read"),
                  std::string::npos)
            << run.standard_error();
        // Compared whole: a failure printing a replaced 256 MiB output would swamp the log.
        EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

// Written over in place, its size kept: the factor would come from the old
// words and the output from the new. Putting the modification time back does
// not hide it.
TEST_F(Faults, InputWrittenOverDuringTheRunIsAnError) {
    for (const bool time_put_back : {false, true}) {
        SCOPED_TRACE(time_put_back ? "modification time put back" : "plainly written over");
        write_slow_input(dir, "in.fft", 256);
        dir.write_bytes("out.fft", old_output);
        struct stat before;
        ASSERT_EQ(stat(dir.path("in.fft").c_str(), &before), 0);
        BackgroundRun run(dir, {"--threads=1", "in.fft", "out.fft"});
        ASSERT_TRUE(run.wait_for_temporary_file());
        // A file's times may advance only with the clock's tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int fd = open(dir.path("in.fft").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const float other_pair[] = {4.0f, 4.0f};
        ASSERT_EQ(pwrite(fd, other_pair, sizeof other_pair, 0), static_cast<ssize_t>(sizeof other_pair));
        if (time_put_back) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(futimens(fd, times), 0);
        }
        close(fd);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(run.standard_error().find("rodalume: in.fft: the file changed while it was being read"),
                  std::string::npos)
            << run.standard_error();
        // Compared whole: a failure printing a replaced 256 MiB output would swamp the log.
        EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the old output was replaced";
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

TEST_F(Faults, InputGrowingDuringTheRunIsReadAsCounted) {
    write_slow_input(dir, "in.fft", 16);
    BackgroundRun run(dir, {"in.fft", "out.fft"});
    ASSERT_TRUE(run.wait_for_temporary_file());
    ASSERT_EQ(truncate(dir.path("in.fft").c_str(), 32 << 20), 0);
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read_bytes("out.fft").size(), std::size_t{16} << 20);
}

// A small tmpfs holds the output; mounting one needs root, and a sandbox may
// refuse even root.
TEST_F(Faults, DiskFullLeavesTheExistingOutputIntact) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ASSERT_EQ(mkdir(dir.path("small").c_str(), 0755), 0);
    if (mount("tmpfs", dir.path("small").c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    std::vector<float> words(1 << 20, 3.0f);
    dir.write_words("in.fft", words);
    dir.write_bytes("small/out.fft", old_output);
    const RunResult result = dir.run({"in.fft", "small/out.fft"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("rodalume: small/out.fft: No space left on device"), std::string::npos) << result.err;
    EXPECT_EQ(dir.read_bytes("small/out.fft"), old_output);
    EXPECT_EQ(dir.entries("small"), (std::vector<std::string>{"out.fft"}));
    umount(dir.path("small").c_str());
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
    const std::vector<float> example = {2.0f, -4.0f, 3.0f, 4.0f};
    dir.write_words("in.fft", example);
    ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.path("locked").c_str(), 0755), 0);
    dir.write_bytes("locked/out.fft", old_output);
    dir.write_words("unreadable.fft", example);
    ASSERT_EQ(chmod(dir.path("unreadable.fft").c_str(), 0), 0);

    const RunResult unreadable = dir.run({"unreadable.fft", "out.fft"}, options);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("rodalume: unreadable.fft: cannot read the input: Permission denied"), std::string::npos) << unreadable.err;

    const RunResult locked = dir.run({"in.fft", "locked/out.fft"}, options);
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("rodalume: locked/out.fft: Permission denied"), std::string::npos) << locked.err;
    EXPECT_EQ(dir.read_bytes("locked/out.fft"), old_output);
    EXPECT_EQ(dir.entries("locked"), (std::vector<std::string>{"out.fft"}));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "locked", "unreadable.fft"}));
}

}  // namespace
}  // namespace rodalume_test
