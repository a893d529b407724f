/*
 * Builds, by hand, the one-line JSON object that --json prints for a run. Strings pass through
 * json_string, which copies valid UTF-8, escapes quotes, backslashes and control bytes, and gives
 * each byte that starts no valid sequence an escape of its own. Floats pass through json_float,
 * which writes NaN and the infinities as strings, since JSON numbers have no such values.
 * append_field joins the fields in the fixed order set by format_run_report, and nested values
 * such as the water level are built the same way.
 */
#include "run_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rodalume_tool {

namespace {

// The length of the valid UTF-8 sequence at `text[at]`, or 0 when the byte
// there does not start one: overlong forms, surrogates and code points above
// U+10FFFF are not valid.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    // `at` must be below text.size(), since byte(0) is read unchecked; the loop in json_string
    // guarantees this.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const std::size_t left = text.size() - at;
    const unsigned lead = byte(0);
    std::size_t length;
    unsigned low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead < 0x80) return 1;
    // Leads 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only start overlong
    // two-byte forms.
    if (lead < 0xc2) return 0;
    if (lead < 0xe0) {
        length = 2;
    } else if (lead < 0xf0) {
        length = 3;
        // A lead of 0xe0 needs a second byte of at least 0xa0, which rules out overlong three-byte
        // forms. A lead of 0xed caps the second byte at 0x9f, which rules out surrogates.
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead < 0xf5) {
        length = 4;
        // A lead of 0xf0 raises the floor to 0x90 against overlong four-byte forms. A lead of 0xf4
        // lowers the ceiling to 0x8f, which keeps code points at or below U+10FFFF.
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // The length test comes first, and || stops there, so a sequence cut short by the end of the
    // text is never read past it.
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
    }
    return length;
}

std::string unicode_escape(unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    return escape;
}

void append_field(std::string& json, const char* name, const std::string& value) {
    // A size above 1 means a field already follows the opening brace, so the first field gets no
    // separator.
    if (json.size() > 1) json += ", ";
    json += json_string(name) + ": " + value;
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

// The decibels as given, in the shortest decimal that reads back the same.
std::string json_double(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string json_water_level(const std::optional<WaterLevelReport>& water) {
    if (!water) return "null";
    std::string json = "{";
    append_field(json, "db", json_double(water->db));
    append_field(json, "level", json_float(water->level));
    append_field(json, "raised_terms", std::to_string(water->raised_terms));
    append_field(json, "raised_real_words", std::to_string(water->raised_real_words));
    return json + "}";
}

}  // namespace

std::string json_string(const std::string& bytes) {
    std::string json = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, at);
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (length == 0) {
            json += unicode_escape(0xef00 + byte);
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20) {
            json += unicode_escape(byte);
        } else {
            // A multi-byte sequence is copied whole, and `at` then skips all of its bytes.
            json.append(bytes, at, length);
        }
        at += length;
    }
    return json + "\"";
}

std::string json_float(float value) {
    if (std::isnan(value)) return "\"NaN\"";
    if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char text[32];
    // With no format given, to_chars writes the shortest text that reads back as the same float,
    // such as 0.1 rather than 0.100000001.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string format_run_report(const RunReport& report) {
    std::string causes = "{";
    for (const auto& [cause, count] : report.causes) {
        if (causes.size() > 1) causes += ", ";
        causes += json_string(cause) + ": " + std::to_string(count);
    }
    std::string warnings = "[";
    for (const std::string& warning : report.warnings) {
        if (warnings.size() > 1) warnings += ", ";
        warnings += json_string(warning);
    }
    char seconds[32];
    // Seconds get a fixed six decimals, while the factors use the shortest form.
    std::snprintf(seconds, sizeof seconds, "%.6f", report.seconds);

    std::string json = "{";
    append_field(json, "input", json_string(report.input));
    append_field(json, "output", json_string(report.output));
    append_field(json, "words", std::to_string(report.words));
    append_field(json, "requested_factor", report.requested_factor ? json_float(*report.requested_factor) : "null");
    append_field(json, "unscaled", json_bool(report.unscaled));
    append_field(json, "strict", json_bool(report.strict));
    append_field(json, "water_level", json_water_level(report.water_level));
    append_field(json, "peak", json_float(report.peak));
    append_field(json, "factor", json_float(report.final_factor));
    append_field(json, "nonfinite_words", std::to_string(report.nonfinite_words));
    append_field(json, "causes", causes + "}");
    append_field(json, "warnings", warnings + "]");
    append_field(json, "kernel", json_string(report.kernel));
    append_field(json, "threads", std::to_string(report.threads));
    append_field(json, "seconds", seconds);
    // The object ends with a newline because print_text writes the text as it stands.
    return json + "}\n";
}

}  // namespace rodalume_tool
