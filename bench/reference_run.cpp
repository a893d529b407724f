// The straightforward run, kept as a yardstick: the whole spectrum in memory,
// one thread, the scalar kernel, one read and one write. The benchmark times
// it beside rodalume and checks that rodalume's output equals its output byte
// for byte. Usage: rodalume_reference IN OUT [norm]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reciprocal.h"

using namespace rodalume;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rodalume_reference IN OUT [norm]\n");
        return 2;
    }
    float norm = argc > 3 ? static_cast<float>(std::strtod(argv[3], nullptr)) : 1.0f;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::fseek(in, 0, SEEK_END);
    const long words = std::ftell(in) / 4;
    std::fseek(in, 0, SEEK_SET);
    std::vector<float> den(static_cast<std::size_t>(words)), output(den.size());
    if (words < 2 || words % 2 != 0 || std::fread(den.data(), 4, den.size(), in) != den.size()) {
        std::fprintf(stderr, "%s: not a spectrum\n", argv[1]);
        return 1;
    }
    std::fclose(in);

    const std::size_t terms = (den.size() - 2) / 2;
    output[0] = reciprocal_real(den[0]);
    output[1] = reciprocal_real(den[1]);
    float peakout = std::fabs(output[0]);
    for (std::size_t k = 0; k < terms; ++k) {
        float re, im;
        reciprocal_term(den[2 + 2 * k], den[3 + 2 * k], re, im);
        output[2 + 2 * k] = re;
        output[3 + 2 * k] = im;
        peakout = fold_peak(peakout, term_magnum(den[2 + 2 * k], den[3 + 2 * k]));
    }
    std::printf("%f %f\n", static_cast<double>(peaknum), static_cast<double>(peakout));
    norm = apply_norm(norm, peakout);
    std::printf("Norm = %f\n", static_cast<double>(norm));
    for (float& word : output) word *= norm;

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(output.data(), 4, output.size(), out) != output.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
