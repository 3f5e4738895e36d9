// Fuzz entry for the FreeD message reader: any datagram is either dropped
// for exactly one stated reason or decoded into a report that writes back
// to the same 29 bytes.
#include "FreeDPacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FreeDReport report;
    report.pan = 12345; // must survive every drop untouched
    const FreeDPacket::Result result = FreeDPacket::decode(data, size, &report);

    const bool rightLength = size == FreeDPacket::Size;
    const bool rightType = rightLength && data[0] == FreeDPacket::TypeD1;
    const bool rightSum = rightType && data[28] == FreeDPacket::checksum(data);
    if (!rightLength)
        check(result == FreeDPacket::Result::WrongLength);
    else if (!rightType)
        check(result == FreeDPacket::Result::WrongType);
    else if (!rightSum)
        check(result == FreeDPacket::Result::WrongChecksum);
    else
        check(result == FreeDPacket::Result::Ok);

    if (result != FreeDPacket::Result::Ok) {
        check(report.pan == 12345);
        return 0;
    }
    check(report.panDegrees() >= -256.0 && report.panDegrees() < 256.0);
    check(report.tiltDegrees() >= -256.0 && report.tiltDegrees() < 256.0);
    check(report.rollDegrees() >= -256.0 && report.rollDegrees() < 256.0);
    check(report.xMillimetres() >= -131072.0 && report.xMillimetres() < 131072.0);
    check(report.zoom < (1u << 24) && report.focus < (1u << 24));
    check(report.cameraId >= 0 && report.cameraId <= 255);
    const auto again = FreeDPacket::encode(report);
    check(std::memcmp(again.data(), data, FreeDPacket::Size) == 0);
    return 0;
}
