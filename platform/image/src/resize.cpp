// Resize(): separable tent-filter resampling, one axis after the other.
//
// Along an axis of srcLen texels resampled to dstLen, destination texel j sits at source
// coordinate c = (j + 0.5) * srcLen / dstLen - 0.5 (texel centres line up with the edges),
// and source texel i weighs max(0, 1 - |i - c| / r), where r = max(1, srcLen / dstLen):
// linear interpolation between the two nearest texels when enlarging, a tent as wide as
// the footprint of one destination texel when reducing. The weights of each texel are
// normalised to sum 1. Texels past an edge come from the opposite edge (wrap).
//
// Each source row is filtered horizontally once into a float row; a destination row adds
// up the vertically weighted rows it needs. Those rows live in a ring as long as the
// widest vertical tent, so memory stays at a few rows beside the output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "internal.h"

namespace image {
namespace {

// The tent of one axis: destination texel j takes count[j] source texels starting at the
// (not yet wrapped) index first[j], with the weights at weight[j * maxTaps ...].
struct Axis {
    std::vector<int64_t> first;
    std::vector<int> count;
    std::vector<float> weight;
    int maxTaps = 0;
    int64_t srcLen = 0;

    int64_t Wrap(int64_t i) const { return ((i % srcLen) + srcLen) % srcLen; }
};

Axis MakeAxis(int srcLen, int dstLen) {
    Axis a;
    a.srcLen = srcLen;
    const double scale = static_cast<double>(srcLen) / dstLen;
    const double radius = std::max(1.0, scale);
    a.maxTaps = static_cast<int>(2 * std::ceil(radius)) + 1;
    a.first.resize(static_cast<size_t>(dstLen));
    a.count.resize(static_cast<size_t>(dstLen));
    a.weight.assign(static_cast<size_t>(dstLen) * static_cast<size_t>(a.maxTaps), 0.0f);
    std::vector<double> w(static_cast<size_t>(a.maxTaps));
    for (int j = 0; j < dstLen; ++j) {
        const double c = (j + 0.5) * scale - 0.5;
        // Texels strictly inside (c - radius, c + radius) have a weight above 0.
        const int64_t lo = static_cast<int64_t>(std::floor(c - radius)) + 1;
        const int64_t hi = static_cast<int64_t>(std::ceil(c + radius)) - 1;
        const int n = static_cast<int>(hi - lo + 1);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[static_cast<size_t>(k)] =
                std::max(0.0, 1.0 - std::abs(static_cast<double>(lo + k) - c) / radius);
            sum += w[static_cast<size_t>(k)];
        }
        a.first[static_cast<size_t>(j)] = lo;
        a.count[static_cast<size_t>(j)] = n;
        float* out = a.weight.data() + static_cast<size_t>(j) * static_cast<size_t>(a.maxTaps);
        for (int k = 0; k < n; ++k) out[k] = static_cast<float>(w[static_cast<size_t>(k)] / sum);
    }
    return a;
}

uint32_t ToByte(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

bool ResizeInto(const Image& src, int width, int height, Image* out) {
    const Axis ax = MakeAxis(src.width, width);
    const Axis ay = MakeAxis(src.height, height);
    const size_t dstW = static_cast<size_t>(width), srcW = static_cast<size_t>(src.width);
    const size_t rowFloats = dstW * 4;

    // Ring of horizontally filtered source rows, keyed by unwrapped row index: a
    // destination row's rows are consecutive and move only forward, so they never collide.
    const size_t slots = static_cast<size_t>(ay.maxTaps);
    std::vector<float> ring(slots * rowFloats);
    std::vector<int64_t> key(slots, INT64_MIN);
    auto filteredRow = [&](int64_t u) -> const float* {
        const size_t slot = static_cast<size_t>(((u % ay.maxTaps) + ay.maxTaps) % ay.maxTaps);
        float* row = ring.data() + slot * rowFloats;
        if (key[slot] == u) return row;
        key[slot] = u;
        const uint32_t* s = src.argb.data() + static_cast<size_t>(ay.Wrap(u)) * srcW;
        for (size_t x = 0; x < dstW; ++x) {
            const float* w = ax.weight.data() + x * static_cast<size_t>(ax.maxTaps);
            float acc[4] = {};
            for (int k = 0; k < ax.count[x]; ++k) {
                const uint32_t t = s[ax.Wrap(ax.first[x] + k)];
                for (int ch = 0; ch < 4; ++ch)
                    acc[ch] += w[k] * static_cast<float>((t >> (8 * ch)) & 255);
            }
            for (int ch = 0; ch < 4; ++ch) row[4 * x + static_cast<size_t>(ch)] = acc[ch];
        }
        return row;
    };

    Image img;
    img.width = width;
    img.height = height;
    img.hasAlpha = src.hasAlpha;
    img.argb.resize(dstW * static_cast<size_t>(height));
    std::vector<float> acc(rowFloats);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = ay.weight.data() + y * slots;
        for (int k = 0; k < ay.count[y]; ++k) {
            const float* row = filteredRow(ay.first[y] + k);
            for (size_t i = 0; i < rowFloats; ++i) acc[i] += w[k] * row[i];
        }
        uint32_t* dst = img.argb.data() + y * dstW;
        for (size_t x = 0; x < dstW; ++x) {
            uint32_t t = 0;
            for (size_t ch = 0; ch < 4; ++ch) t |= ToByte(acc[4 * x + ch]) << (8 * ch);
            dst[x] = t;
        }
    }
    *out = std::move(img);
    return true;
}

}  // namespace

bool Resize(const Image& src, int width, int height, Image* out) {
    if (out == nullptr) return false;
    if (&src == out) {  // resampling in place: work from a copy
        try {
            const Image copy = src;
            return Resize(copy, width, height, out);
        } catch (const std::bad_alloc&) {
            *out = Image{};
            return false;
        }
    }
    *out = Image{};
    if (src.width <= 0 || src.height <= 0 ||
        src.argb.size() != static_cast<size_t>(src.width) * static_cast<size_t>(src.height))
        return false;
    if (width <= 0 || height <= 0 ||
        detail::CheckSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) != nullptr)
        return false;
    try {
        return ResizeInto(src, width, height, out);
    } catch (const std::bad_alloc&) {
        *out = Image{};
        return false;
    }
}

}  // namespace image
