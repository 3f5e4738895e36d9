#pragma once

// The messages between the scene loader and its importer process
// (kinoset-scene-import), over one local stream socket. Each message is a
// 64-bit length and that many bytes; inside, numbers are little-endian
// 32- or 64-bit, texts and byte blocks a 64-bit length and their bytes.
//
// Request:  magic, file path, shared folders (count, then each), file
//           bytes (empty: read the file from the disk), last so that they
//           are sent from where they lie.
// Response: magic, status (Imported or Failed), the time assimp's import
//           took (nanoseconds, 64 bits), error text, notes (count,
//           then each: side files refused) and, when Imported, the scene
//           (SceneHandOver.h).
//
// Only the scene loader talks to the importer: it starts the process
// itself, so what comes back is trusted as its own output.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ImportProtocol {

const uint32_t requestMagic = 0x4b534932;  // "KSI2"
const uint32_t responseMagic = 0x4b534f33; // "KSO3"
enum Status : uint32_t { Imported = 0, Failed = 1 };
// Exit status of an importer whose allocation failed.
const int outOfMemoryExit = 3;

class Writer
{
public:
    void u32(uint32_t v) { put(&v, sizeof v); }
    void u64(uint64_t v) { put(&v, sizeof v); }
    void bytes(const void *data, uint64_t size)
    {
        u64(size);
        put(data, size_t(size));
    }
    void text(const std::string &s) { bytes(s.data(), s.size()); }
    void texts(const std::vector<std::string> &list)
    {
        u32(uint32_t(list.size()));
        for (const std::string &s : list)
            text(s);
    }
    // A value as it lies in memory (both ends are the same build).
    template <typename T>
    void value(const T &v) { put(&v, sizeof v); }
    // Bytes without their length.
    void raw(const void *data, size_t size) { put(data, size); }
    void reserve(size_t size) { m_data.reserve(size); }
    const std::vector<char> &data() const { return m_data; }
    // The message, leaving the writer empty.
    std::vector<char> take() { return std::move(m_data); }

private:
    void put(const void *data, size_t size)
    {
        const char *p = static_cast<const char *>(data);
        m_data.insert(m_data.end(), p, p + size);
    }
    std::vector<char> m_data;
};

// Reads a message's fields; every read past its end fails and sets ok false.
class Reader
{
public:
    Reader(const char *data, size_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    // Bytes not read yet: no count read can stand for more things than that.
    size_t left() const { return m_size - m_pos; }
    void fail() { m_ok = false; }
    uint32_t u32() { uint32_t v = 0; get(&v, sizeof v); return v; }
    uint64_t u64() { uint64_t v = 0; get(&v, sizeof v); return v; }
    template <typename T>
    void value(T *v) { get(v, sizeof *v); }
    // A block inside the message, without copying it.
    bool block(const char **data, uint64_t *size)
    {
        *size = u64();
        if (!m_ok || *size > m_size - m_pos)
            return m_ok = false;
        *data = m_data + m_pos;
        m_pos += size_t(*size);
        return true;
    }
    std::string text()
    {
        const char *data = nullptr;
        uint64_t size = 0;
        return block(&data, &size) ? std::string(data, size_t(size)) : std::string();
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> list;
        const uint32_t count = u32();
        for (uint32_t i = 0; m_ok && i < count; ++i)
            list.push_back(text());
        return list;
    }

private:
    void get(void *v, size_t size)
    {
        if (!m_ok || size > m_size - m_pos) {
            m_ok = false;
            return;
        }
        std::memcpy(v, m_data + m_pos, size);
        m_pos += size;
    }
    const char *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Sends all of data; false when the other end has gone. No SIGPIPE.
inline bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

inline bool sendMessage(int fd, const std::vector<char> &message)
{
    const uint64_t size = message.size();
    return sendAll(fd, reinterpret_cast<const char *>(&size), sizeof size)
        && sendAll(fd, message.data(), message.size());
}

// A message of head and then tail bytes, without joining them first.
inline bool sendMessage(int fd, const std::vector<char> &head, const char *tail, size_t tailSize)
{
    const uint64_t size = head.size() + tailSize;
    return sendAll(fd, reinterpret_cast<const char *>(&size), sizeof size)
        && sendAll(fd, head.data(), head.size()) && sendAll(fd, tail, tailSize);
}

// Reads exactly size bytes; false at the end of the stream or on an error.
inline bool receiveAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace ImportProtocol
