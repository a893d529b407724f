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

// A seccomp filter: open() and openat() with O_TMPFILE fail with EOPNOTSUPP,
// the answer of a filesystem that has no unnamed files; everything else runs.
void refuse_unnamed_files() {
#if defined(__x86_64__)
    // O_TMPFILE includes O_DIRECTORY; only its own bit tells it apart.
    constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    constexpr unsigned flags_of_open = offsetof(seccomp_data, args[1]);
    constexpr unsigned flags_of_openat = offsetof(seccomp_data, args[2]);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_of_openat),
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_of_open),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
        die_in_child("seccomp filter refusing O_TMPFILE");
    }
#else
    errno = ENOSYS;
    die_in_child("seccomp filter refusing O_TMPFILE (written for x86-64 only)");
#endif
}

}  // namespace rodalume_test
