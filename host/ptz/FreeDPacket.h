#ifndef KINOSET_FREEDPACKET_H
#define KINOSET_FREEDPACKET_H

#include <array>
#include <cstddef>
#include <cstdint>

// One FreeD "D1" camera report in the protocol's own units, as it travels.
struct FreeDReport
{
    int cameraId = 0;
    // Angles in 1/32768 degree, 24-bit two's complement on the wire.
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    std::int32_t roll = 0;
    // Positions in 1/64 millimetre, 24-bit two's complement on the wire.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    // Lens values, 24-bit unsigned, in the camera's own units.
    std::uint32_t zoom = 0;
    std::uint32_t focus = 0;
    // The two bytes the protocol leaves to the camera maker.
    std::uint16_t spare = 0;

    double panDegrees() const { return pan / 32768.0; }
    double tiltDegrees() const { return tilt / 32768.0; }
    double rollDegrees() const { return roll / 32768.0; }
    double xMillimetres() const { return x / 64.0; }
    double yMillimetres() const { return y / 64.0; }
    double zMillimetres() const { return z / 64.0; }
};

// Reads and writes the 29-byte FreeD D1 message:
//   0      message type 0xD1
//   1      camera id
//   2-4    pan, 5-7 tilt, 8-10 roll        (big-endian, signed, 1/32768 degree)
//   11-13  x, 14-16 y, 17-19 z              (big-endian, signed, 1/64 mm)
//   20-22  zoom, 23-25 focus                (big-endian, unsigned)
//   26-27  spare
//   28     checksum: (0x40 - sum of bytes 0 to 27) mod 256
// Plain C++ without Qt, so that the fuzzer and the benchmarks take it alone.
class FreeDPacket
{
public:
    static constexpr std::size_t Size = 29;
    static constexpr std::uint8_t TypeD1 = 0xD1;

    enum class Result { Ok, WrongLength, WrongType, WrongChecksum };

    // Decodes one datagram. The report is written only when the result is Ok.
    // Checks run in this order: length, type, checksum.
    static Result decode(const std::uint8_t *data, std::size_t size, FreeDReport *report);

    // Writes the message for a report. Values beyond their 24-bit field are
    // clamped to its range (a camera id to 0..255), never wrapped.
    static std::array<std::uint8_t, Size> encode(const FreeDReport &report);

    // The checksum of the first 28 bytes of a message.
    static std::uint8_t checksum(const std::uint8_t *data);

    // Conversions into wire units, rounded to the nearest unit and clamped to
    // the field's range; not-a-number gives 0.
    static std::int32_t angleUnits(double degrees);
    static std::int32_t positionUnits(double millimetres);
    static std::uint32_t lensUnits(double value);

    static const char *resultText(Result result);
};

#endif // KINOSET_FREEDPACKET_H
