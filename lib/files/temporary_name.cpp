#include "temporary_name.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace rodalume {

// What a handler may find in a slot. Only the run that claimed it changes a
// claimed slot, but for `removing`, which a handler sets while it unlinks the
// name, so that the run never writes a name that is being read.
enum SlotState : int { slot_free, slot_empty, slot_named, slot_removing, slot_going_in_place };

// Plain storage, since a handler may only make async-signal-safe calls.
struct TemporaryNameSlot {
    std::atomic<int> state{slot_free};
    int directory = -1;
    char name[PATH_MAX];
};

// Slots come in blocks that are added, never taken away, while the record
// lives: a handler walks them without a lock.
struct TemporaryNameBlock {
    static constexpr int size = 8;
    TemporaryNameSlot slots[size];
    std::atomic<TemporaryNameBlock*> next{nullptr};
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots' states");

// Moves `slot` from `from` to `to`, waiting out a handler that is removing
// its name (on another thread: one on this thread has returned already).
void change_state(TemporaryNameSlot& slot, int from, int to) {
    for (;;) {
        int expected = from;
        if (slot.state.compare_exchange_weak(expected, to)) return;
        if (expected != slot_removing && expected != from) return;
        if (expected == slot_removing) sched_yield();
    }
}

// Whatever the slot holds, nothing to remove afterwards.
void empty_slot(TemporaryNameSlot& slot) {
    change_state(slot, slot_named, slot_empty);
    change_state(slot, slot_going_in_place, slot_empty);
}

}  // namespace

TemporaryNames::TemporaryNames() : first_(new TemporaryNameBlock) {}

TemporaryNames::~TemporaryNames() {
    for (TemporaryNameBlock* block = first_.load(); block;) delete std::exchange(block, block->next.load());
}

TemporaryNameSlot* TemporaryNames::claim() {
    TemporaryNameBlock* block = first_.load();
    for (;;) {
        for (TemporaryNameSlot& slot : block->slots) {
            int expected = slot_free;
            if (slot.state.compare_exchange_strong(expected, slot_empty)) return &slot;
        }
        TemporaryNameBlock* next = block->next.load();
        if (!next) {
            auto* added = new TemporaryNameBlock;
            added->slots[0].state.store(slot_empty);
            if (block->next.compare_exchange_strong(next, added)) return &added->slots[0];
            delete added;  // another run added one first: look there
        }
        block = next;
    }
}

void TemporaryNames::release(TemporaryNameSlot* slot) {
    if (!slot) return;
    empty_slot(*slot);
    slot->state.store(slot_free);
}

bool TemporaryNames::remove_all_for_signal() {
    const int saved_errno = errno;
    bool going_in_place = false;
    for (TemporaryNameBlock* block = first_.load(); block; block = block->next.load()) {
        for (TemporaryNameSlot& slot : block->slots) {
            int expected = slot_named;
            if (slot.state.compare_exchange_strong(expected, slot_removing)) {
                unlinkat(slot.directory, slot.name, 0);
                slot.state.store(slot_named);
            } else if (expected == slot_going_in_place) {
                going_in_place = true;
            }
        }
    }
    errno = saved_errno;
    return going_in_place;
}

void TemporaryName::remember(int directory_fd, const std::string& name) {
    if (!slot_) return;
    empty_slot(*slot_);
    slot_->directory = directory_fd;
    const std::size_t length = std::min(name.size(), sizeof slot_->name - 1);
    std::memcpy(slot_->name, name.data(), length);
    slot_->name[length] = '\0';
    slot_->state.store(slot_named);
}

void TemporaryName::forget() {
    if (slot_) empty_slot(*slot_);
}

void TemporaryName::note_going_in_place() {
    if (!slot_) return;
    change_state(*slot_, slot_named, slot_going_in_place);
    change_state(*slot_, slot_empty, slot_going_in_place);
}

std::string hidden_temporary_name(const std::string& name) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    std::string hidden = "." + name.substr(0, 200) + ".";
    for (int k = 0; k < 6; ++k) hidden += alphabet[pick(entropy)];
    return hidden;
}

bool refuses_unnamed_files(int error_number) {
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

int create_temporary_file(int directory_fd, const std::string& base, int access, mode_t mode, TemporaryName& record,
                          std::string& name) {
    name.clear();
    const int unnamed = openat(directory_fd, ".", O_TMPFILE | access | O_CLOEXEC, mode);
    if (unnamed >= 0 || !refuses_unnamed_files(errno)) return unnamed;
    return create_named_temporary_file(directory_fd, base, access, mode, record, name);
}

int create_named_temporary_file(int directory_fd, const std::string& base, int access, mode_t mode,
                                TemporaryName& record, std::string& name) {
    name.clear();
    int fd = -1;
    const int error = make_under_hidden_name(
        base, directory_fd, record,
        [&](const std::string& hidden) {
            fd = openat(directory_fd, hidden.c_str(), access | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
            return fd >= 0;
        },
        name);
    errno = error;
    return error == 0 ? fd : -1;
}

}  // namespace rodalume
