/*
 * Installs seccomp filters in the calling process, meant for a test child between fork and exec,
 * that make chosen system calls fail with a given errno or hand them to a supervising process.
 * refuse_call_with_flags builds the common filter that tests one flag argument of one call, and
 * the public functions pick the call, the argument and the error. stop_unlink_for_a_supervisor
 * builds its own filter, which sends unlink to a user-notification listener. Filters stack, so one
 * child can have several, and any filter the kernel refuses ends the child through die_in_child.
 */
#include "unnamed_files_refused.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tool_runner.h"

namespace rodalume_test {

namespace {

// One filter: the system call `number` fails with `error` when its argument
// `argument` (counted from 0) has any of `bits` set; all else runs.
void refuse_call_with_flags(unsigned number, unsigned argument, unsigned bits, unsigned error) {
#if defined(__x86_64__)
    // The low half of the 64-bit argument, on a little-endian machine.
    const unsigned argument_offset = offsetof(seccomp_data, args) + 8 * argument;
    // Jump offsets count from the next instruction: another architecture jumps 4 to ALLOW, another
    // call jumps 2 to ALLOW, and JSET jumps 1 to the ERRNO return when any of `bits` is set.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument_offset),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
    };
    // The instruction count is taken from the array itself.
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // PR_SET_NO_NEW_PRIVS lets a process without CAP_SYS_ADMIN install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
        die_in_child("seccomp filter");
    }
#else
    (void)number, (void)argument, (void)bits, (void)error;
    // errno is set so that die_in_child's message carries a reason.
    errno = ENOSYS;
    die_in_child("seccomp filter (written for x86-64 only)");
#endif
}

}  // namespace

void refuse_unnamed_files() { refuse_unnamed_files_with(EOPNOTSUPP); }

void refuse_unnamed_files_with(unsigned error) {
    // O_TMPFILE includes O_DIRECTORY; only its own bit tells it apart.
    constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    // openat takes its flags as argument 2 and open takes them as argument 1, both counted from 0.
    refuse_call_with_flags(SYS_openat, 2, tmpfile_bit, error);
#ifdef SYS_open
    refuse_call_with_flags(SYS_open, 1, tmpfile_bit, error);
#endif
}

void stop_unlink_for_a_supervisor(int listener) {
#if defined(__x86_64__)
    // Another architecture or call jumps 3 or 1 to ALLOW; unlink gets USER_NOTIF, and the calling
    // thread then waits until the listener answers.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlink, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) die_in_child("no new privileges");
    // SECCOMP_FILTER_FLAG_NEW_LISTENER makes the call return the notification descriptor instead
    // of 0.
    const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    // The descriptor is moved to the number `listener` so the supervisor side knows where to find
    // it.
    if (fd < 0 || dup2(static_cast<int>(fd), listener) < 0) die_in_child("seccomp listener");
    close(static_cast<int>(fd));
#else
    (void)listener;
    errno = ENOSYS;
    die_in_child("seccomp filter (written for x86-64 only)");
#endif
}

// linkat takes its flags as argument 4, after olddirfd, oldpath, newdirfd and newpath.
void refuse_linking_descriptors() { refuse_call_with_flags(SYS_linkat, 4, AT_EMPTY_PATH, ENOENT); }

}  // namespace rodalume_test
