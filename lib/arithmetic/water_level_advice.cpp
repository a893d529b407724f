// The method. Write the recording's term k as Y = X H + N: the signal X
// through the filter H, plus noise N of power s2 per term, the same at every
// frequency (white noise, or noise whose spectrum is smooth where the filter
// is weak). Deconvolved with a water level t (a magnitude), a term with
// |H| >= t is Y / H, whose error N / H has power s2 / |H|^2; a term below is
// Y / (t e^(i arg H)), whose error X (|H| / t - 1) + N / t has the expected
// power |X|^2 (1 - |H| / t)^2 + s2 / t^2. Summed over the terms, that is the
// expected squared error of the deconvolved signal. What it needs is read
// from the recording:
//
// - s2, the noise floor: the lower of the 10% quantile of the recording's
//   power averaged over runs of 16 terms (where the signal is weak, the
//   noise shows), and the median power of the terms where the filter is
//   weakest (the least signal), over ln 2 (the median of noise power, which
//   is exponentially distributed, over its mean). Where the signal is strong
//   at every frequency and the filter nowhere weak, this overestimates the
//   noise and the level comes out lower than the best.
// - |X|^2 |H|^2, the signal's power in the recording: |Y|^2 - s2 where the
//   recording stands clear of the noise (both runs of 16 terms that end and
//   start at the term average more than 5 s2), else 0. Counting noise as
//   signal only where it is detected keeps the terms the filter all but
//   removes, whose signal would be divided by |H|^2, from being guessed huge.
//
// The levels 0, 0.5, 1 dB, ... up to the filter's span are tried; the one of
// the least expected error is advised unless the plain inverse's is no more.
// Terms are sorted by |H| once, so that each level costs a binary search.
#include "water_level_advice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace rodalume {

namespace {

constexpr std::size_t run_terms = 16;
constexpr double floor_quantile = 0.1;
constexpr double weakest_share = 0.001;
constexpr double detection_ratio = 5.0;
constexpr double level_step_db = 0.5;
// No term of the signal is taken as stronger than the recording's strongest
// over the filter's largest gain, times this (20 dB): a term of noise taken
// for signal where the filter is all but 0 would otherwise be guessed huge.
constexpr double largest_signal_ratio = 100.0;
// Levels beyond this raise nothing single precision can tell apart.
constexpr double largest_level_db = 1000.0;

// The squared magnitudes of the N/2 + 1 terms in frequency order: the first
// word, the terms, the Nyquist word.
std::vector<double> powers(const float* words, std::uint64_t count) {
    std::vector<double> power(count / 2 + 1);
    power.front() = double(words[0]) * words[0];
    power.back() = double(words[1]) * words[1];
    for (std::uint64_t k = 1; k < count / 2; ++k) {
        const double re = words[2 * k], im = words[2 * k + 1];
        power[k] = re * re + im * im;
    }
    return power;
}

// The mean of each run of `width` terms, by its first term.
std::vector<double> run_means(const std::vector<double>& power, std::size_t width) {
    std::vector<double> means(power.size() - width + 1);
    double sum = std::accumulate(power.begin(), power.begin() + width, 0.0);
    for (std::size_t i = 0;; ++i) {
        means[i] = sum / width;
        if (i + width == power.size()) break;
        sum += power[i + width] - power[i];
    }
    return means;
}

double quantile(std::vector<double> values, double share) {
    auto nth = values.begin() + static_cast<std::ptrdiff_t>(share * (values.size() - 1));
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

double noise_power(const std::vector<double>& power, const std::vector<double>& means,
                   const std::vector<std::size_t>& by_gain, std::size_t width) {
    const std::size_t weakest = std::min(by_gain.size(), std::max<std::size_t>(width, weakest_share * by_gain.size()));
    std::vector<double> weak(weakest);
    for (std::size_t i = 0; i < weakest; ++i) weak[i] = power[by_gain[by_gain.size() - 1 - i]];
    return std::min(quantile(means, floor_quantile), quantile(weak, 0.5) / std::log(2.0));
}

// The signal's power in the recording per term: 0 where no run around it
// stands clear of the noise.
std::vector<double> signal_power(const std::vector<double>& power, const std::vector<double>& means, std::size_t width,
                                 double noise) {
    std::vector<double> signal(power.size(), 0.0);
    const double clear = detection_ratio * noise;
    for (std::size_t k = width - 1; k + width <= power.size(); ++k) {
        if (means[k + 1 - width] > clear && means[k] > clear) signal[k] = std::max(power[k] - noise, 0.0);
    }
    return signal;
}

}  // namespace

WaterLevelAdvice advise_water_level(const float* recording, const float* filter, std::uint64_t words) {
    const std::vector<double> power = powers(recording, words);
    std::vector<double> gain = powers(filter, words);
    for (double& g : gain) g = std::sqrt(g);
    const std::size_t terms = power.size();
    // Strongest first; ties in index order, so that the advice never depends on the sort.
    std::vector<std::size_t> by_gain(terms);
    std::iota(by_gain.begin(), by_gain.end(), std::size_t{0});
    std::sort(by_gain.begin(), by_gain.end(),
              [&](std::size_t a, std::size_t b) { return gain[a] != gain[b] ? gain[a] > gain[b] : a < b; });

    const std::size_t width = std::min(run_terms, terms);
    const std::vector<double> means = run_means(power, width);
    const double noise = noise_power(power, means, by_gain, width);
    const std::vector<double> signal = signal_power(power, means, width, noise);

    // Over the terms by falling gain, of the inverted ones (before): the
    // noise power over |H|^2 and the |X|^2 they keep; of the others (after):
    // |X|^2 |H| and |X|^2 |H|^2 + s2, whose sums with 1/t make their error.
    // The |X|^2 the level loses is the sum over all terms (the same for
    // every level, left out) less what the inverted keep: summed from the
    // strongest, so that no huge sum is taken from another.
    std::vector<double> inverted(terms + 1, 0.0), kept(terms + 1, 0.0), x2h(terms + 1, 0.0), floored(terms + 1, 0.0);
    const double largest = gain[by_gain.front()];
    const double strongest = largest_signal_ratio * *std::max_element(power.begin(), power.end()) / (largest * largest);
    const auto x2_of = [&](std::size_t k) {
        return gain[k] > 0 && signal[k] > 0 ? std::min(signal[k] / (gain[k] * gain[k]), strongest) : 0.0;
    };
    for (std::size_t i = 0; i < terms; ++i) {
        const double g = gain[by_gain[i]];
        inverted[i + 1] = inverted[i] + (g > 0 ? noise / (g * g) : HUGE_VAL);
        kept[i + 1] = kept[i] + x2_of(by_gain[i]);
    }
    for (std::size_t i = terms; i-- > 0;) {
        const double g = gain[by_gain[i]], x2 = x2_of(by_gain[i]);
        x2h[i] = x2h[i + 1] + x2 * g;
        floored[i] = floored[i + 1] + x2 * g * g + noise;
    }

    double smallest = 0.0;
    for (std::size_t i = terms; i-- > 0 && smallest == 0.0;) smallest = gain[by_gain[i]];
    const double span_db = std::min(20.0 * std::log10(largest / smallest), largest_level_db);
    WaterLevelAdvice advice;
    advice.noise_floor = std::sqrt(noise);
    double least = inverted[terms] - kept[terms];
    // From the highest level down, so that of equal errors the level that
    // changes the fewest terms wins.
    for (double level_db = std::floor(span_db / level_step_db) * level_step_db; level_db >= 0.0;
         level_db -= level_step_db) {
        const double t = largest * std::pow(10.0, -level_db / 20.0);
        const auto first_floored = static_cast<std::size_t>(
            std::partition_point(by_gain.begin(), by_gain.end(), [&](std::size_t k) { return gain[k] >= t; }) -
            by_gain.begin());
        const double error = inverted[first_floored] - kept[first_floored] - 2.0 / t * x2h[first_floored] +
                             floored[first_floored] / (t * t);
        if (error < least) {
            least = error;
            advice.level = true;
            advice.level_db = level_db;
        }
    }
    return advice;
}

}  // namespace rodalume
