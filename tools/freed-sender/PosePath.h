#ifndef KINOSET_POSEPATH_H
#define KINOSET_POSEPATH_H

#include <QString>
#include <QVector>

// One pose of a camera head, in degrees, millimetres and lens units.
struct Pose
{
    double pan = 0.0;
    double tilt = 0.0;
    double zoom = 0.0;
    double focus = 0.0;
    double roll = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The pose a scripted head takes for each report: a constant pose, a sweep
// between two poses, or the rows of a recorded CSV file.
class PosePath
{
public:
    struct Range
    {
        double from = 0.0;
        double to = 0.0;
    };

    static PosePath constant(const Pose &pose);
    // Pan, tilt and zoom each swing from the start of their range to its end
    // and back once per period, easing in and out like a real head.
    static PosePath sweep(const Range &pan, const Range &tilt, const Range &zoom, double periodSeconds);
    // Reads rows "pan,tilt,zoom[,focus[,roll,x,y,z]]" (commas or semicolons);
    // blank lines, lines starting with '#' and a header line are skipped.
    // On failure returns false and sets error to "file:line: what".
    static bool fromCsv(const QString &fileName, PosePath *path, QString *error);

    // The pose of report number index (from 0) sent at the given rate.
    Pose at(qint64 index, double rate) const;
    // Rows of a CSV path; 0 for the others, which never end.
    int rowCount() const { return m_rows.size(); }

private:
    enum Kind { Constant, Sweep, Rows };
    Kind m_kind = Constant;
    Pose m_pose;
    Range m_pan, m_tilt, m_zoom;
    double m_period = 10.0;
    QVector<Pose> m_rows;
};

#endif // KINOSET_POSEPATH_H
