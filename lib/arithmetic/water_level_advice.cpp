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
//   is exponentially distributed, over its mean). Where the signal stands
//   above the noise at every frequency, both read the signal, not the noise:
//   unless the recording stays flat where the filter falls (over the
//   weakest hundredth or the weakest thousandth of the terms, |Y|^2 does
//   not follow |H|^2; a gain that falls smoothly to a zero, a highpass's at
//   0 Hz, leaves the noise alone in only its weakest few terms, and over the
//   hundredth the recording follows the filter where the signal rises
//   from the noise), the lowest of those two and a third is taken: how far the
//   recording stands above |H|^2 times the signal's envelope (the median of
//   |Y|^2 / |H|^2 over the neighbouring terms), less twice its standard error,
//   so that where the noise does not show the plain inverse, or a high level,
//   is advised. Assumes the signal's spectrum and the filter's fine structure
//   are unrelated (the envelope times |H|^2 predicts the signal's power).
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
// The signal's envelope: the median over this many terms either side.
constexpr std::size_t envelope_reach = 32;
// The share of the terms of the least predicted signal the noise is fitted on.
constexpr double fit_share = 0.05;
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

// The standard deviation of `values` (over their count); NaN where one is not finite.
double spread(const std::vector<double>& values) {
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / double(values.size()));
}

// The noise floor where the signal may drown it everywhere: the recording's
// power where the filter passes no noise is |X|^2 |H|^2, so a term's signal
// power is predicted as |H|^2 times the median of |Y|^2 / |H|^2 over the
// neighbouring terms (over ln 2), and the noise is what the recording holds
// above that prediction. Two estimates of it, each with its standard error:
// the intercept of |Y|^2 fitted as a |H|^2-proportional prediction plus a
// constant over the terms of the least predicted signal (weighted as their
// spread grows with the prediction), and the mean excess over the terms
// where the filter is weakest (chosen by the filter alone, so that no
// chance low prediction is selected). Their mean weighted by precision;
// where the floor `shown` where the recording is weakest stands more than
// twice its standard error above it (what shows there is signal), or the
// mean is within twice its standard error of 0 (no noise detected), that
// mean less twice its standard error: where the noise does not show, this
// comes out near 0 and the plain inverse is advised. Never below 1e-6 of
// the weakest terms' power.
double noise_beneath_signal(const std::vector<double>& power, const std::vector<double>& gain,
                            const std::vector<std::size_t>& by_gain, std::size_t width, double shown) {
    const std::size_t terms = power.size();
    std::vector<double> ratio(terms);
    for (std::size_t k = 0; k < terms; ++k) ratio[k] = gain[k] > 0 ? power[k] / (gain[k] * gain[k]) : HUGE_VAL;
    std::vector<double> envelope(terms), predicted(terms), window(2 * envelope_reach + 1);
    for (std::size_t k = 0; k < terms; ++k) {
        for (std::size_t j = 0; j < window.size(); ++j) {
            const auto at = static_cast<std::ptrdiff_t>(k + j) - static_cast<std::ptrdiff_t>(envelope_reach);
            window[j] = ratio[std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(terms) - 1)];
        }
        envelope[k] = quantile(window, 0.5) / std::log(2.0);
        predicted[k] = gain[k] > 0 ? envelope[k] * gain[k] * gain[k] : HUGE_VAL;
    }
    // Terms by rising prediction; ties in index order.
    std::vector<std::size_t> by_prediction(terms);
    std::iota(by_prediction.begin(), by_prediction.end(), std::size_t{0});
    std::stable_sort(by_prediction.begin(), by_prediction.end(),
                     [&](std::size_t a, std::size_t b) { return predicted[a] < predicted[b]; });
    const auto share_of = [&](double share) {
        return std::min(terms, std::max<std::size_t>(width, static_cast<std::size_t>(share * terms)));
    };
    double first_guess = 0.0;
    const std::size_t least_predicted = share_of(0.01);
    for (std::size_t i = 0; i < least_predicted; ++i) {
        const std::size_t k = by_prediction[i];
        first_guess += power[k] - predicted[k];
    }
    first_guess = std::max(first_guess / least_predicted, 1e-30);

    // The weighted fit: rows scaled by 1 / (prediction + first guess).
    const std::size_t fitted = share_of(fit_share);
    double a = 0, b = 0, c = 0, r1 = 0, r2 = 0;
    for (std::size_t i = 0; i < fitted; ++i) {
        const std::size_t k = by_prediction[i];
        const double w = 1.0 / (predicted[k] + first_guess), w2 = w * w;
        a += w2 * predicted[k] * predicted[k];
        b += w2 * predicted[k];
        c += w2;
        r1 += w2 * predicted[k] * power[k];
        r2 += w2 * power[k];
    }
    const double det = a * c - b * b;
    double fit = 0.0, fit_error = HUGE_VAL;
    if (fitted > 2 && det > 0) {
        const double slope = (c * r1 - b * r2) / det;
        fit = (a * r2 - b * r1) / det;
        double residuals = 0;
        for (std::size_t i = 0; i < fitted; ++i) {
            const std::size_t k = by_prediction[i];
            const double r = (power[k] - slope * predicted[k] - fit) / (predicted[k] + first_guess);
            residuals += r * r;
        }
        fit_error = std::sqrt(residuals / double(fitted - 2) * a / det);
    }
    // Where the filter's gain varies less over the fitted terms than the
    // envelope (which is read from the recording, with its noise), the fit
    // follows the envelope's noise and its intercept is biased: left out.
    std::vector<double> log_gain(fitted), log_envelope(fitted);
    for (std::size_t i = 0; i < fitted; ++i) {
        log_gain[i] = std::log(gain[by_prediction[i]] * gain[by_prediction[i]]);
        log_envelope[i] = std::log(envelope[by_prediction[i]]);
    }
    if (!(spread(log_gain) > spread(log_envelope))) fit_error = HUGE_VAL;

    const std::size_t weakest = share_of(0.01);
    double sum = 0, squares = 0, weakest_power = 0;
    std::size_t counted = 0;
    for (std::size_t i = terms - weakest; i < terms; ++i) {
        const std::size_t k = by_gain[i];
        weakest_power += power[k];
        if (!std::isfinite(predicted[k])) continue;
        const double excess = power[k] - predicted[k];
        sum += excess;
        squares += excess * excess;
        ++counted;
    }
    double mean = 0.0, mean_error = HUGE_VAL;
    if (counted > 1) {
        mean = sum / counted;
        mean_error = std::sqrt(std::max(squares / counted - mean * mean, 0.0) / counted);
    }
    const double w_fit = 1.0 / (fit_error * fit_error), w_mean = 1.0 / (mean_error * mean_error);
    double estimate = HUGE_VAL;
    if (w_fit + w_mean > 0 && std::isfinite(w_fit + w_mean)) {
        const double combined = (w_fit * fit + w_mean * mean) / (w_fit + w_mean),
                     error = 1.0 / std::sqrt(w_fit + w_mean);
        estimate = shown > combined + 2.0 * error || combined < 2.0 * error ? combined - 2.0 * error : combined;
    }
    return std::max(estimate, 1e-6 * weakest_power / weakest);
}

// Whether the recording follows the filter over the weakest `share` of the
// terms: false where ln |Y|^2 against ln |H|^2 has a slope below 1/2 by
// more than twice its standard error (the recording stays flat while the
// filter falls: noise), true where it follows the filter or the filter's
// weakest terms span less than a factor 2 in power (nothing to tell them
// apart by).
bool follows_filter(const std::vector<double>& power, const std::vector<double>& gain,
                    const std::vector<std::size_t>& by_gain, std::size_t width, double share) {
    const std::size_t terms = power.size(),
                      weakest = std::min(terms, std::max<std::size_t>(width, static_cast<std::size_t>(share * terms)));
    std::vector<double> x, y;
    for (std::size_t i = terms - weakest; i < terms; ++i) {
        const std::size_t k = by_gain[i];
        if (gain[k] > 0 && power[k] > 0) {
            x.push_back(std::log(gain[k] * gain[k]));
            y.push_back(std::log(power[k]));
        }
    }
    if (x.size() < 3 ||
        *std::max_element(x.begin(), x.end()) - *std::min_element(x.begin(), x.end()) <= std::log(2.0)) {
        return true;
    }
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / x.size(),
                 my = std::accumulate(y.begin(), y.end(), 0.0) / y.size();
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    if (!(sxx > 0)) return true;
    const double slope = sxy / sxx;
    double residuals = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - my - slope * (x[i] - mx);
        residuals += r * r;
    }
    return slope + 2.0 * std::sqrt(residuals / double(x.size() - 2) / sxx) >= 0.5;
}

// Whether the recording may be all signal where the filter is weakest: it
// follows the filter over both the weakest hundredth and thousandth.
bool may_drown_noise(const std::vector<double>& power, const std::vector<double>& gain,
                     const std::vector<std::size_t>& by_gain, std::size_t width) {
    return follows_filter(power, gain, by_gain, width, 0.01) &&
           follows_filter(power, gain, by_gain, width, weakest_share);
}

double noise_power(const std::vector<double>& power, const std::vector<double>& gain, const std::vector<double>& means,
                   const std::vector<std::size_t>& by_gain, std::size_t width) {
    const std::size_t weakest = std::min(by_gain.size(), std::max<std::size_t>(width, weakest_share * by_gain.size()));
    std::vector<double> weak(weakest);
    for (std::size_t i = 0; i < weakest; ++i) weak[i] = power[by_gain[by_gain.size() - 1 - i]];
    const double shown = std::min(quantile(means, floor_quantile), quantile(weak, 0.5) / std::log(2.0));
    return may_drown_noise(power, gain, by_gain, width)
               ? std::min(shown, noise_beneath_signal(power, gain, by_gain, width, shown))
               : shown;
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
    const double noise = noise_power(power, gain, means, by_gain, width);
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
