// A C++ program as a user of the installed library writes it, built with
// CMake's find_package(rodalume): inverts the spectrum file IN (words in the
// machine's byte order) into OUT in two pieces, scanned, planned and applied
// apart, so that CI can compare OUT with the tool's output, byte for byte.
//
// Usage: invert_cpp IN OUT
#include <rodalume.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

bool ok(int status) {
    if (status == RODALUME_OK) return true;
    std::cerr << rodalume_last_error() << '\n';
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        std::cerr << argv[1] << ": cannot read the words\n";
        return 1;
    }
    std::vector<float> words(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + words.size() * sizeof(float), reinterpret_cast<char*>(words.data()));

    // Two pieces, the second first: the order never matters.
    const uint64_t split = words.size() / 4 * 2;
    rodalume_scan merged, second;
    rodalume_plan plan;
    rodalume_counts counts;
    if (!ok(rodalume_scan_words(words.data() + split, words.size() - split, split, &merged)) ||
        !ok(rodalume_scan_words(words.data(), split, 0, &second)) || !ok(rodalume_merge_scans(&merged, &second)) ||
        !ok(rodalume_plan_spectrum(&merged, nullptr, &plan)) ||
        !ok(rodalume_apply(&plan, words.data() + split, words.data() + split, words.size() - split, split, &counts)) ||
        !ok(rodalume_apply(&plan, words.data(), words.data(), split, 0, &counts))) {
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * sizeof(float)));
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write the words\n";
        return 1;
    }
    float peak = 0.0f, factor = 0.0f;
    rodalume_plan_figures(&plan, nullptr, nullptr, &peak, &factor);
    std::cout << rodalume_version() << ": peak " << peak << ", factor " << factor << '\n';
    return 0;
}
