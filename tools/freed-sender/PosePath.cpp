/*
 * Gives the pose a sender should report at a running index: a fixed one, a smooth sweep between
 * ranges, or the rows of a CSV file. The factory functions set the kind and the data for it, and
 * at() then picks by kind. It changes nothing, so the same index and rate give the same pose.
 */
#include "PosePath.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

PosePath PosePath::constant(const Pose &pose)
{
    PosePath path;
    path.m_kind = Constant;
    path.m_pose = pose;
    return path;
}

PosePath PosePath::sweep(const Range &pan, const Range &tilt, const Range &zoom, double periodSeconds)
{
    PosePath path;
    path.m_kind = Sweep;
    path.m_pan = pan;
    path.m_tilt = tilt;
    path.m_zoom = zoom;
    // Zero, negative and NaN periods all become 10 seconds, so at() never divides by zero.
    path.m_period = periodSeconds > 0 ? periodSeconds : 10.0;
    return path;
}

// Writes *path only on success and *error only on failure.
bool PosePath::fromCsv(const QString &fileName, PosePath *path, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    PosePath result;
    result.m_kind = Rows;
    QTextStream in(&file);
    const QRegularExpression separator(QStringLiteral("[,;]"));
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(separator);
        QVector<double> values;
        bool numbers = true;
        for (const QString &field : fields) {
            bool ok = false;
            const double value = field.trimmed().toDouble(&ok);
            numbers = numbers && ok && std::isfinite(value);
            values.append(value);
        }
        // A header is accepted on the very first line only, not after a comment.
        if (!numbers && result.m_rows.isEmpty() && lineNumber == 1)
            continue; // a header
        if (!numbers || values.size() < 3 || values.size() > 8) {
            *error = QStringLiteral("%1:%2: expected 3 to 8 numbers (pan,tilt,zoom[,focus[,roll,x,y,z]]), got '%3'")
                         .arg(fileName)
                         .arg(lineNumber)
                         .arg(line);
            return false;
        }
        Pose pose;
        double *const targets[] = { &pose.pan, &pose.tilt, &pose.zoom, &pose.focus,
                                    &pose.roll, &pose.x, &pose.y, &pose.z };
        // Columns left out keep the defaults of Pose.
        for (int i = 0; i < values.size(); ++i)
            *targets[i] = values.at(i);
        result.m_rows.append(pose);
    }
    if (result.m_rows.isEmpty()) {
        *error = QStringLiteral("%1: no poses in the file").arg(fileName);
        return false;
    }
    *path = result;
    return true;
}

Pose PosePath::at(qint64 index, double rate) const
{
    switch (m_kind) {
    case Constant:
        return m_pose;
    case Rows:
        // The file repeats from its first row; rate plays no part.
        return m_rows.at(int(index % m_rows.size()));
    case Sweep:
        break;
    }
    // With a period of 10 s and rate 50, index 125 is t = 2.5 and s = 0.5; index 250 reaches the
    // far end.
    const double t = rate > 0 ? index / rate : 0.0;
    // 0 at the start of a period, 1 half-way, eased by a cosine.
    const double s = (1.0 - std::cos(2.0 * M_PI * t / m_period)) / 2.0;
    auto along = [s](const Range &r) { return r.from + (r.to - r.from) * s; };
    Pose pose;
    pose.pan = along(m_pan);
    pose.tilt = along(m_tilt);
    pose.zoom = along(m_zoom);
    return pose;
}
