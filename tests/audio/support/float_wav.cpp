/*
 * Turns float samples into a WAV file and back, holding the whole file in one byte array. The
 * writer lays down a fixed header followed by one fmt and one data chunk; the reader walks
 * whatever chunks it finds and needs fmt before data. Header numbers pass through the
 * little-endian helpers byte by byte, while samples are copied as they lie in memory, which
 * matches the file's order on a little-endian host.
 */
#include "float_wav.h"

#include <QFile>
#include <cstdint>
#include <cstring>

namespace zavlo::test {

namespace {

// Lowest byte first, as RIFF wants it: 0x01020304 is written as 04 03 02 01.
void put_u32(QByteArray& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put_u16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}
// The caller must make sure that four bytes exist from `at`. The cast to unsigned char keeps bytes
// of 0x80 and above from being sign-extended.
std::uint32_t get_u32(const QByteArray& in, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}
std::uint16_t get_u16(const QByteArray& in, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

}  // namespace

// `index` must lie in 0..channels-1; with two channels, index 1 takes samples 1, 3, 5 and so on.
std::vector<float> FloatAudio::channel(int index) const {
    std::vector<float> out(frames());
    for (std::size_t n = 0; n < out.size(); ++n) out[n] = samples[n * channels + index];
    return out;
}

bool write_float_wav(const QString& path, const FloatAudio& audio) {
    const auto data_bytes = static_cast<std::uint32_t>(audio.samples.size() * sizeof(float));
    const auto channels = static_cast<std::uint16_t>(audio.channels);
    const auto rate = static_cast<std::uint32_t>(audio.sample_rate);
    QByteArray out;
    out.append("RIFF");
    // Counts what follows this field: 800 bytes of samples give 4 + 24 + 808 = 836.
    put_u32(out, 4 + (8 + 16) + (8 + data_bytes));
    out.append("WAVEfmt ");
    put_u32(out, 16);
    put_u16(out, FORMAT_FLOAT);
    put_u16(out, channels);
    put_u32(out, rate);
    put_u32(out, rate * channels * 4);
    put_u16(out, static_cast<std::uint16_t>(channels * 4));
    put_u16(out, 32);
    out.append("data");
    put_u32(out, data_bytes);
    out.append(reinterpret_cast<const char*>(audio.samples.data()), data_bytes);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

std::optional<FloatAudio> read_float_wav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray in = file.readAll();
    if (in.size() < 12 || !in.startsWith("RIFF") || in.mid(8, 4) != "WAVE") return std::nullopt;
    FloatAudio audio;
    bool float_format = false;
    for (qsizetype at = 12; at + 8 <= in.size();) {
        const QByteArray id = in.mid(at, 4);
        // sox leaves the size of a data chunk it could not finish at its maximum; read what is
        // there.
        const qsizetype size = std::min<qsizetype>(get_u32(in, at + 4), in.size() - at - 8);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16) {
            const std::uint16_t format = get_u16(in, body);
            audio.channels = get_u16(in, body + 2);
            audio.sample_rate = static_cast<int>(get_u32(in, body + 4));
            const std::uint16_t bits = get_u16(in, body + 14);
            // In the extensible form the real sample format is the first two bytes of the
            // sub-format at offset 24, hence the minimum of 26 bytes.
            float_format = bits == 32 &&
                           (format == FORMAT_FLOAT || (format == FORMAT_EXTENSIBLE && size >= 26 &&
                                                       get_u16(in, body + 24) == FORMAT_FLOAT));
        } else if (id == "data") {
            if (!float_format || audio.channels < 1) return std::nullopt;
            // The division drops a cut-off last sample and the resize below a cut-off last frame:
            // 30 stereo bytes give 7 samples, then 6.
            audio.samples.resize(static_cast<std::size_t>(size) / sizeof(float));
            std::memcpy(audio.samples.data(), in.constData() + body,
                        audio.samples.size() * sizeof(float));
            audio.samples.resize(audio.frames() * audio.channels);
            return audio;
        }
        // Chunks start at even offsets, so an odd size is followed by one pad byte: body 20 and
        // size 5 lead to 26.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace zavlo::test
