// PNG and APNG chunks, row filters and the zlib stream.
#include "png_write.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace frame {
namespace {

// Turns finished pictures into PNG and animated PNG files in two steps. CompressRows packs a
// picture into RGB or RGBA rows, filters each row five ways, keeps the cheapest result and
// deflates them all; WritePng and WriteApng wrap such streams in chunks, build the whole file in
// memory and write it in one go. No function here keeps state between calls, so pictures can be
// compressed side by side. Picture::opaque must be the same in both steps, since it fixes the
// bytes per pixel in the rows and the colour type in the header.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v >> 24));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

// length, type, data, CRC of type and data.
void Chunk(std::vector<uint8_t>* out, const char type[5], const uint8_t* data, size_t size) {
    // The length counts the data alone, without the type or the CRC, so an empty chunk such as
    // IEND says 0.
    Put32(out, uint32_t(size));
    // Taken after the length is written, so the CRC starts at the type. It is an offset and not a
    // pointer because the inserts may move the buffer.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + size);
    const uLong crc = crc32(0, out->data() + start, uInt(out->size() - start));
    Put32(out, uint32_t(crc));
}

void Chunk(std::vector<uint8_t>* out, const char type[5], const std::vector<uint8_t>& data) {
    Chunk(out, type, data.data(), data.size());
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours: the one nearest to a
// + b - c. Ties go to a, then to b; decoders use the same order, so it must not change. For a =
// 10, b = 20, c = 12, p is 18, the distances are 8, 2 and 6, and b wins.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

std::vector<uint8_t> Header(const Picture& p) {
    std::vector<uint8_t> ihdr;
    Put32(&ihdr, p.width);
    Put32(&ihdr, p.height);
    ihdr.push_back(8);                   // bits per channel
    ihdr.push_back(p.opaque ? 2 : 6);    // RGB or RGBA
    ihdr.insert(ihdr.end(), {0, 0, 0});  // deflate, adaptive filters, no interlace
    return ihdr;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed after a short write too, and a failing fclose counts as a failed write,
    // since buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Row filter `filter` of cur against prev into out (out[0] is the filter byte); returns
// the sum of the filtered bytes taken as signed, the usual measure of what packs best.
unsigned long FilterRow(uint8_t filter, const uint8_t* cur, const uint8_t* prev, size_t stride,
                        size_t bpp, uint8_t* out) {
    out[0] = filter;
    uint8_t* o = out + 1;
    switch (filter) {
        case 0:
            for (size_t i = 0; i < stride; ++i) o[i] = cur[i];
            break;
        case 1:
            // The first pixel has no left neighbour; PNG takes it as 0, so these bytes pass
            // unchanged.
            for (size_t i = 0; i < bpp; ++i) o[i] = cur[i];
            // Differences wrap modulo 256: 3 - 250 is stored as 9, and a decoder that adds 250
            // gets 3 back.
            for (size_t i = bpp; i < stride; ++i) o[i] = uint8_t(cur[i] - cur[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < stride; ++i) o[i] = uint8_t(cur[i] - prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < bpp; ++i) o[i] = uint8_t(cur[i] - prev[i] / 2);
            // The two neighbours are added wider than a byte before halving, so 200 and 100
            // average to 150 instead of wrapping.
            for (size_t i = bpp; i < stride; ++i)
                o[i] = uint8_t(cur[i] - (unsigned(cur[i - bpp]) + prev[i]) / 2);
            break;
        default:
            // With left and upper-left taken as 0, Paeth would pick prev[i] anyway.
            for (size_t i = 0; i < bpp; ++i) o[i] = uint8_t(cur[i] - prev[i]);
            for (size_t i = bpp; i < stride; ++i)
                o[i] = uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
            break;
    }
    unsigned long sum = 0;
    // A filtered byte of 255 counts as -1 and adds 1, so a small step down costs as little as a
    // small step up.
    for (size_t i = 0; i < stride; ++i) sum += unsigned(std::abs(int(int8_t(o[i]))));
    return sum;
}

}  // namespace

std::vector<uint8_t> CompressRows(const Picture& picture) {
    const size_t channels = picture.opaque ? 3 : 4;
    const size_t stride = size_t(picture.width) * channels;
    // prev starts as zeros, the row PNG assumes above the first one.
    std::vector<uint8_t> prev(stride, 0), cur(stride), best(stride + 1), trial(stride + 1);
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * picture.height);
    for (unsigned y = 0; y < picture.height; ++y) {
        const uint8_t* src = picture.rgba.data() + size_t(y) * picture.width * 4;
        for (unsigned x = 0; x < picture.width; ++x)
            for (size_t c = 0; c < channels; ++c) cur[x * channels + c] = src[x * 4 + c];
        unsigned long bestSum = ~0ul;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            const unsigned long sum =
                FilterRow(filter, cur.data(), prev.data(), stride, channels, trial.data());
            // Strictly less, so a tie stays with the lower filter number. The swap saves a copy;
            // what trial then holds is overwritten in full by the next FilterRow.
            if (sum < bestSum) {
                bestSum = sum;
                best.swap(trial);
            }
        }
        raw.insert(raw.end(), best.begin(), best.end());
        // The filters predict from unfiltered bytes, so cur and not best becomes the row above.
        // The old prev is refilled in the next round.
        prev.swap(cur);
    }
    // The worst case for this input, so compress2 has room even when the rows do not shrink; it
    // sets size to the bytes really used.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    // Level 3: within a fifth of the size of level 6 at two thirds of the time.
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 3) != Z_OK) return {};
    out.resize(size);
    return out;
}

bool WritePng(const std::string& path, const Picture& picture, const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> file(kSignature, kSignature + 8);
    Chunk(&file, "IHDR", Header(picture));
    Chunk(&file, "IDAT", rows);
    Chunk(&file, "IEND", nullptr, 0);
    return Write(path, file);
}

bool WriteApng(const std::string& path, const std::vector<Picture>& frames,
               const std::vector<std::vector<uint8_t>>& rows, unsigned delayMs) {
    // frames[0] gives the header, so there must be one, and each frame needs its own stream.
    if (frames.empty() || frames.size() != rows.size()) return false;
    std::vector<uint8_t> file(kSignature, kSignature + 8);
    Chunk(&file, "IHDR", Header(frames[0]));
    std::vector<uint8_t> actl;
    Put32(&actl, uint32_t(frames.size()));
    Put32(&actl, 0);  // plays forever
    Chunk(&file, "acTL", actl);
    // fcTL and fdAT chunks share one count without gaps: frame 0 takes 0 for its fcTL and nothing
    // for its IDAT, frame 1 takes 1 and 2, frame 2 takes 3 and 4.
    uint32_t sequence = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        std::vector<uint8_t> fctl;
        Put32(&fctl, sequence++);
        Put32(&fctl, frames[k].width);
        Put32(&fctl, frames[k].height);
        Put32(&fctl, 0);  // x offset
        Put32(&fctl, 0);  // y offset
        // The field has 16 bits: a longer delay is held at 65535 ms, not wrapped to a short one.
        Put16(&fctl, uint16_t(delayMs > 65535 ? 65535 : delayMs));
        Put16(&fctl, 1000);  // the delay is in milliseconds
        fctl.push_back(0);   // dispose: none, the next frame covers all of it
        fctl.push_back(0);   // blend: source, transparent pixels stay transparent
        Chunk(&file, "fcTL", fctl);
        if (k == 0) {
            Chunk(&file, "IDAT", rows[0]);
        } else {
            // An fdAT is what an IDAT would hold, with a sequence number in front.
            std::vector<uint8_t> fdat;
            Put32(&fdat, sequence++);
            fdat.insert(fdat.end(), rows[k].begin(), rows[k].end());
            Chunk(&file, "fdAT", fdat);
        }
    }
    Chunk(&file, "IEND", nullptr, 0);
    return Write(path, file);
}

}  // namespace frame
