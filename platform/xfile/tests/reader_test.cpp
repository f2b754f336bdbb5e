// Text number reading against the standard library: the reader's shortcut for plain
// decimals must give the same float bits as std::from_chars, including decimals that
// land next to a point halfway between two floats.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "text_reader.h"

namespace {

using xfile::detail::Diag;
using xfile::detail::TextReader;

// Parses s; returns false if the reader rejects it.
bool ReadOne(const std::string& s, float* out) {
    Diag diag;
    TextReader r(s.data(), s.data() + s.size(), 0, &diag);
    return r.ReadFloat(out) == xfile::Error::Ok;
}

float Reference(const std::string& s) {
    float f = 0;
    const char* b = s.data();
    if (*b == '+') ++b;
    std::from_chars(b, s.data() + s.size(), f, std::chars_format::general);
    return f;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(XFileTextNumbers, MatchFromChars) {
    std::mt19937_64 rng(1234);
    std::vector<std::string> cases = {"0",
                                      "-0",
                                      "0.0",
                                      "-0.000000",
                                      "1.",
                                      ".5",
                                      "-.5",
                                      "+2.25",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000000000001",
                                      "3.4028234e38",
                                      "1e-45",
                                      "16777217",
                                      "0.1",
                                      "0.2",
                                      "0.3",
                                      "96.078430",
                                      "-0.639216",
                                      "1.000000e+000"};
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        // Random digit strings with the point anywhere, 1 to 18 digits.
        const int digits = 1 + int(rng() % 18), point = int(rng() % (digits + 1));
        std::string s = (rng() & 1) ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point) s += '.';
            s += char('0' + rng() % 10);
        }
        cases.push_back(s);
        // Decimals within a hair of the midpoint between two neighbouring floats.
        const float f = std::ldexp(float(rng() % (1u << 24)), int(rng() % 40) - 40);
        const double mid = (double(f) + double(std::nextafter(f, 2.0f * f + 1.0f))) / 2.0;
        std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 16), mid);
        cases.push_back(buf);
    }
    for (const std::string& s : cases) {
        float got = 0;
        ASSERT_TRUE(ReadOne(s, &got)) << s;
        ASSERT_EQ(Bits(got), Bits(Reference(s))) << s;
    }
}

}  // namespace
