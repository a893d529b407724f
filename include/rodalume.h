/* librodalume: the reciprocal of a spectrum, scaled so that its peak magnitude
 * equals a factor, to the same bits as the rodalume tool writes.
 *
 * A spectrum is an even count of at least 2 single-precision words in the
 * packed layout of a real FFT: two real words (word 0 and the Nyquist word 1),
 * then complex terms, real part first. rodalume_invert() takes a whole
 * spectrum in memory. For a spectrum held in pieces (on several processes or
 * machines, or arriving over time) the same run comes in steps: scan every
 * piece, merge the scans, make a plan, and apply it to every piece.
 *
 * Plain C99. No function prints, exits, or touches a signal disposition or
 * mask; each returns a status, RODALUME_OK or an error whose message, naming
 * the cause, rodalume_last_error() gives on the same thread.
 *
 * Threads. The library keeps no process-wide mutable state: any calls may
 * run at once on any threads, as long as two calls do not write the same
 * memory (the same output words, summary, scan, plan or counts) and no
 * callbacks are shared between calls that run at once unless they are safe
 * for it. File runs at once may write different outputs, and may share one
 * rodalume_cleanup. A run's callbacks come from threads of the library's
 * while the call lasts, and from the calling thread (see rodalume_callbacks);
 * the callbacks of one run never overlap, and none comes after the call
 * returns. */
#ifndef RODALUME_H
#define RODALUME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stability. Every 1.x version keeps what 1.0 promises, for source and for
 * binaries: a program built against any 1.x header compiles against, and
 * runs with, every later 1.x library (librodalume.so.1). Functions,
 * enumerators and macros are only added; the structs a program hands over or
 * is handed (rodalume_options, rodalume_callbacks, rodalume_summary,
 * rodalume_warning, rodalume_event) keep their size and their members' places,
 * and grow only into the reserved words at their end, a new member's zero
 * meaning what the library did before it existed; scans, plans and counts are
 * opaque bytes of fixed size. A program built against a later 1.x that runs
 * with an earlier library finds the members that library does not know zero
 * in what it is handed, and has options or callbacks that set them refused
 * (RODALUME_ERROR_OPTIONS) rather than ignored. A change that breaks either
 * promise is a new major version, 2.0, with a new soname. */
#define RODALUME_VERSION_MAJOR 1
#define RODALUME_VERSION_MINOR 0
#define RODALUME_VERSION_PATCH 0
#define RODALUME_VERSION_STRING "1.0.0"
/* The version as one number to compare, major * 10000 + minor * 100 + patch:
 * 10000 for 1.0.0, 10203 for 1.2.3. */
#define RODALUME_VERSION_NUMBER (RODALUME_VERSION_MAJOR * 10000 + RODALUME_VERSION_MINOR * 100 + RODALUME_VERSION_PATCH)

/* The version of the library in use, such as "1.0.0", which may be newer than
 * the header a program was built with. */
const char* rodalume_version(void);
/* The same as a number, RODALUME_VERSION_NUMBER of the library in use: a
 * program may compare it with the header's it was built with. */
int rodalume_version_number(void);

typedef enum rodalume_status {
    RODALUME_OK = 0,
    RODALUME_ERROR_NULL = 1, /* a pointer that must not be null is */
    /* an option out of its range, or reserved words of options or callbacks
     * that are not zero */
    RODALUME_ERROR_OPTIONS = 2,
    RODALUME_ERROR_WORDS = 3,      /* a count or offset that does not fit a spectrum */
    RODALUME_ERROR_INCOMPLETE = 4, /* scans or counts that do not make up one whole spectrum */
    RODALUME_ERROR_CORRUPT = 5,    /* a scan, plan or counts not made by this library */
    RODALUME_ERROR_MEMORY = 6,     /* out of memory */
    RODALUME_ERROR_INPUT = 7,      /* the input could not be read, is not a spectrum, or changed while read */
    RODALUME_ERROR_OUTPUT = 8,     /* the output could not be written; nothing was replaced */
    /* an output the file run refuses: a terminal, standard output, the
     * input's own file written directly */
    RODALUME_ERROR_REFUSED = 9,
    RODALUME_ERROR_STRICT = 10, /* strict: a warning about the output; nothing was replaced */
    /* the progress callback asked the run to stop; nothing was replaced and
     * no temporary file is left */
    RODALUME_ERROR_CANCELLED = 11
} rodalume_status;

/* A fixed name for a status, such as "RODALUME_ERROR_WORDS"; "unknown status"
 * for a number that is none. */
const char* rodalume_status_name(int status);

/* The message of the last call on the calling thread that failed, naming the
 * function and the cause, such as "rodalume_invert: 3 words do not form a
 * spectrum (an even count of at least 2 is needed)"; "" when none has failed.
 * Valid until the thread's next call that fails. */
const char* rodalume_last_error(void);
/* Of the same call, where the system's error is the cause (a file that does
 * not exist or may not be read or written): its number, such as ENOENT, and
 * the file it concerns, as named in the message; else 0 and "". */
int rodalume_last_error_number(void);
const char* rodalume_last_error_path(void);

/* The most threads a run may be asked for (the tool's --threads too). */
#define RODALUME_MAX_THREADS 1024

typedef enum rodalume_byte_order {
    RODALUME_BYTE_ORDER_NATIVE = 0,
    RODALUME_BYTE_ORDER_BIG = 1,
    RODALUME_BYTE_ORDER_LITTLE = 2
} rodalume_byte_order;

typedef struct rodalume_options {
    /* The peak magnitude the reciprocal is scaled to, rounded to single
     * precision as the tool rounds its NORM; 1 by default. Any value, as the
     * tool takes any: 0, NaN and infinities earn warnings. */
    float factor;
    /* Nonzero: the final factor is exactly 1 (the plain 1/z), and `factor`
     * must stay 1. */
    int unscaled;
    /* Nonzero: raise magnitudes more than water_level_db decibels below the
     * largest to that level before inverting (the tool's --water-level);
     * water_level_db must then be finite and 0 or more. Off by default. */
    int water_level;
    double water_level_db;
    /* Threads rodalume_invert() runs on: 1 to RODALUME_MAX_THREADS, or 0 (the
     * default) for one per core the process may run on. The bits never
     * depend on it. */
    unsigned threads;
    /* The byte order of files' words; no run in memory uses it. */
    rodalume_byte_order byte_order;
    /* File runs only. Nonzero: the output and then its directory are flushed
     * to stable storage before the run succeeds (the tool's --sync). */
    int sync;
    /* File runs only. Nonzero: a warning whose cause strict refuses
     * (rodalume_cause_strict) fails the run with RODALUME_ERROR_STRICT,
     * nothing replaced (the tool's --strict). */
    int strict;
    /* Room for the options a later 1.x adds: each takes reserved words from
     * the first on, in place, so that the struct's size and every earlier
     * member's place stay; its zero means what the library did before it.
     * They must be zero, as rodalume_options_init leaves them: options whose
     * reserved words are not are refused (RODALUME_ERROR_OPTIONS), so that an
     * option a newer program sets is never ignored by an older library. */
    uint64_t reserved[8];
} rodalume_options;

/* Sets every option to its default, and the reserved words to zero. */
rodalume_status rodalume_options_init(rodalume_options* options);

#define RODALUME_MAX_WARNINGS 24
#define RODALUME_CAUSE_SIZE 32
#define RODALUME_TEXT_SIZE 256

typedef enum rodalume_about {
    RODALUME_ABOUT_INPUT = 0, /* the tool names the input file */
    RODALUME_ABOUT_OUTPUT = 1 /* the tool names the output file */
} rodalume_about;

/* What a run may warn about. The library holds one table of the causes,
 * which the functions below read: each cause's fixed identifier (the one the
 * tool's --json gives), the file it is about, whether strict refuses it, and
 * which value its remedy needs. A later 1.x may add causes: a program meets
 * numbers its header does not name, which those functions answer for. */
typedef enum rodalume_cause {
    RODALUME_CAUSE_TRAILING_PARTIAL_WORD = 1,
    RODALUME_CAUSE_BYTE_ORDER = 2,
    RODALUME_CAUSE_WATER_LEVEL_SUGGESTED = 3,
    RODALUME_CAUSE_NONFINITE_OUTPUT = 4,
    RODALUME_CAUSE_ZERO_TERMS = 5,
    RODALUME_CAUSE_TINY_TERMS = 6,
    RODALUME_CAUSE_HUGE_TERMS = 7,
    RODALUME_CAUSE_NAN_WORDS = 8,
    RODALUME_CAUSE_INFINITE_WORDS = 9,
    RODALUME_CAUSE_FIRST_WORD = 10,
    RODALUME_CAUSE_SECOND_WORD = 11,
    RODALUME_CAUSE_INFINITE_PEAK = 12,
    RODALUME_CAUSE_ZERO_FACTOR = 13,
    RODALUME_CAUSE_FACTOR_NOT_FINITE = 14,
    RODALUME_CAUSE_FINAL_FACTOR_ZERO = 15,
    RODALUME_CAUSE_FINAL_FACTOR_NOT_FINITE = 16,
    RODALUME_CAUSE_SECOND_WORD_OVERFLOWS = 17,
    RODALUME_CAUSE_OUTPUT_UNDERFLOW = 18
} rodalume_cause;

/* The value a cause's remedy needs, in the warning's remedy_* members. */
typedef enum rodalume_remedy {
    RODALUME_REMEDY_NONE = 0,
    RODALUME_REMEDY_WATER_LEVEL = 1, /* a water level to try: remedy_water_level_db */
    RODALUME_REMEDY_BYTE_ORDER = 2   /* the words' other byte order: remedy_byte_order */
} rodalume_remedy;

/* The cause's fixed identifier, such as "zero_terms"; null for a number that
 * is no cause of this library's. */
const char* rodalume_cause_id(int cause);
/* The rodalume_about of a cause; -1 for a number that is none. */
int rodalume_cause_about(int cause);
/* Nonzero when options.strict refuses a run that earns the cause: it speaks
 * against the output. 0 for a number that is none. */
int rodalume_cause_strict(int cause);
/* The rodalume_remedy of a cause; RODALUME_REMEDY_NONE for a number that is
 * none. */
int rodalume_cause_remedy(int cause);

typedef struct rodalume_warning {
    /* The cause's fixed identifier, rodalume_cause_id(code): "zero_terms",
     * "nan_words", "nonfinite_output", ... */
    char cause[RODALUME_CAUSE_SIZE];
    uint64_t count; /* of terms or words, or 1 for a single fact */
    rodalume_about about;
    rodalume_cause code;
    /* The fact, as the tool prints it after "rodalume: FILE: warning: " but
     * for a remedy: each program words its remedy in its own terms from the
     * values below (the tool adds ": try --water-level=60 to raise the
     * smallest magnitudes before inverting them" and ": try
     * --byte-order=big"). */
    char text[RODALUME_TEXT_SIZE];
    /* RODALUME_REMEDY_WATER_LEVEL: the water level to try, in decibels. */
    double remedy_water_level_db;
    /* RODALUME_REMEDY_BYTE_ORDER: the byte order, big or little, the words
     * would make sense in: the other one than they were read in (for words
     * in memory, which are native, their bytes swapped). */
    rodalume_byte_order remedy_byte_order;
    uint32_t reserved_word; /* written 0 */
    uint64_t reserved[4];   /* written 0: room for what a later 1.x adds */
} rodalume_warning;

typedef struct rodalume_summary {
    float peak;                 /* the peak magnitude of the reciprocal before scaling */
    float factor;               /* the final factor every word was multiplied by */
    int water_level;            /* nonzero when the water level was on */
    double water_level_db;      /* as asked for */
    float water_level_value;    /* the level itself */
    uint64_t raised_terms;      /* complex terms the water level raised */
    uint64_t raised_real_words; /* of the two real words */
    /* The note the tool prints on the water level after "rodalume: note: ";
     * "" when it was off. */
    char water_level_note[RODALUME_TEXT_SIZE];
    uint64_t nonfinite_words; /* output words that are NaN or infinite */
    /* The warnings, in the order the tool prints them: the same causes in
     * the same order for the same words, whichever way they are run. */
    unsigned warning_count;
    rodalume_warning warnings[RODALUME_MAX_WARNINGS];
    char kernel[RODALUME_CAUSE_SIZE]; /* the kernel that ran, such as "avx2" */
    /* Threads the run used; 0 for a summary of pieces, whose threads the
     * library does not know. */
    unsigned threads;
    /* Written 0: room for the figures a later 1.x adds, each taking
     * reserved words from the first on. */
    uint64_t reserved[16];
} rodalume_summary;

/* The reciprocal of the spectrum of `words` words at `in`, written to `out`:
 * exactly the words the tool writes for the same words and options, NaN
 * payloads included, on the fastest kernel this CPU runs and options->threads
 * threads. `out` may be `in`, but must not otherwise overlap it. `options`
 * may be null for the defaults; `summary` may be null. An odd count, or one
 * below 2, is an error, and no word is read or written. */
rodalume_status rodalume_invert(const float* in, float* out, uint64_t words, const rodalume_options* options,
                                rodalume_summary* summary);

/* The pieces. A scan, a plan and counts are plain bytes of a fixed size,
 * without pointers: they may be copied as bytes between processes and
 * between machines of the same byte order. Their first four bytes hold a
 * number, in the byte order of the machine that made them, that says what
 * they are and in which layout; the rest is the library's, read through the
 * functions below, and may change between versions: data of another layout
 * is refused (RODALUME_ERROR_CORRUPT). Pieces of a spectrum split anywhere at
 * even word offsets, scanned and applied in any order, give exactly
 * rodalume_invert()'s words and summary. */
#define RODALUME_PIECE_DATA_SIZE 128

typedef struct rodalume_scan {
    unsigned char bytes[RODALUME_PIECE_DATA_SIZE];
} rodalume_scan;

/* Scans the `words` words (even) at `in`, which are words `offset` (even)
 * onwards of a spectrum; offset 0 holds the two real words. A scan of 0 words
 * (`in` may then be null) merges as nothing. */
rodalume_status rodalume_scan_words(const float* in, uint64_t words, uint64_t offset, rodalume_scan* scan);

/* Folds the scan `part` into `into`. The order of merging never matters. A
 * scan merged twice is counted twice, and refused when planned. */
rodalume_status rodalume_merge_scans(rodalume_scan* into, const rodalume_scan* part);

typedef struct rodalume_plan {
    unsigned char bytes[RODALUME_PIECE_DATA_SIZE];
} rodalume_plan;

/* The plan of the spectrum whose pieces' scans were merged into `scan`: its
 * peak, final factor and water level under `options` (null for the defaults).
 * Refused (RODALUME_ERROR_INCOMPLETE) when the merged scans do not cover
 * words 0 up to their end once each: a piece missing, merged twice, or both.
 * The scans count their words exactly and hash where their runs start and
 * end (modulo the prime 2^61 - 1, the offsets mixed by a fixed function), so
 * a wrong cover of any size goes unnoticed with a probability of at most
 * 2^-60, assuming the pieces' offsets were not chosen knowing that function.
 * Scans, plans and counts of library versions before 1.0 are refused as
 * RODALUME_ERROR_CORRUPT. */
rodalume_status rodalume_plan_spectrum(const rodalume_scan* scan, const rodalume_options* options, rodalume_plan* plan);

typedef struct rodalume_counts {
    unsigned char bytes[RODALUME_PIECE_DATA_SIZE];
} rodalume_counts;

/* Writes the reciprocal of the `words` words (even) at `in`, which are words
 * `offset` (even) onwards of the planned spectrum, to `out` (which may be
 * `in`, but must not otherwise overlap it), and sets `counts` to what it
 * counted. A run past the spectrum's end is an error. */
rodalume_status rodalume_apply(const rodalume_plan* plan, const float* in, float* out, uint64_t words, uint64_t offset,
                               rodalume_counts* counts);

/* Adds the counts `part` to `into`. */
rodalume_status rodalume_merge_counts(rodalume_counts* into, const rodalume_counts* part);

/* The summary of a spectrum run in pieces, from the merged scans, the plan
 * and the merged counts of applying it: the same as rodalume_invert() gives,
 * but for `threads`, which is 0, and the byte-order hint, which needs the
 * words themselves: where rodalume_invert() gives that hint first, this
 * summary gives what the words earn as they read (such as a water level to
 * try) before the same causes. Refused when the counts, as far as they can
 * tell, do not cover the whole spectrum once. */
rodalume_status rodalume_summarize(const rodalume_scan* scan, const rodalume_plan* plan, const rodalume_counts* counts,
                                   rodalume_summary* summary);

/* What scans, plans and counts hold, for the callers that show it. Each
 * output pointer may be null; data not made by this library is refused
 * (RODALUME_ERROR_CORRUPT). */

/* The words the merged scans (or counts) hold, counted once per piece
 * (UINT64_MAX once past it), and one past the highest word they hold. */
rodalume_status rodalume_scan_extent(const rodalume_scan* scan, uint64_t* words, uint64_t* end);
rodalume_status rodalume_counts_extent(const rodalume_counts* counts, uint64_t* words, uint64_t* end);
/* The planned spectrum's words, the factor asked for (rounded to single
 * precision), the peak magnitude of the reciprocal before scaling, and the
 * final factor. */
rodalume_status rodalume_plan_figures(const rodalume_plan* plan, uint64_t* words, float* requested_factor, float* peak,
                                      float* factor);
/* Whether the plan has a water level (nonzero when on), the decibels asked
 * for and the level itself; both 0 when off. */
rodalume_status rodalume_plan_water_level(const rodalume_plan* plan, int* on, double* db, float* value);

/* Callbacks of a run: progress, events, cancellation and the cleanup of its
 * temporary files on a signal. */

/* Progress, ten times a second while a phase runs, even when it advances
 * not at all (so that a caller can stop a run stuck on a slow pipe), from a
 * thread of the library's; and once more from the calling thread as a phase
 * completes, words_done then words_total. pass is 1 or 2 (a run with the
 * final factor exactly 1 and no water level reads, computes and writes in one
 * pass, pass 1 only; rodalume_write_words makes pass 1 only); 0 while a
 * stream is copied, words_total then 0 and words_done counting the bytes
 * copied. A nonzero return stops the run: it then fails with
 * RODALUME_ERROR_CANCELLED, nothing replaced, no temporary file left, and
 * progress is not called again. A file run waits on another program (a
 * FIFO's other end to open it, a pipe that sends nothing, a reader that takes
 * nothing) only in slices of a fiftieth of a second, whatever signals reach
 * the calling thread, so that such a wait ends within one slice of the
 * nonzero return. */
typedef int (*rodalume_progress)(void* context, int pass, uint64_t words_done, uint64_t words_total);

/* What a file run tells as it goes, in this order (events that do not apply
 * are left out), each from the calling thread: enough to print, as the tool
 * does, each line at its moment. */
typedef enum rodalume_event_kind {
    RODALUME_EVENT_OUTPUT_OPENED = 1, /* the output is open, and is not one refused */
    /* around each phase: pass 0 opens and counts the input (copying it
     * first when it is a stream), then passes 1 and 2 */
    RODALUME_EVENT_PASS_STARTED = 2, /* pass, passes (0 for the copy), words_total */
    RODALUME_EVENT_PASS_ENDED = 3,   /* pass, completed */
    /* after the copy: words, trailing_bytes, and `warning`, the summary's
     * "trailing_partial_word" warning when the input ends in a partial word,
     * or null */
    RODALUME_EVENT_INPUT_COUNTED = 4,
    RODALUME_EVENT_PLANNED = 5, /* peak and factor, once pass 1 is done */
    /* every other thread of the run is gone; the commit (or the clean-up) is
     * all that is left */
    RODALUME_EVENT_PASSES_DONE = 6,
    /* the output is in place: the run succeeds, whatever comes after */
    RODALUME_EVENT_OUTPUT_IN_PLACE = 7
} rodalume_event_kind;

typedef struct rodalume_event {
    int kind; /* a rodalume_event_kind; the members it names are set, the others 0 */
    int pass;
    int passes;
    int completed;
    uint64_t words_total;
    uint64_t words;
    unsigned trailing_bytes;
    const rodalume_warning* warning; /* valid during the call only */
    float peak;                      /* of the reciprocal before scaling */
    float factor;                    /* the final factor */
    /* Written 0: room for what a later 1.x tells, each member taking
     * reserved words from the first on. */
    uint64_t reserved[8];
} rodalume_event;

typedef void (*rodalume_event_handler)(void* context, const rodalume_event* event);

/* The temporary names of the runs under way that were given it, owned by the
 * program: for a signal handler to remove. A temporary file has a name only
 * where the filesystem makes no unnamed files, and for an instant before it
 * is renamed into place. */
typedef struct rodalume_cleanup rodalume_cleanup;

/* A new, empty cleanup; null when memory runs out. */
rodalume_cleanup* rodalume_cleanup_create(void);
/* Frees a cleanup that no run under way has been given. Null is allowed. */
void rodalume_cleanup_free(rodalume_cleanup* cleanup);
/* Async-signal-safe, and safe while runs go on: removes every temporary file
 * that has a name now, of the runs under way given this cleanup. Returns
 * nonzero when a run's output is being put in place or is there, so that a
 * signal should let that run end (as a success, or removing its own files)
 * rather than end the process. */
int rodalume_cleanup_remove(rodalume_cleanup* cleanup);

typedef struct rodalume_callbacks {
    rodalume_progress progress;   /* null: no progress, and no thread for it */
    rodalume_event_handler event; /* null: no events */
    void* context;                /* handed to both */
    rodalume_cleanup* cleanup;    /* null: the names are recorded nowhere */
    /* Room for the callbacks a later 1.x adds, as in rodalume_options: they
     * must be null, or the run is refused (RODALUME_ERROR_OPTIONS). */
    void* reserved[4];
} rodalume_callbacks;

/* rodalume_invert() with callbacks (null for none): progress as passes 1 and
 * 2 over the words in memory, or pass 1 of 1 where the file run makes one,
 * which cancels the run, a stop asked at a pass's last call too (`out` then
 * untouched if the stop comes in pass 1 of 2, partly written otherwise); of
 * the events only those around the passes; the cleanup is not used. */
rodalume_status rodalume_invert_with(const float* in, float* out, uint64_t words, const rodalume_options* options,
                                     const rodalume_callbacks* callbacks, rodalume_summary* summary);

/* The file run. */

/* The tool's whole safe file-to-file run: the reciprocal of the spectrum
 * file `input_path` ("-": standard input) written to `output_path` in
 * options->byte_order, streamed in bounded memory whatever its size, into an
 * unnamed temporary file renamed over the output only once every word is
 * written and the input is checked unchanged. Terminals, standard output,
 * standard error (but /dev/null) and the input's own file written directly
 * are refused (RODALUME_ERROR_REFUSED). `options` may be null for the
 * defaults, `callbacks` null for none, and `summary` null; a summary's
 * warnings are the tool's, a trailing partial word of the input
 * ("trailing_partial_word") first. On failure nothing is replaced, and
 * rodalume_last_error() gives the tool's message, "PATH: CAUSE". */
rodalume_status rodalume_invert_file(const char* input_path, const char* output_path, const rodalume_options* options,
                                     const rodalume_callbacks* callbacks, rodalume_summary* summary);

/* Writes n_words words to path, in byte_order, the same safe way (unnamed
 * temporary file renamed into place; nothing replaced on failure), with
 * progress as pass 1 of 1, cancellable, and the events of a file run but for
 * the input's and the plan's; `callbacks` may be null. */
rodalume_status rodalume_write_words(const char* path, const float* words, uint64_t n_words,
                                     rodalume_byte_order byte_order, const rodalume_callbacks* callbacks);

/* Runs by range: the file run's safeguards, in parts, for a run spread over
 * threads, processes or machines (such as the module's dask recipe). One
 * program leads the run: it draws the run key, opens the input and creates
 * the output, hands the key, the input's identity, the output's share and
 * the plan to every process as bytes, and commits the output or abandons it.
 * Each process opens the input again by path (refused unless it is the same
 * file, unchanged) and the output by its share, scans its word ranges in
 * pass 1 and applies the plan to the same ranges in pass 2, each range's
 * words checked against pass 1's fingerprints. The leader merges the scans,
 * plans, merges the counts, checks them with rodalume_summarize, and
 * commits: the output replaces the old one only if every word was written
 * and the input was written at no moment between its opening and the commit,
 * as far as the system tells (the same promise as rodalume_invert_file's;
 * see the manual's INPUT FILE). The processes must share the input and the
 * output's directory under the same paths (a relative path is resolved in
 * each process's working directory) and the byte order of the machine. */

/* The key of a run's fingerprints: plain bytes, drawn once from the system's
 * random source by the program that leads the run and handed to every process
 * of that run. Who knows the key can change the input's words unseen: keep
 * it where only the run's processes read it, and draw a new one per run. */
#define RODALUME_RUN_KEY_SIZE 1040
typedef struct rodalume_run_key {
    unsigned char bytes[RODALUME_RUN_KEY_SIZE]; /* the layout is the library's */
} rodalume_run_key;

/* Draws a new key (getrandom(2), or /dev/urandom where it is missing);
 * RODALUME_ERROR_INPUT when the system gives no random bytes. */
rodalume_status rodalume_run_key_draw(rodalume_run_key* key);

/* Which file an input is and how it stood when the run opened it: its
 * device, inode, size and change time, and the words it holds. Plain bytes,
 * handed to every process of the run. */
#define RODALUME_INPUT_IDENTITY_SIZE 64
typedef struct rodalume_input_identity {
    unsigned char bytes[RODALUME_INPUT_IDENTITY_SIZE]; /* the layout is the library's */
} rodalume_input_identity;

/* The spectrum's whole words, and the bytes of a trailing partial word,
 * which is never read (0 to 3), of an identity; RODALUME_ERROR_CORRUPT for
 * bytes that are no identity of this library's. */
rodalume_status rodalume_input_identity_words(const rodalume_input_identity* identity, uint64_t* words,
                                              unsigned* trailing_bytes);

/* An input open for reading by range, in one process. */
typedef struct rodalume_range_input rodalume_range_input;

/* Opens the spectrum file `path` (a regular file: a run by ranges reads it
 * in place) whose words are in `byte_order`. With `expected` null, it is the
 * run's first opening: an input that is no spectrum (an odd count of words,
 * or fewer than 2) is refused as rodalume_invert_file refuses it, and the
 * identity is recorded (rodalume_range_input_identity). With `expected`, the
 * file `path` names now must be the one recorded there, unchanged: otherwise
 * RODALUME_ERROR_INPUT, "PATH: the file changed while it was being read".
 * Errors are RODALUME_ERROR_INPUT with the file run's messages. */
rodalume_status rodalume_range_input_open(const char* path, rodalume_byte_order byte_order,
                                          const rodalume_input_identity* expected, rodalume_range_input** input);

/* The identity recorded when `input` was opened. */
rodalume_status rodalume_range_input_identity(const rodalume_range_input* input, rodalume_input_identity* identity);

/* Closes an input; null is allowed. */
void rodalume_range_input_close(rodalume_range_input* input);

/* A range's words are read, and fingerprinted, in chunks of this many words
 * (512 KiB) from the range's start; a range of n words has
 * RODALUME_RANGE_FINGERPRINTS(n) fingerprints. The value stays the same in
 * every 1.x library. */
#define RODALUME_RANGE_CHUNK_WORDS 131072
#define RODALUME_RANGE_FINGERPRINTS(words) (((words) + RODALUME_RANGE_CHUNK_WORDS - 1) / RODALUME_RANGE_CHUNK_WORDS)

/* Pass 1 of a range: scans the `words` words (even) at word `first` (even)
 * of `input`, as rodalume_scan_words() scans them, and writes to
 * `fingerprints` (RODALUME_RANGE_FINGERPRINTS(words) of them, plain values
 * that travel) the keyed fingerprint under `key` of each chunk's words as
 * read. The fingerprint is the file run's: for each chunk whose words differ
 * between the passes, the chance that its fingerprints still agree is at most
 * 2^-32 + 2^-49.9, over the key, whatever the change, as long as the key
 * stays unknown to whoever changes the words (lib/arithmetic/
 * chunk_fingerprint.h proves the bound). Memory stays within one chunk. */
rodalume_status rodalume_range_scan(rodalume_range_input* input, const rodalume_run_key* key, uint64_t first,
                                    uint64_t words, rodalume_scan* scan, uint64_t* fingerprints);

/* An output open for writing by range. */
typedef struct rodalume_range_output rodalume_range_output;

/* What another process needs to write into the output: plain bytes naming
 * its temporary file (by an absolute path), that file's identity, the
 * spectrum's words, their byte order and whether sync was asked. */
#define RODALUME_OUTPUT_SHARE_SIZE 4160
typedef struct rodalume_output_share {
    unsigned char bytes[RODALUME_OUTPUT_SHARE_SIZE]; /* the layout is the library's */
} rodalume_output_share;

/* Creates the output of the run whose input the leader opened as `input`:
 * a new hidden file beside `output_path`, ".NAME." and six random letters,
 * created exclusively (O_EXCL), as long as the spectrum, and readable by no
 * more users than the output it replaces (mode 0600, or the old output's if
 * stricter, while the run goes on). A symbolic link's target is replaced and
 * the link kept. Refused (RODALUME_ERROR_REFUSED) as the file run refuses
 * them: a terminal, standard output or error, the input's own file written
 * directly; and any output that is not a regular file or nothing yet, which a
 * run by ranges cannot replace. With `sync` nonzero, writers flush their
 * words before they close and the commit flushes the file and its directory.
 * `cleanup` (null for none) records the temporary name, for a signal handler
 * to remove. Sets `output`, the leader's, and `share`, for the writers. */
rodalume_status rodalume_range_output_create(const char* output_path, const rodalume_range_input* input, int sync,
                                             rodalume_cleanup* cleanup, rodalume_range_output** output,
                                             rodalume_output_share* share);

/* Opens the output a leader created, in any process, by its share: refused
 * (RODALUME_ERROR_OUTPUT) once the temporary file is gone (committed or
 * abandoned) or when its name now leads to another file. */
rodalume_status rodalume_range_output_open(const rodalume_output_share* share, rodalume_range_output** output);

/* Pass 2 of a range: reads the range that rodalume_range_scan() scanned
 * again, checks each chunk's words against its `fingerprints`, applies
 * `plan` to them as rodalume_apply() does and writes them at their place in
 * `output`, in the input's byte order; `counts` gets what was counted. A
 * chunk that does not read as it did in pass 1 fails the call
 * (RODALUME_ERROR_INPUT, "PATH: the file changed while it was being read")
 * before any of its words is written. Writing a range again writes the same
 * words. */
rodalume_status rodalume_range_apply(rodalume_range_input* input, const rodalume_run_key* key,
                                     const rodalume_plan* plan, uint64_t first, uint64_t words,
                                     const uint64_t* fingerprints, rodalume_range_output* output,
                                     rodalume_counts* counts);

/* The leader's commit, once every range is applied and the counts are
 * checked (rodalume_summarize): flushes the words as sync asks, checks
 * `input` (the leader's opening) unchanged, both the file it opened and the
 * file its path names now, gives the temporary file the old output's owner
 * (where the process may), group and mode, renames it over the output and
 * flushes the directory as sync asks. An input written meanwhile fails it
 * (RODALUME_ERROR_INPUT), the temporary file removed and the old output
 * intact; so does any other failure before the rename. With sync, a
 * directory that cannot be flushed after the rename is RODALUME_ERROR_OUTPUT
 * with the output in place, its message saying so, as in the file run. Only
 * the handle that created the output may commit it. */
rodalume_status rodalume_range_output_commit(rodalume_range_output* output, const rodalume_range_input* input);

/* Closes an output and frees it; null is allowed. The leader's, not
 * committed, is abandoned: its temporary file removed, the old output
 * intact. A writer's is flushed first as sync asks: a failure to flush or
 * close is RODALUME_ERROR_OUTPUT, and the leader must then not commit. */
rodalume_status rodalume_range_output_close(rodalume_range_output* output);

/* A water level from a recording. */

/* What rodalume_suggest_water_level() advises. */
typedef struct rodalume_water_level_advice {
    int water_level;       /* nonzero: deconvolve with water_level_db; 0: the plain inverse is best */
    double water_level_db; /* decibels below the filter's largest magnitude, a multiple of 0.5; 0 when off */
    double noise_floor;    /* the recording's noise floor: the magnitude its terms have where only noise is */
} rodalume_water_level_advice;

/* The water level to deconvolve a recording with, for a program that holds
 * both spectra: `recording` is the spectrum of the recording y = x * h + noise
 * and `filter` that of the filter h, each `words` words in the packed layout,
 * transformed at the same even length (one the whole convolution fits in).
 * The level advised is the one, of 0, 0.5, 1 ... dB up to the filter's span,
 * whose deconvolution has the least expected squared error, the plain inverse
 * weighed too: the error of a term the level leaves is the noise over |H|,
 * and of a term it raises the signal it loses plus the noise over the level.
 * The noise floor is read from the recording where it is weakest (the lowest
 * tenth of its power, averaged over runs of 16 terms, or the terms where the
 * filter is weakest) and, unless the recording stays flat where the filter
 * is weakest (over the weakest hundredth or thousandth of the terms), from
 * how far it stands above |H| times the signal's envelope (the median of
 * |Y| / |H| over the neighbouring terms), less twice that
 * estimate's standard error, so that a signal that drowns the noise at every
 * frequency is not read as noise; the signal is read from where the
 * recording stands clear of the floor. Assumes the noise is white, or
 * smooth where the filter is weak, and the signal's spectrum unrelated to
 * the filter's fine structure. Fails with RODALUME_ERROR_NULL for a null pointer,
 * RODALUME_ERROR_WORDS for a count that is no spectrum, a word that is not
 * finite or a filter whose magnitudes are all 0. Needs memory for about 13
 * doubles per term. */
rodalume_status rodalume_suggest_water_level(const float* recording, const float* filter, uint64_t words,
                                             rodalume_water_level_advice* advice);

#ifdef __cplusplus
}
#endif

#endif /* RODALUME_H */
