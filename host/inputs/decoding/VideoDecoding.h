#ifndef KINOSET_VIDEODECODING_H
#define KINOSET_VIDEODECODING_H

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QUrl>

// The number of threads each video decoder of the process takes. The video
// inputs play through Qt Multimedia, whose GStreamer pipeline starts a
// software decoder with one thread per core unless told otherwise: more
// memory for every thread (each holds frames of its own) and threads that
// compete with the renderer. A hook into GStreamer sets the thread count of
// every decoder when it is made: the count registered for the file it
// decodes, else `defaultThreads`.
class VideoDecoding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int defaultThreads READ defaultThreads WRITE setDefaultThreads NOTIFY defaultThreadsChanged FINAL)

public:
    static VideoDecoding *instance();

    int defaultThreads() const;
    void setDefaultThreads(int threads);

    // Registers the thread count for the decoders of `source` (0: one per
    // core, as the decoder chooses) and returns `source`, so that a player's
    // source can be bound through it: the count is known before the player
    // opens the file. It holds for decoders made from then on.
    Q_INVOKABLE QUrl withThreads(const QUrl &source, int threads);
    // The thread count of the decoder made for `source` since its last
    // registration, read back from the decoder; -1 before one is made.
    Q_INVOKABLE int decoderThreads(const QUrl &source) const;

    // Called by the hook, on GStreamer's threads.
    int threadsFor(const QByteArray &uri) const;
    void decoderMade(const QByteArray &uri, int threads);

signals:
    void defaultThreadsChanged();

private:
    VideoDecoding();
    static QByteArray key(const QUrl &source);

    mutable QMutex m_mutex;
    int m_defaultThreads = 4;
    QHash<QByteArray, int> m_threads;
    QHash<QByteArray, int> m_made;
};

#endif // KINOSET_VIDEODECODING_H
