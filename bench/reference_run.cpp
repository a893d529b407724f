// The straightforward run, kept as a yardstick: the whole spectrum in memory,
// one thread, the scalar kernel, one read and one write. The benchmark times
// it beside rodalume and checks that rodalume's output equals its output byte
// for byte. Usage: rodalume_reference [--unscaled] [--water-level=DB] IN OUT [norm]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "independent_reciprocal.h"

using namespace rodalume;

int main(int argc, char** argv) {
    // The final factor exactly 1: the words before scaling, as the unscaled
    // run writes them (multiplying by 1 changes no bits).
    const bool unscaled = argc > 1 && std::strcmp(argv[1], "--unscaled") == 0;
    if (unscaled) {
        ++argv;
        --argc;
    }
    std::optional<double> water_level_db;
    const char* const water_option = "--water-level=";
    if (argc > 1 && std::strncmp(argv[1], water_option, std::strlen(water_option)) == 0) {
        water_level_db = std::strtod(argv[1] + std::strlen(water_option), nullptr);
        ++argv;
        --argc;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: rodalume_reference [--unscaled] [--water-level=DB] IN OUT [norm]\n");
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
    std::vector<float> den(static_cast<std::size_t>(words));
    if (words < 2 || words % 2 != 0 || std::fread(den.data(), 4, den.size(), in) != den.size()) {
        std::fprintf(stderr, "%s: not a spectrum\n", argv[1]);
        return 1;
    }
    std::fclose(in);

    // In place: the yardstick holds the spectrum once, as it reads it; unscaled,
    // it keeps the input for a second run with the factor exactly 1, which
    // reciprocal_spectrum() itself does not offer.
    std::vector<float> out(unscaled ? den.size() : 0);
    float* const written = unscaled ? out.data() : den.data();
    SpectrumReciprocal result = reciprocal_spectrum(den.data(), written, den.size(), norm, water_level_db);
    if (unscaled) {
        result.final_factor = 1.0f;
        written[0] = reciprocal_real(den[0], result.water) * result.final_factor;
        written[1] = reciprocal_real(den[1], result.water) * result.final_factor;
        reciprocal(den.data() + 2, written + 2, (den.size() - 2) / 2, result.final_factor, result.water);
    }
    std::printf("%f %f\n", static_cast<double>(peaknum), static_cast<double>(result.peakout));
    std::printf("Norm = %f\n", static_cast<double>(result.final_factor));

    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(written, 4, den.size(), file) != den.size() || std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
