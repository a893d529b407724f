// Fuzzes the command line: any arguments (split at NUL bytes), run beside a
// valid spectrum file and an existing output in the scratch directory.
// Slashes are replaced so the tool never reaches outside that directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rodalume_main.h"
#include "scratch_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t most_arguments = 6;
    const rodalume_fuzz::InScratchDirectory in_scratch;
    const rodalume_fuzz::SignalMaskKept signal_mask;
    rodalume_fuzz::silence_standard_output();
    const float spectrum[] = {2, -4, 3, 4, 0.5f, 0, 1e-30f, -7};
    rodalume_fuzz::write_file("in.fft", spectrum, sizeof spectrum);
    rodalume_fuzz::write_file("out.fft", spectrum, 4);
    rodalume_fuzz::standard_input_from("in.fft");

    std::vector<std::string> arguments = {"rodalume", ""};
    for (std::size_t k = 0; k < size && arguments.size() <= most_arguments; ++k) {
        const char c = static_cast<char>(data[k]);
        if (c == '\0') {
            arguments.emplace_back();
        } else {
            arguments.back() += c == '/' ? '_' : c;
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    rodalume_main(static_cast<int>(arguments.size()), argv.data());
    return 0;
}
