/* The C interface from C: the header compiles as C99, the shared library's
 * exports are enough to link, and a run gives the same words in place or
 * not, on any thread count, and in pieces. Ends with 1 on the first fault. */
#include <rodalume.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Even, so the words form a spectrum; one fewer, 4095, is the odd count refused near the end. */
#define WORDS 4096

/* Counted rather than stopped at, so that one run reports every failed check; main turns any count
   into exit status 1. */
static int faults = 0;

/* Prints the library's last error beside the check's own text, since a failed call leaves its
   cause there. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "c_interface_test: %s (last error: %s)\n", what, rodalume_last_error());
        ++faults;
    }
}

/* The input, the one-thread result every other run must match bit for bit, and the scratch output. */
static float spectrum[WORDS];
static float expected[WORDS];
static float out[WORDS];

/* Word k is (k*37 mod 101)/13 - 3: word 0 is -3, word 1 is 37/13 - 3, about -0.154. */
static void make_spectrum(void) {
    unsigned k;
    for (k = 0; k < WORDS; ++k) spectrum[k] = (float)((k * 37u) % 101u) / 13.0f - 3.0f;
    /* Words 10 and 11 form a zero term, which the water level must raise. */
    spectrum[10] = 0.0f;
    spectrum[11] = 0.0f;
    /* A NaN input word, whose output must be counted as not finite. */
    spectrum[20] = NAN;
}

int main(void) {
    static const unsigned thread_counts[] = {1, 2, 7};
    rodalume_options options;
    rodalume_summary summary;
    rodalume_scan scan, part;
    rodalume_plan plan;
    rodalume_counts counts, part_counts;
    char version[32];
    unsigned k;

    /* The three numbers joined with dots must spell the version string. */
    sprintf(version, "%d.%d.%d", RODALUME_VERSION_MAJOR, RODALUME_VERSION_MINOR, RODALUME_VERSION_PATCH);
    check(strcmp(version, RODALUME_VERSION_STRING) == 0, "the version macros disagree");
    check(strcmp(rodalume_version(), RODALUME_VERSION_STRING) == 0, "the library is not the header's version");
    /* The packed number takes two decimal digits each for minor and patch: version 1.2.3 packs to
       10203. */
    check(RODALUME_VERSION_NUMBER ==
              RODALUME_VERSION_MAJOR * 10000 + RODALUME_VERSION_MINOR * 100 + RODALUME_VERSION_PATCH,
          "the version number is not the macros'");
    check(rodalume_version_number() == RODALUME_VERSION_NUMBER, "the library's version number is not the header's");

    make_spectrum();
    /* Factor 2, a 30 dB water level and one thread make the reference words in expected. */
    check(rodalume_options_init(&options) == RODALUME_OK, "rodalume_options_init failed");
    options.factor = 2.0f;
    options.water_level = 1;
    options.water_level_db = 30.0;
    options.threads = 1;
    check(rodalume_invert(spectrum, expected, WORDS, &options, &summary) == RODALUME_OK, "rodalume_invert failed");
    check(summary.water_level && summary.raised_terms > 0, "the water level raised nothing");
    check(summary.warning_count > 0 && strcmp(summary.warnings[0].cause, "nonfinite_output") == 0,
          "the NaN word's output is not counted");
    check(summary.threads == 1 && summary.kernel[0] != '\0', "the kernel or threads are not named");

    /* Each thread count must give the reference bits, both into a separate buffer and in place
       over a copy of the input. */
    for (k = 0; k < sizeof thread_counts / sizeof thread_counts[0]; ++k) {
        options.threads = thread_counts[k];
        /* Cleared first, so that words left from the previous run cannot pass the comparison. */
        memset(out, 0, sizeof out);
        check(rodalume_invert(spectrum, out, WORDS, &options, NULL) == RODALUME_OK, "rodalume_invert failed");
        check(memcmp(out, expected, sizeof out) == 0, "the words depend on the thread count");
        memcpy(out, spectrum, sizeof out);
        check(rodalume_invert(out, out, WORDS, &options, NULL) == RODALUME_OK, "rodalume_invert in place failed");
        check(memcmp(out, expected, sizeof out) == 0, "the words differ in place");
    }

    /* Three pieces, the last one first. */
    check(rodalume_scan_words(spectrum + 3000, WORDS - 3000, 3000, &scan) == RODALUME_OK, "scan failed");
    /* The piece at offset 0 holds the first pair of words; merged with the last piece, the scan
       covers words 0 to 999 and 3000 to 4095. */
    check(rodalume_scan_words(spectrum, 1000, 0, &part) == RODALUME_OK, "scan failed");
    check(rodalume_merge_scans(&scan, &part) == RODALUME_OK, "merge failed");
    /* Words 1000 to 2999 are still missing, so planning must report the scan as incomplete. */
    check(rodalume_plan_spectrum(&scan, &options, &plan) == RODALUME_ERROR_INCOMPLETE, "a gap went unnoticed");
    /* The middle piece fills the gap; after this merge planning succeeds. */
    check(rodalume_scan_words(spectrum + 1000, 2000, 1000, &part) == RODALUME_OK, "scan failed");
    check(rodalume_merge_scans(&scan, &part) == RODALUME_OK, "merge failed");
    check(rodalume_plan_spectrum(&scan, &options, &plan) == RODALUME_OK, "plan failed");
    /* The plan is applied in place, piece by piece and out of order, with the counts merged; the
       bytes must still equal rodalume_invert's. */
    memcpy(out, spectrum, sizeof out);
    check(rodalume_apply(&plan, out + 1000, out + 1000, 2000, 1000, &counts) == RODALUME_OK, "apply failed");
    check(rodalume_apply(&plan, out, out, 1000, 0, &part_counts) == RODALUME_OK, "apply failed");
    check(rodalume_merge_counts(&counts, &part_counts) == RODALUME_OK, "merge failed");
    check(rodalume_apply(&plan, out + 3000, out + 3000, WORDS - 3000, 3000, &part_counts) == RODALUME_OK,
          "apply failed");
    check(rodalume_merge_counts(&counts, &part_counts) == RODALUME_OK, "merge failed");
    check(memcmp(out, expected, sizeof out) == 0, "the pieces' words differ from rodalume_invert's");
    check(rodalume_summarize(&scan, &plan, &counts, &summary) == RODALUME_OK, "summarize failed");
    {
        float peak = 0.0f, factor = 0.0f;
        /* NULL skips the figures not wanted; the peak and factor must be the ones the summary
           reports. */
        check(rodalume_plan_figures(&plan, NULL, NULL, &peak, &factor) == RODALUME_OK, "plan figures failed");
        check(summary.peak == peak && summary.factor == factor, "the summary is not the plan's");
    }

    /* An odd count is refused even with NULL options, and the message names the count. */
    check(rodalume_invert(spectrum, out, WORDS - 1, NULL, NULL) == RODALUME_ERROR_WORDS, "an odd count was taken");
    check(strstr(rodalume_last_error(), "4095 words do not form a spectrum") != NULL, "the message names no cause");
    check(strcmp(rodalume_status_name(RODALUME_ERROR_WORDS), "RODALUME_ERROR_WORDS") == 0, "the status has no name");

    /* C lets an enum hold any value of its type: refused, never undefined
     * (a sanitizer build stops at undefined behaviour). */
    rodalume_options_init(&options);
    /* C lets the enum hold 7, which is none of native, big or little; both reading and writing
       must refuse it with an options error. */
    options.byte_order = 7;
    check(rodalume_invert(spectrum, out, WORDS, &options, NULL) == RODALUME_ERROR_OPTIONS, "byte order 7 was taken");
    check(strstr(rodalume_last_error(), "native, big or little, not 7") != NULL, "byte order 7 is not named");
    check(rodalume_write_words("never-written.fft", spectrum, 2, 7, NULL) == RODALUME_ERROR_OPTIONS,
          "byte order 7 was taken for writing");
    /* 0 only when every check passed. */
    return faults ? 1 : 0;
}
