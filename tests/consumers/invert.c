/* A C program as a user of the installed library writes it, built with
 * `pkg-config --cflags --libs rodalume`: inverts the spectrum file IN (words
 * in the machine's byte order) into OUT with the defaults, so that CI can
 * compare OUT with the tool's output, byte for byte.
 *
 * Usage: invert_c IN OUT */
#include <rodalume.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in || fseek(in, 0, SEEK_END) != 0) {
        perror(argv[1]);
        return 1;
    }
    const long bytes = ftell(in);
    rewind(in);
    const uint64_t words = (uint64_t)bytes / sizeof(float);
    float* spectrum = malloc(words ? words * sizeof(float) : 1);
    if (!spectrum || fread(spectrum, sizeof(float), words, in) != words) {
        fprintf(stderr, "%s: cannot read the words\n", argv[1]);
        return 1;
    }
    fclose(in);
    rodalume_summary summary;
    if (rodalume_invert(spectrum, spectrum, words, NULL, &summary) != RODALUME_OK) {
        fprintf(stderr, "%s\n", rodalume_last_error());
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out || fwrite(spectrum, sizeof(float), words, out) != words || fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    printf("%s: peak %g, factor %g, on %s\n", rodalume_version(), summary.peak, summary.factor, summary.kernel);
    free(spectrum);
    return 0;
}
