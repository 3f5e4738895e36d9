/*
 * Holds the state that documents reach through `mixer`, the output size and the open project's
 * url, and signals a change only when a value really differs, so that bindings writing back the
 * same value do not loop.
 */
#include "Mixer.h"

#include <QSizeF>

SaveOpenManager::SaveOpenManager(QObject *parent)
    : QObject(parent)
{
}

QString SaveOpenManager::projectUrl() const
{
    return m_projectUrl;
}

void SaveOpenManager::setProjectUrl(const QString &url)
{
    if (m_projectUrl == url)
        return;
    m_projectUrl = url;
    emit projectUrlChanged();
}

QString SaveOpenManager::getFileDir(const QString &url) const
{
    QString path = url;
    const int query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

Mixer::Mixer(QObject *parent)
    : QObject(parent)
    , m_outputSize(QSizeF(1920, 1080))
    , m_saveOpenManager(new SaveOpenManager(this))
{
}

QVariant Mixer::outputSize() const
{
    return m_outputSize;
}

void Mixer::setOutputSize(const QVariant &size)
{
    if (m_outputSize == size)
        return;
    m_outputSize = size;
    emit outputSizeChanged();
}

SaveOpenManager *Mixer::saveOpenManager() const
{
    return m_saveOpenManager;
}
