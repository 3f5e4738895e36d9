/*
 * Converts between a FreeDReport and the 29 bytes of a D1 message. Decoding checks the whole
 * message before it touches the report; encoding limits the numeric fields to their width and
 * computes the checksum last, over the finished bytes. The unit helpers turn degrees, millimetres
 * and lens values into the integers a report holds, so they are called before encode(). No state
 * is kept between calls.
 */
#include "FreeDPacket.h"

#include <cmath>

namespace {

constexpr std::int32_t SignedMin = -(1 << 23);
constexpr std::int32_t SignedMax = (1 << 23) - 1;
constexpr std::uint32_t UnsignedMax = (1u << 24) - 1;

// The bytes FF FF FE give raw 16777214; bit 23 is set, so 16777216 is subtracted and the result is
// -2.
std::int32_t readSigned24(const std::uint8_t *p)
{
    const std::uint32_t raw = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    // Sign-extend bit 23 without relying on implementation-defined shifts.
    return (raw & 0x800000u) ? std::int32_t(raw) - (1 << 24) : std::int32_t(raw);
}

std::uint32_t readUnsigned24(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

void write24(std::uint8_t *p, std::uint32_t value)
{
    p[0] = std::uint8_t(value >> 16);
    p[1] = std::uint8_t(value >> 8);
    p[2] = std::uint8_t(value);
}

void writeSigned24(std::uint8_t *p, std::int32_t value)
{
    // Clamped before the mask: otherwise 8388608 would go out as 0x800000 and be read back as
    // -8388608. The mask then drops the top byte of a negative value, so -2 becomes 0xFFFFFE.
    if (value < SignedMin)
        value = SignedMin;
    else if (value > SignedMax)
        value = SignedMax;
    write24(p, std::uint32_t(value) & 0xFFFFFFu);
}

std::int32_t roundSigned(double value)
{
    if (std::isnan(value))
        return 0;
    // Compared while still a double, because converting an out-of-range double to an integer is
    // undefined; infinities end at the limits this way.
    const double r = std::round(value);
    if (r <= SignedMin)
        return SignedMin;
    if (r >= SignedMax)
        return SignedMax;
    return std::int32_t(r);
}

} // namespace

FreeDPacket::Result FreeDPacket::decode(const std::uint8_t *data, std::size_t size,
                                        FreeDReport *report)
{
    // The length has to be checked first, as the checksum test reads up to byte 28.
    if (!data || size != Size)
        return Result::WrongLength;
    if (data[0] != TypeD1)
        return Result::WrongType;
    if (data[28] != checksum(data))
        return Result::WrongChecksum;
    // A null report is allowed and turns the call into a plain validity check.
    if (report) {
        report->cameraId = data[1];
        report->pan = readSigned24(data + 2);
        report->tilt = readSigned24(data + 5);
        report->roll = readSigned24(data + 8);
        report->x = readSigned24(data + 11);
        report->y = readSigned24(data + 14);
        report->z = readSigned24(data + 17);
        report->zoom = readUnsigned24(data + 20);
        report->focus = readUnsigned24(data + 23);
        report->spare = std::uint16_t((data[26] << 8) | data[27]);
    }
    return Result::Ok;
}

std::array<std::uint8_t, FreeDPacket::Size> FreeDPacket::encode(const FreeDReport &report)
{
    std::array<std::uint8_t, Size> out{};
    out[0] = TypeD1;
    out[1] = std::uint8_t(report.cameraId < 0 ? 0 : report.cameraId > 255 ? 255 : report.cameraId);
    writeSigned24(&out[2], report.pan);
    writeSigned24(&out[5], report.tilt);
    writeSigned24(&out[8], report.roll);
    writeSigned24(&out[11], report.x);
    writeSigned24(&out[14], report.y);
    writeSigned24(&out[17], report.z);
    write24(&out[20], report.zoom > UnsignedMax ? UnsignedMax : report.zoom);
    write24(&out[23], report.focus > UnsignedMax ? UnsignedMax : report.focus);
    out[26] = std::uint8_t(report.spare >> 8);
    out[27] = std::uint8_t(report.spare);
    // Has to follow the other fields, since it sums bytes 0 to 27.
    out[28] = checksum(out.data());
    return out;
}

std::uint8_t FreeDPacket::checksum(const std::uint8_t *data)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < Size - 1; ++i)
        sum += data[i];
    // Unsigned arithmetic wraps, so a large sum is no problem: for type 0xD1, id 1 and zeros the
    // sum is 0xD2, and 0x40 - 0xD2 leaves 0x6E.
    return std::uint8_t((0x40u - sum) & 0xFFu);
}

std::int32_t FreeDPacket::angleUnits(double degrees)
{
    // 90 degrees become 2949120; the field reaches from -256 to just under 256 degrees.
    return roundSigned(degrees * 32768.0);
}

std::int32_t FreeDPacket::positionUnits(double millimetres)
{
    // 10.5 mm become 672; the field ends at about 131 metres either way.
    return roundSigned(millimetres * 64.0);
}

std::uint32_t FreeDPacket::lensUnits(double value)
{
    // Written as a negated comparison so that not-a-number ends up here along with zero and
    // negative values.
    if (!(value > 0))
        return 0;
    const double r = std::round(value);
    return r >= UnsignedMax ? UnsignedMax : std::uint32_t(r);
}

const char *FreeDPacket::resultText(Result result)
{
    switch (result) {
    case Result::Ok: return "ok";
    case Result::WrongLength: return "wrong length";
    case Result::WrongType: return "wrong message type";
    case Result::WrongChecksum: return "wrong checksum";
    }
    return "unknown";
}
