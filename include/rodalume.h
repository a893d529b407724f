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

#define RODALUME_VERSION_MAJOR 0
#define RODALUME_VERSION_MINOR 2
#define RODALUME_VERSION_PATCH 0
#define RODALUME_VERSION_STRING "0.2.0"
/* The version as one number to compare, major * 10000 + minor * 100 + patch:
 * 200 for 0.2.0, 10203 for 1.2.3. */
#define RODALUME_VERSION_NUMBER \
    (RODALUME_VERSION_MAJOR * 10000 + RODALUME_VERSION_MINOR * 100 + RODALUME_VERSION_PATCH)

/* The version of the library in use, such as "0.2.0", which may be newer than
 * the header a program was built with. */
const char* rodalume_version(void);
/* The same as a number, RODALUME_VERSION_NUMBER of the library in use: a
 * program may compare it with the header's it was built with. */
int rodalume_version_number(void);

typedef enum rodalume_status {
    RODALUME_OK = 0,
    RODALUME_ERROR_NULL = 1,        /* a pointer that must not be null is */
    RODALUME_ERROR_OPTIONS = 2,     /* an option out of its range */
    RODALUME_ERROR_WORDS = 3,       /* a count or offset that does not fit a spectrum */
    RODALUME_ERROR_INCOMPLETE = 4,  /* scans or counts that do not make up one whole spectrum */
    RODALUME_ERROR_CORRUPT = 5,     /* a scan, plan or counts not made by this library */
    RODALUME_ERROR_MEMORY = 6,      /* out of memory */
    RODALUME_ERROR_INPUT = 7,   /* the input could not be read, is not a spectrum, or changed while read */
    RODALUME_ERROR_OUTPUT = 8,  /* the output could not be written; nothing was replaced */
    /* an output the file run refuses: a terminal, standard output, the
     * input's own file written directly */
    RODALUME_ERROR_REFUSED = 9,
    RODALUME_ERROR_STRICT = 10,  /* strict: a warning about the output; nothing was replaced */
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
    /* File runs only. Nonzero: a warning about the output (words not finite,
     * an infinite peak, a final factor of 0 or not finite, magnitudes scaled
     * below single precision's normal range, the byte-order hint) fails the
     * run with RODALUME_ERROR_STRICT, nothing replaced (the tool's
     * --strict). */
    int strict;
} rodalume_options;

/* Sets every option to its default. */
rodalume_status rodalume_options_init(rodalume_options* options);

#define RODALUME_MAX_WARNINGS 24
#define RODALUME_CAUSE_SIZE 32
#define RODALUME_TEXT_SIZE 256

typedef enum rodalume_about {
    RODALUME_ABOUT_INPUT = 0,  /* the tool names the input file */
    RODALUME_ABOUT_OUTPUT = 1  /* the tool names the output file */
} rodalume_about;

typedef struct rodalume_warning {
    /* A fixed identifier, the same as the tool's --json gives: "zero_terms",
     * "nan_words", "nonfinite_output", ... */
    char cause[RODALUME_CAUSE_SIZE];
    uint64_t count; /* of terms or words, or 1 for a single fact */
    rodalume_about about;
    /* The message as the tool prints it after "rodalume: FILE: warning: ". */
    char text[RODALUME_TEXT_SIZE];
} rodalume_warning;

typedef struct rodalume_summary {
    float peak;   /* the peak magnitude of the reciprocal before scaling */
    float factor; /* the final factor every word was multiplied by */
    int water_level;         /* nonzero when the water level was on */
    double water_level_db;   /* as asked for */
    float water_level_value; /* the level itself */
    uint64_t raised_terms;      /* complex terms the water level raised */
    uint64_t raised_real_words; /* of the two real words */
    /* The note the tool prints on the water level after "rodalume: note: ";
     * "" when it was off. */
    char water_level_note[RODALUME_TEXT_SIZE];
    uint64_t nonfinite_words; /* output words that are NaN or infinite */
    /* The warnings, in the order the tool prints them: the same causes in
     * the same order for the same words, whichever way they are run. Words
     * in memory that seem to be in the other byte order get the byte-order
     * hint ("byte_order") worded for memory: swap each word's bytes. */
    unsigned warning_count;
    rodalume_warning warnings[RODALUME_MAX_WARNINGS];
    char kernel[RODALUME_CAUSE_SIZE]; /* the kernel that ran, such as "avx2" */
    /* Threads the run used; 0 for a summary of pieces, whose threads the
     * library does not know. */
    unsigned threads;
} rodalume_summary;

/* The reciprocal of the spectrum of `words` words at `in`, written to `out`:
 * exactly the words the tool writes for the same words and options, NaN
 * payloads included, on the fastest kernel this CPU runs and options->threads
 * threads. `out` may be `in`, but must not otherwise overlap it. `options`
 * may be null for the defaults; `summary` may be null. An odd count, or one
 * below 2, is an error, and no word is read or written. */
rodalume_status rodalume_invert(const float* in, float* out, uint64_t words, const rodalume_options* options,
                    rodalume_summary* summary);

/* The pieces. A scan, a plan and counts are plain fixed-size data without
 * pointers: they may be copied as bytes between processes and between
 * machines of the same byte order. Pieces of a spectrum split anywhere at
 * even word offsets, scanned and applied in any order, give exactly
 * rodalume_invert()'s words and summary. */

typedef struct rodalume_scan {
    uint32_t magic; /* set by the library: what the data is, in which layout and byte order */
    uint32_t first_pairs; /* how many merged scans held words 0 and 1 */
    float first_word;
    float second_word;
    float min_magnitude;
    float max_finite_magnitude;
    uint64_t words;         /* words scanned, counted once per scan; UINT64_MAX once past it */
    uint64_t end;           /* one past the highest word scanned */
    uint64_t boundary_hash; /* where the scanned runs start and end (see rodalume_plan_spectrum) */
    uint64_t zero_terms;
    uint64_t tiny_terms;
    uint64_t huge_terms;
    uint64_t nan_words;
    uint64_t infinite_words;
} rodalume_scan;

/* Scans the `words` words (even) at `in`, which are words `offset` (even)
 * onwards of a spectrum; offset 0 holds the two real words. A scan of 0 words
 * (`in` may then be null) merges as nothing. */
rodalume_status rodalume_scan_words(const float* in, uint64_t words, uint64_t offset, rodalume_scan* scan);

/* Folds the scan `part` into `into`. The order of merging never matters. A
 * scan merged twice is counted twice, and refused when planned. */
rodalume_status rodalume_merge_scans(rodalume_scan* into, const rodalume_scan* part);

typedef struct rodalume_plan {
    uint32_t magic; /* set by the library: what the data is, in which layout and byte order */
    uint32_t water_level; /* nonzero when on */
    uint32_t unscaled;
    float requested_factor;
    float peak;
    float factor; /* the final factor */
    float water_level_value;
    float reserved; /* 0: keeps the layout free of padding */
    double water_level_db;
    uint64_t words; /* the whole spectrum's */
} rodalume_plan;

/* The plan of the spectrum whose pieces' scans were merged into `scan`: its
 * peak, final factor and water level under `options` (null for the defaults).
 * Refused (RODALUME_ERROR_INCOMPLETE) when the merged scans do not cover
 * words 0 up to their end once each: a piece missing, merged twice, or both.
 * The scans count their words exactly and hash where their runs start and
 * end (modulo the prime 2^61 - 1, the offsets mixed by a fixed function), so
 * a wrong cover of any size goes unnoticed with a probability of at most
 * 2^-60, assuming the pieces' offsets were not chosen knowing that function.
 * Scans and counts of library versions before 0.2 are refused as
 * RODALUME_ERROR_CORRUPT. */
rodalume_status rodalume_plan_spectrum(const rodalume_scan* scan, const rodalume_options* options, rodalume_plan* plan);

typedef struct rodalume_counts {
    uint32_t magic; /* set by the library: what the data is, in which layout and byte order */
    uint32_t first_pairs;       /* how many merged counts applied words 0 and 1 */
    uint64_t words;             /* words applied, counted once per application; UINT64_MAX once past it */
    uint64_t end;               /* one past the highest word applied */
    uint64_t boundary_hash;     /* where the applied runs start and end (see rodalume_plan_spectrum) */
    uint64_t nonfinite_words;   /* output words that are NaN or infinite */
    uint64_t raised_terms;      /* complex terms the water level raised */
    uint64_t raised_real_words; /* of the two real words */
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
 * progress is not called again. */
typedef int (*rodalume_progress)(void* context, int pass, uint64_t words_done, uint64_t words_total);

/* What a file run tells as it goes, in this order (events that do not apply
 * are left out), each from the calling thread: enough to print, as the tool
 * does, each line at its moment. */
typedef enum rodalume_event_kind {
    RODALUME_EVENT_OUTPUT_OPENED = 1,  /* the output is open, and is not one refused */
    /* around each phase: pass 0 opens and counts the input (copying it
     * first when it is a stream), then passes 1 and 2 */
    RODALUME_EVENT_PASS_STARTED = 2,   /* pass, passes (0 for the copy), words_total */
    RODALUME_EVENT_PASS_ENDED = 3,     /* pass, completed */
    /* after the copy: words, trailing_bytes, and `warning`, the summary's
     * "trailing_partial_word" warning when the input ends in a partial word,
     * or null */
    RODALUME_EVENT_INPUT_COUNTED = 4,
    RODALUME_EVENT_PLANNED = 5,        /* peak and factor, once pass 1 is done */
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
    float peak;   /* of the reciprocal before scaling */
    float factor; /* the final factor */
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
} rodalume_callbacks;

/* rodalume_invert() with callbacks (null for none): progress as passes 1 and
 * 2 over the words in memory, which cancels the run (`out` then untouched if
 * the stop comes before pass 2, partly written otherwise); of the events only
 * those around the passes; the cleanup is not used. */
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
rodalume_status rodalume_invert_file(const char* input_path, const char* output_path,
                                     const rodalume_options* options, const rodalume_callbacks* callbacks,
                                     rodalume_summary* summary);

/* Writes n_words words to path, in byte_order, the same safe way (unnamed
 * temporary file renamed into place; nothing replaced on failure), with
 * progress as pass 1 of 1, cancellable, and the events of a file run but for
 * the input's and the plan's; `callbacks` may be null. */
rodalume_status rodalume_write_words(const char* path, const float* words, uint64_t n_words,
                                     rodalume_byte_order byte_order, const rodalume_callbacks* callbacks);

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
 * filter is weakest) and the signal from where it stands clear of it.
 * Assumes the noise is white, or smooth where the filter is weak, and that
 * it shows somewhere: where the signal drowns it at every frequency and the
 * filter is nowhere weak, the floor is overestimated and the level advised
 * lower than the best. Fails with RODALUME_ERROR_NULL for a null pointer,
 * RODALUME_ERROR_WORDS for a count that is no spectrum, a word that is not
 * finite or a filter whose magnitudes are all 0. Needs memory for about 10
 * doubles per term. */
rodalume_status rodalume_suggest_water_level(const float* recording, const float* filter, uint64_t words,
                                             rodalume_water_level_advice* advice);

#ifdef __cplusplus
}
#endif

#endif /* RODALUME_H */
