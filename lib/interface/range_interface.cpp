// Runs by range through the C interface: the run key, the input's identity
// and the output's share as plain bytes (each marked with a magic number, as
// scans are, so that bytes not made by this library are refused), the
// input and output handles, and the two passes over a range. The
// guarantees themselves are the file run's parts: the key is drawn as the
// file run draws it, the fingerprints are its, the output is created,
// refused, committed and abandoned by the same code.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "arithmetic/chunk_fingerprint.h"
#include "cleanup.h"
#include "files/input_identity.h"
#include "files/output_file.h"
#include "files/spectrum_file.h"
#include "options.h"
#include "pieces_data.h"
#include "rodalume.h"
#include "runs/output_refusals.h"
#include "runs/range_passes.h"
#include "runs/warnings.h"
#include "status_messages.h"

using namespace rodalume;

// Held by each process that reads the input. The swap flag comes from the checked byte order when
// the handle is opened; both passes read words through it, and it is copied into the share.
struct rodalume_range_input {
    SpectrumInput input;
    bool swap = false;
};

// Only a handle made by rodalume_range_output_create is the leader. Handles rebuilt from a share
// have no record of temporary names and only write and close. Apply and commit refuse a handle
// once it is committed or its descriptor is below zero.
struct rodalume_range_output {
    explicit rodalume_range_output(TemporaryNames* names) : file(names) {}
    OutputFile file;
    bool leader = false;  // created it: commits or abandons it
    bool committed = false;
};

namespace {

// "rlK", "rlI" and "rlO" with a layout number, as the pieces' data.
constexpr std::uint32_t key_magic = 0x726c4b01u;
constexpr std::uint32_t identity_magic = 0x726c4901u;
constexpr std::uint32_t share_magic = 0x726c4f01u;

// The bytes of a layout, written and read field by field at fixed offsets.
class Bytes {
public:
    // Values are copied in and out with memcpy, so offsets need no alignment. They are kept in the
    // host's byte order, which lets check_magic tell data made on a machine of the other order. No
    // bounds are checked: each layout below keeps its own offsets inside its array.
    explicit Bytes(unsigned char* at) : at_(at) {}
    template <class T>
    void put(std::size_t offset, T value) {
        std::memcpy(at_ + offset, &value, sizeof value);
    }
    template <class T>
    T get(std::size_t offset) const {
        T value;
        std::memcpy(&value, at_ + offset, sizeof value);
        return value;
    }
    unsigned char* at(std::size_t offset) const { return at_ + offset; }

private:
    unsigned char* at_;
};

// The const_cast only lets readers share the Bytes class. Every caller of bytes_of only calls get,
// so nothing is written through the pointer.
Bytes bytes_of(const unsigned char* bytes) { return Bytes(const_cast<unsigned char*>(bytes)); }

// The run key: magic, 0, point, the NH words.
static_assert(RODALUME_RUN_KEY_SIZE == 16 + sizeof FingerprintKey{}.nh, "the run key's layout");
// Callers size a range's fingerprint buffer from the public constant, while scan_range and
// apply_range fill it by the internal one. This assertion keeps the two equal at compile time.
static_assert(RODALUME_RANGE_CHUNK_WORDS == range_chunk_words, "callers size a range's fingerprints by the chunk");

// The memset comes first so that bytes 4 to 7 are zero, along with anything past the NH words.
// Bytes put_key makes from the same key are then always identical.
void put_key(const FingerprintKey& key, rodalume_run_key& data) {
    std::memset(&data, 0, sizeof data);
    Bytes bytes(data.bytes);
    bytes.put(0, key_magic);
    bytes.put(8, key.point);
    std::memcpy(bytes.at(16), key.nh, sizeof key.nh);
}

// The checks run in order: null, then magic, then the point. A point at or above fingerprint_prime
// is refused as corrupt, not used. On that failure `key.point` has already been written, so
// callers return without touching `key`.
int key_of(const rodalume_run_key* data, const char* function, FingerprintKey& key) {
    if (!data) return fail(RODALUME_ERROR_NULL, function, "key is null");
    if (int status = check_magic(data->bytes, key_magic, function, "key", "this library")) return status;
    key.point = bytes_of(data->bytes).get<std::uint64_t>(8);
    if (key.point >= fingerprint_prime)
        return fail(RODALUME_ERROR_CORRUPT, function, "key was not made by this library");
    std::memcpy(key.nh, data->bytes + 16, sizeof key.nh);
    return RODALUME_OK;
}

// The identity: magic, trailing bytes, device, inode, size, change time
// (seconds, nanoseconds), words, 8 bytes of zeros.
void put_identity(const SpectrumInput& input, rodalume_input_identity& data) {
    // The whole array is zeroed first, so the trailing zeros and any unused tail are fixed. The
    // trailing byte count is narrowed to 32 bits at offset 4; offset 48 holds the word count read
    // by rodalume_input_identity_words.
    std::memset(&data, 0, sizeof data);
    Bytes bytes(data.bytes);
    bytes.put(0, identity_magic);
    bytes.put<std::uint32_t>(4, input.trailing_bytes);
    bytes.put(8, input.identity.device);
    bytes.put(16, input.identity.inode);
    bytes.put(24, input.identity.size);
    bytes.put(32, input.identity.change_seconds);
    bytes.put(40, input.identity.change_nanoseconds);
    bytes.put(48, input.words);
}

// Only the file's identity is read back here, with the same types put_identity wrote. It does not
// check the magic, so callers run check_magic on the data first, as rodalume_range_input_open
// does.
InputIdentity identity_in(const rodalume_input_identity& data) {
    const Bytes bytes = bytes_of(data.bytes);
    InputIdentity identity;
    identity.device = bytes.get<std::uint64_t>(8);
    identity.inode = bytes.get<std::uint64_t>(16);
    identity.size = bytes.get<std::uint64_t>(24);
    identity.change_seconds = bytes.get<std::int64_t>(32);
    identity.change_nanoseconds = bytes.get<std::int64_t>(40);
    return identity;
}

// The share: magic, byte order, sync, 0, words, device, inode, then the
// temporary file's absolute path, ended by a null byte.
constexpr std::size_t share_path_at = 40;

// Only a null handle is caught; a non-null pointer is taken to be one returned by
// rodalume_range_input_open.
int checked_input(const rodalume_range_input* input, const char* function) {
    if (!input) return fail(RODALUME_ERROR_NULL, function, "input is null");
    return RODALUME_OK;
}

// Both the offset and the count must be even. The end test is written as `words > total - first`,
// after `first > total` is ruled out, so `first + words` can never wrap. For example, with a
// 10-word input, first 8 and words 4 fail because 4 > 2. First 10 and words 0 pass, since an empty
// range at the end is allowed.
int check_range(const rodalume_range_input& input, std::uint64_t first, std::uint64_t words, const char* function) {
    if (first % 2 != 0 || words % 2 != 0) {
        return fail(RODALUME_ERROR_WORDS, function,
                    std::to_string(words) + " words at offset " + std::to_string(first) +
                        " are no range of a spectrum (an even count at an even offset is needed)");
    }
    if (first > input.input.words || words > input.input.words - first) {
        return fail(RODALUME_ERROR_WORDS, function,
                    std::to_string(words) + " words at offset " + std::to_string(first) +
                        " reach past the end of the input's " + std::to_string(input.input.words) + " words");
    }
    return RODALUME_OK;
}

// The absolute path of the directory open as `fd`, as the kernel names it.
bool absolute_directory(int fd, std::string& path) {
    // This reads the descriptor's link under /proc. readlink adds no null byte, so exactly
    // `length` bytes are copied. A result that fills the buffer may be cut short and is refused,
    // as is an empty one or one not starting with '/'.
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof target) || target[0] != '/') return false;
    path.assign(target, static_cast<std::size_t>(length));
    return true;
}

// The share is built only once the temporary file exists and is sized. The device and inode come
// from fstat on the open descriptor, so they describe the temporary file itself. When errno is
// zero, ENOENT is used for the failure.
int make_share(const rodalume_range_output& output, const rodalume_range_input& input, int sync,
               rodalume_output_share& share, const char* function) {
    std::string directory;
    struct stat status;
    if (!absolute_directory(output.file.destination.directory_fd, directory) || fstat(output.file.fd, &status) != 0) {
        return fail_as_tool(output_failure(output.file.path, errno ? errno : ENOENT));
    }
    // Joining under the root directory gives "/name" rather than "//name".
    const std::string path = (directory == "/" ? "" : directory) + "/" + output.file.temp_name;
    // The test is `>=`, not `>`, so at least one zero byte from the memset always follows the
    // path. rodalume_range_output_open relies on that byte, refusing a path that has no terminator
    // inside the room.
    if (path.size() >= sizeof share.bytes - share_path_at) {
        return fail(RODALUME_ERROR_OUTPUT, function,
                    output.file.path + ": the temporary file's path is too long to share");
    }
    std::memset(&share, 0, sizeof share);
    Bytes bytes(share.bytes);
    bytes.put(0, share_magic);
    bytes.put<std::uint32_t>(4, input.swap ? 1 : 0);
    bytes.put<std::uint32_t>(8, sync ? 1 : 0);
    bytes.put(16, input.input.words);
    bytes.put(24, static_cast<std::uint64_t>(status.st_dev));
    bytes.put(32, static_cast<std::uint64_t>(status.st_ino));
    std::memcpy(bytes.at(share_path_at), path.data(), path.size());
    return RODALUME_OK;
}

}  // namespace

// The key is written only after a draw succeeds, so on failure the caller's key keeps whatever it
// held before. The draw's error number is turned into text for the message.
extern "C" rodalume_status rodalume_run_key_draw(rodalume_run_key* key) {
    const char* function = "rodalume_run_key_draw";
    return guarded(function, [&] {
        if (!key) return fail(RODALUME_ERROR_NULL, function, "key is null");
        FingerprintKey drawn;
        if (int error = draw_fingerprint_key(drawn)) {
            return fail(RODALUME_ERROR_INPUT, function,
                        "cannot draw the random key that checks the words read: " + error_text(error));
        }
        put_key(drawn, *key);
        return int{RODALUME_OK};
    });
}

// Either output pointer may be null, and that value is then skipped. Both values are read from the
// offsets put_identity wrote, and only after the magic is checked.
extern "C" rodalume_status rodalume_input_identity_words(const rodalume_input_identity* identity, uint64_t* words,
                                                         unsigned* trailing_bytes) {
    const char* function = "rodalume_input_identity_words";
    return guarded(function, [&] {
        if (!identity) return fail(RODALUME_ERROR_NULL, function, "identity is null");
        if (int status = check_magic(identity->bytes, identity_magic, function, "identity", "this library"))
            return status;
        if (words) *words = bytes_of(identity->bytes).get<std::uint64_t>(48);
        if (trailing_bytes) *trailing_bytes = bytes_of(identity->bytes).get<std::uint32_t>(4);
        return int{RODALUME_OK};
    });
}

// `*input` is cleared before anything else is checked, so every failure leaves it null. The byte
// order is checked through the same options check a file run uses. The expected identity's magic
// is checked before the file is opened, and the unique_ptr frees the handle on every early return.
extern "C" rodalume_status rodalume_range_input_open(const char* path, rodalume_byte_order byte_order,
                                                     const rodalume_input_identity* expected,
                                                     rodalume_range_input** input) {
    const char* function = "rodalume_range_input_open";
    return guarded(function, [&] {
        if (!input) return fail(RODALUME_ERROR_NULL, function, "input is null");
        *input = nullptr;
        if (!path) return fail(RODALUME_ERROR_NULL, function, "path is null");
        if (!*path) return fail(RODALUME_ERROR_OPTIONS, function, "path is empty");
        rodalume_options options;
        rodalume_options_init(&options);
        std::memcpy(&options.byte_order, &byte_order, sizeof byte_order);
        RunSettings checked;
        if (int status = check_options(&options, function, checked)) return status;
        if (expected) {
            if (int status = check_magic(expected->bytes, identity_magic, function, "expected", "this library"))
                return status;
        }
        auto opened = std::make_unique<rodalume_range_input>();
        opened->swap = byte_order_differs(checked.byte_order);
        if (auto failure = open_in_place(path, opened->input)) return fail_as_tool(*failure);
        // With an expected identity, the file must match it field by field. Without one, the input
        // must hold an even count of at least 2 words; for example, 3 words or 0 words are refused
        // as not a spectrum.
        if (expected) {
            // The file the path names now, as it stands now.
            if (auto failure = identity_changed(opened->input.path, identity_in(*expected), opened->input.identity)) {
                return fail_as_tool(*failure);
            }
        } else if (opened->input.words < 2 || opened->input.words % 2 != 0) {
            return fail_as_tool(Failure{FailureKind::input, opened->input.path, not_a_spectrum(opened->input.words)});
        }
        *input = opened.release();
        return int{RODALUME_OK};
    });
}

// The identity is written from the file as it stood when this handle opened it. Another caller can
// pass it as `expected` to rodalume_range_input_open to open the same file in the same state.
extern "C" rodalume_status rodalume_range_input_identity(const rodalume_range_input* input,
                                                         rodalume_input_identity* identity) {
    const char* function = "rodalume_range_input_identity";
    return guarded(function, [&] {
        if (int status = checked_input(input, function)) return status;
        if (!identity) return fail(RODALUME_ERROR_NULL, function, "identity is null");
        put_identity(input->input, *identity);
        return int{RODALUME_OK};
    });
}

// Deleting a null handle does nothing.
extern "C" void rodalume_range_input_close(rodalume_range_input* input) { delete input; }

// The checks run in order: handle, key, scan, then the range. The fingerprints pointer may be null
// only when `words` is 0. scan_range fills the fingerprints for the range, and `*scan` is written
// only when the whole range has been scanned.
extern "C" rodalume_status rodalume_range_scan(rodalume_range_input* input, const rodalume_run_key* key, uint64_t first,
                                               uint64_t words, rodalume_scan* scan, uint64_t* fingerprints) {
    const char* function = "rodalume_range_scan";
    return guarded(function, [&] {
        if (int status = checked_input(input, function)) return status;
        FingerprintKey run_key;
        if (int status = key_of(key, function, run_key)) return status;
        if (!scan) return fail(RODALUME_ERROR_NULL, function, "scan is null");
        if (!fingerprints && words != 0) return fail(RODALUME_ERROR_NULL, function, "fingerprints is null");
        if (int status = check_range(*input, first, words, function)) return status;
        SpectrumScan part;
        if (auto failure = scan_range(input->input, input->swap, run_key, first, words, part, fingerprints)) {
            return fail_as_tool(*failure);
        }
        *scan = scan_data(part);
        return int{RODALUME_OK};
    });
}

// Creation runs in a fixed order. First come the refusals that need only the path. Then the file
// is created as leader, and terminals, the input itself and outputs written directly are refused.
// Last, space is reserved and the file is set to the whole spectrum's length, words times
// word_bytes, before the share is made. A null cleanup leaves the file without a record of
// temporary names.
extern "C" rodalume_status rodalume_range_output_create(const char* output_path, const rodalume_range_input* input,
                                                        int sync, rodalume_cleanup* cleanup,
                                                        rodalume_range_output** output, rodalume_output_share* share) {
    const char* function = "rodalume_range_output_create";
    return guarded(function, [&] {
        if (!output) return fail(RODALUME_ERROR_NULL, function, "output is null");
        *output = nullptr;
        if (!output_path) return fail(RODALUME_ERROR_NULL, function, "output_path is null");
        if (!*output_path) return fail(RODALUME_ERROR_OPTIONS, function, "output_path is empty");
        if (int status = checked_input(input, function)) return status;
        if (!share) return fail(RODALUME_ERROR_NULL, function, "share is null");
        if (auto refused = mixing_with_printed_lines(output_path)) return fail_as_tool(*refused);
        auto created = std::make_unique<rodalume_range_output>(cleanup ? &cleanup->names : nullptr);
        created->leader = true;
        OutputFile& file = created->file;
        if (auto failure = create_output(output_path, file, sync != 0, true)) return fail_as_tool(*failure);
        if (auto refused = refused_terminal(file)) return fail_as_tool(*refused);
        if (auto refused = writing_into_input(file, input->input)) return fail_as_tool(*refused);
        if (file.written_directly()) {
            return fail_as_tool(Failure{FailureKind::refused, file.path,
                                        "refusing to write the output: a run by ranges replaces only a regular file"});
        }
        if (auto failure = reserve_output_space(file, input->input.words * word_bytes)) return fail_as_tool(*failure);
        if (ftruncate(file.fd, static_cast<off_t>(input->input.words * word_bytes)) != 0) {
            return fail_as_tool(output_failure(file.path, errno));
        }
        // The share is made last, so any failure before it returns while the unique_ptr still owns
        // the handle, and the handle is destroyed.
        if (int status = make_share(*created, *input, sync, *share, function)) return status;
        *output = created.release();
        return int{RODALUME_OK};
    });
}

// The handle is rebuilt only from the share's bytes. A path of zero length, one with no terminator
// in its room, or one that is not absolute is refused as corrupt. The path is split at its last
// slash: "/tmp/x" gives directory "/tmp" and name "x", and "/x" gives "/" and "x". The device and
// inode at offsets 24 and 32 go to open_output_by_name with it.
extern "C" rodalume_status rodalume_range_output_open(const rodalume_output_share* share,
                                                      rodalume_range_output** output) {
    const char* function = "rodalume_range_output_open";
    return guarded(function, [&] {
        if (!output) return fail(RODALUME_ERROR_NULL, function, "output is null");
        *output = nullptr;
        if (!share) return fail(RODALUME_ERROR_NULL, function, "share is null");
        if (int status = check_magic(share->bytes, share_magic, function, "share", "this library")) return status;
        const Bytes bytes = bytes_of(share->bytes);
        const char* path = reinterpret_cast<const char*>(share->bytes + share_path_at);
        const std::size_t length = strnlen(path, sizeof share->bytes - share_path_at);
        if (length == 0 || length == sizeof share->bytes - share_path_at || path[0] != '/') {
            return fail(RODALUME_ERROR_CORRUPT, function, "share was not made by this library");
        }
        const std::string whole(path, length);
        const std::size_t slash = whole.rfind('/');
        auto opened = std::make_unique<rodalume_range_output>(nullptr);
        opened->file.sync = bytes.get<std::uint32_t>(8) != 0;
        if (auto failure =
                open_output_by_name(slash == 0 ? "/" : whole.substr(0, slash), whole.substr(slash + 1),
                                    bytes.get<std::uint64_t>(24), bytes.get<std::uint64_t>(32), opened->file)) {
            return fail_as_tool(*failure);
        }
        *output = opened.release();
        return int{RODALUME_OK};
    });
}

// Leader and opened handles alike may apply a range. The plan must describe a spectrum of exactly
// the input's word count: a plan for 1000 words against a 998-word input is refused. Only the
// plan's reciprocal is used for the writing, and `*counts` is written only on success.
extern "C" rodalume_status rodalume_range_apply(rodalume_range_input* input, const rodalume_run_key* key,
                                                const rodalume_plan* plan, uint64_t first, uint64_t words,
                                                const uint64_t* fingerprints, rodalume_range_output* output,
                                                rodalume_counts* counts) {
    const char* function = "rodalume_range_apply";
    return guarded(function, [&] {
        if (int status = checked_input(input, function)) return status;
        FingerprintKey run_key;
        if (int status = key_of(key, function, run_key)) return status;
        if (int status = check_data(plan, function, "plan")) return status;
        if (!output) return fail(RODALUME_ERROR_NULL, function, "output is null");
        if (!counts) return fail(RODALUME_ERROR_NULL, function, "counts is null");
        if (!fingerprints && words != 0) return fail(RODALUME_ERROR_NULL, function, "fingerprints is null");
        if (int status = check_range(*input, first, words, function)) return status;
        const PlanFacts planned = plan_of(*plan);
        if (planned.words != input->input.words) {
            return fail(RODALUME_ERROR_WORDS, function,
                        "the plan is of a spectrum of " + std::to_string(planned.words) + " words, the input holds " +
                            std::to_string(input->input.words));
        }
        if (output->committed || output->file.fd < 0) {
            return fail(RODALUME_ERROR_OUTPUT, function, output->file.path + ": the output is no longer open");
        }
        WrittenSpectrum written;
        if (auto failure = apply_range(input->input, input->swap, run_key, planned.reciprocal, first, words,
                                       fingerprints, output->file, written)) {
            return fail_as_tool(*failure);
        }
        *counts = counts_data(written);
        return int{RODALUME_OK};
    });
}

// Only the leader commits. The input check is handed to commit_output as a callable. It fails if
// the open input has changed, or if the path no longer names a file with the opened identity. On
// any failure the output is abandoned, and committed stays false.
extern "C" rodalume_status rodalume_range_output_commit(rodalume_range_output* output,
                                                        const rodalume_range_input* input) {
    const char* function = "rodalume_range_output_commit";
    return guarded(function, [&] {
        if (!output) return fail(RODALUME_ERROR_NULL, function, "output is null");
        if (int status = checked_input(input, function)) return status;
        if (!output->leader) {
            return fail(RODALUME_ERROR_OUTPUT, function, "only the handle that created the output may commit it");
        }
        if (output->committed || output->file.fd < 0) {
            return fail(RODALUME_ERROR_OUTPUT, function, output->file.path + ": the output is no longer open");
        }
        const SpectrumInput& read = input->input;
        const auto unchanged = [&]() -> MaybeFailure {
            if (auto failure = check_input_unchanged(read)) return failure;
            // The processes opened the input by path: it must still name it.
            struct stat named;
            if (stat(read.path.c_str(), &named) != 0) return read_failure(read.path, errno);
            return identity_changed(read.path, read.identity, identity_of(named));
        };
        if (auto failure = commit_output(output->file, unchanged)) {
            abandon_output(output->file);
            return fail_as_tool(*failure);
        }
        output->committed = true;
        return int{RODALUME_OK};
    });
}

// The unique_ptr frees the handle on every path, including a failed fsync or close, so the handle
// must not be used after this call. Only a non-leader handle that is still open goes past the
// early return.
extern "C" rodalume_status rodalume_range_output_close(rodalume_range_output* output) {
    const char* function = "rodalume_range_output_close";
    return guarded(function, [&] {
        if (!output) return int{RODALUME_OK};
        const std::unique_ptr<rodalume_range_output> closing(output);
        OutputFile& file = closing->file;
        if (closing->leader || file.fd < 0) return int{RODALUME_OK};  // the destructor abandons it
        // A writer's words reach the file's storage before the leader commits.
        if (file.sync && fsync(file.fd) != 0) return fail_as_tool(output_failure(file.path, errno));
        // std::exchange sets the descriptor to -1 before close runs, so the file is never closed a
        // second time.
        if (close(std::exchange(file.fd, -1)) != 0) return fail_as_tool(output_failure(file.path, errno));
        return int{RODALUME_OK};
    });
}
