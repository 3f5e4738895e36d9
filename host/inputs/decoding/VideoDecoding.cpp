#include "VideoDecoding.h"

#include <QMutexLocker>

#include <gst/gst.h>
#include <gst/gsttracer.h>

// A tracer of our own: GStreamer calls its hooks for every element of the
// process, which is how the decoders inside Qt Multimedia's pipelines are
// reached.
typedef struct {
    GstTracer parent;
} KinosetDecoderTracer;

typedef struct {
    GstTracerClass parent;
} KinosetDecoderTracerClass;

G_DEFINE_TYPE(KinosetDecoderTracer, kinoset_decoder_tracer, GST_TYPE_TRACER)

// The name of the decoder's thread-count property, or null for an element
// that is no decoder with one.
static const char *threadProperty(GstElement *element)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !strstr(klass, "Decoder"))
        return nullptr;
    GObjectClass *objectClass = G_OBJECT_GET_CLASS(element);
    for (const char *name : { "max-threads", "n-threads", "threads" }) {
        GParamSpec *spec = g_object_class_find_property(objectClass, name);
        if (spec && spec->value_type == G_TYPE_INT && (spec->flags & G_PARAM_WRITABLE))
            return name;
    }
    return nullptr;
}

// The URI that the bins around the element decode (a uridecodebin's or a
// playbin's), empty when none says.
static QByteArray pipelineUri(GstElement *element)
{
    for (GstObject *object = GST_OBJECT_PARENT(element); object; object = GST_OBJECT_PARENT(object)) {
        GObjectClass *objectClass = G_OBJECT_GET_CLASS(object);
        for (const char *name : { "current-uri", "uri" }) {
            GParamSpec *spec = g_object_class_find_property(objectClass, name);
            if (!spec || spec->value_type != G_TYPE_STRING || !(spec->flags & G_PARAM_READABLE))
                continue;
            gchar *uri = nullptr;
            g_object_get(object, name, &uri, nullptr);
            const QByteArray result(uri ? uri : "");
            g_free(uri);
            if (!result.isEmpty())
                return result;
        }
    }
    return QByteArray();
}

static void setThreads(GstElement *element, const char *property, int threads)
{
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    const GParamSpecInt *range = G_PARAM_SPEC_INT(spec);
    g_object_set(element, property, qBound(range->minimum, threads, range->maximum), nullptr);
}

// A decoder gets the default count as soon as it exists ...
static void elementNew(GObject *, GstClockTime, GstElement *element)
{
    if (const char *property = threadProperty(element))
        setThreads(element, property, VideoDecoding::instance()->threadsFor(QByteArray()));
}

// ... and the count of its file once it is in the pipeline, before it opens
// the stream (which happens when the data's format reaches it).
static void binAddPost(GObject *, GstClockTime, GstBin *, GstElement *element, gboolean added)
{
    const char *property = added ? threadProperty(element) : nullptr;
    if (!property)
        return;
    const QByteArray uri = pipelineUri(element);
    setThreads(element, property, VideoDecoding::instance()->threadsFor(uri));
    int threads = 0;
    g_object_get(element, property, &threads, nullptr);
    VideoDecoding::instance()->decoderMade(uri, threads);
}

static void kinoset_decoder_tracer_init(KinosetDecoderTracer *self)
{
    gst_tracing_register_hook(GST_TRACER(self), "element-new", G_CALLBACK(elementNew));
    gst_tracing_register_hook(GST_TRACER(self), "bin-add-post", G_CALLBACK(binAddPost));
}

static void kinoset_decoder_tracer_class_init(KinosetDecoderTracerClass *)
{
}

VideoDecoding::VideoDecoding()
{
    // Qt Multimedia initialises GStreamer too; either may come first.
    gst_init(nullptr, nullptr);
    // Lives as long as the process, as GStreamer's own tracers do.
    g_object_new(kinoset_decoder_tracer_get_type(), nullptr);
}

VideoDecoding *VideoDecoding::instance()
{
    static VideoDecoding *decoding = new VideoDecoding;
    return decoding;
}

int VideoDecoding::defaultThreads() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultThreads;
}

void VideoDecoding::setDefaultThreads(int threads)
{
    threads = qMax(0, threads);
    {
        QMutexLocker lock(&m_mutex);
        if (m_defaultThreads == threads)
            return;
        m_defaultThreads = threads;
    }
    emit defaultThreadsChanged();
}

QByteArray VideoDecoding::key(const QUrl &source)
{
    return source.toEncoded();
}

QUrl VideoDecoding::withThreads(const QUrl &source, int threads)
{
    if (!source.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        m_threads.insert(key(source), qMax(0, threads));
        // What is read back from now on is the next decoder's.
        m_made.remove(key(source));
    }
    return source;
}

int VideoDecoding::decoderThreads(const QUrl &source) const
{
    QMutexLocker lock(&m_mutex);
    return m_made.value(key(source), -1);
}

int VideoDecoding::threadsFor(const QByteArray &uri) const
{
    QMutexLocker lock(&m_mutex);
    return m_threads.value(uri, m_defaultThreads);
}

void VideoDecoding::decoderMade(const QByteArray &uri, int threads)
{
    QMutexLocker lock(&m_mutex);
    m_made.insert(uri, threads);
}
