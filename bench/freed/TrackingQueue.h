#ifndef KINOSET_TRACKINGQUEUE_H
#define KINOSET_TRACKINGQUEUE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// A C++ model of the media node's tracking queue, written rule for rule from
// its definition so that the benchmark can run it over long simulated times:
//
// push (on every report):
//   cntPush += 1; the record {pose, t = cntPush, dt} is appended;
//   while the queue holds more than 100 + count records the oldest is applied.
//   The queue length goes to a 50-entry mean window.
// pull (on every video frame):
//   cntPull += 1; lag = cntPush - cntPull; M = the largest of the last 50 lags
//   (the window starts with 50 zeros); R = cntPull + M - count;
//   every record whose t is at most R is applied, oldest first.
//
// count is the number of reports held back: the delay in milliseconds over
// the report period, truncated; a period of 0 or less counts as 20 ms.
class TrackingQueue
{
public:
    struct Record
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        std::int64_t t = 0;
        double dt = 0.0;
        double arrival = 0.0;        // model time of the push, in ms
        std::int64_t pullsBefore = 0; // cntPull at the push
    };
    // Called for every applied record; overflow is true when the bound, not a
    // pull, released it.
    using Apply = std::function<void(const Record &record, bool overflow)>;

    static int countFor(int delayMs, int periodMs)
    {
        const int period = periodMs > 0 ? periodMs : 20;
        return delayMs / period;
    }

    TrackingQueue(int count, Apply apply)
        : m_count(count)
        , m_apply(std::move(apply))
        , m_lags(50, 0)
        , m_lengths(50, 0.0)
    {
    }

    void push(double x, double y, double z, double nowMs)
    {
        ++m_cntPush;
        Record record;
        record.x = x;
        record.y = y;
        record.z = z;
        record.t = m_cntPush;
        record.dt = m_pushTime == 0.0 ? 0.0 : nowMs - m_pushTime;
        record.arrival = nowMs;
        record.pullsBefore = m_cntPull;
        m_pushTime = nowMs;
        m_fifo.push_back(record);
        while (m_fifo.size() > std::size_t(100 + m_count)) {
            const Record oldest = m_fifo.front();
            m_fifo.pop_front();
            m_apply(oldest, true);
        }
        addLength(double(m_fifo.size()));
        if (m_fifo.size() > m_longest)
            m_longest = m_fifo.size();
    }

    void pull()
    {
        ++m_cntPull;
        const std::int64_t lag = m_cntPush - m_cntPull;
        const std::int64_t m = maxLag(lag);
        const std::int64_t release = m_cntPull + m - m_count;
        while (!m_fifo.empty() && m_fifo.front().t <= release) {
            const Record oldest = m_fifo.front();
            m_fifo.pop_front();
            m_apply(oldest, false);
        }
    }

    std::int64_t cntPush() const { return m_cntPush; }
    std::int64_t cntPull() const { return m_cntPull; }
    std::size_t size() const { return m_fifo.size(); }
    std::size_t longest() const { return m_longest; }
    double meanLength() const { return m_meanLength; }
    int count() const { return m_count; }

private:
    // The window's max(v): move on, store, return the largest entry.
    std::int64_t maxLag(std::int64_t lag)
    {
        m_lagPos = (m_lagPos + 1) % m_lags.size();
        m_lags[m_lagPos] = lag;
        std::int64_t largest = m_lags[0];
        for (const std::int64_t v : m_lags)
            largest = v > largest ? v : largest;
        return largest;
    }

    // The window's add(v): move on, update the mean, store.
    void addLength(double v)
    {
        m_lenPos = (m_lenPos + 1) % m_lengths.size();
        m_meanLength += (v - m_lengths[m_lenPos]) / double(m_lengths.size());
        m_lengths[m_lenPos] = v;
    }

    int m_count;
    Apply m_apply;
    std::deque<Record> m_fifo;
    std::int64_t m_cntPush = 0;
    std::int64_t m_cntPull = 0;
    double m_pushTime = 0.0;
    std::vector<std::int64_t> m_lags;
    std::size_t m_lagPos = 0;
    std::vector<double> m_lengths;
    std::size_t m_lenPos = 0;
    double m_meanLength = 0.0;
    std::size_t m_longest = 0;
};

#endif // KINOSET_TRACKINGQUEUE_H
