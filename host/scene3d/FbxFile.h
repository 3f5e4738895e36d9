#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

// Reads what assimp 5.2 doesn't keep of an FBX file's cameras: how the file
// defines the field of view (its aperture mode, focal length and film) and
// whether a camera is orthographic. Binary and ASCII FBX 7.x.
class FbxFile
{
public:
    struct CameraInfo
    {
        bool orthographic = false;
        // Vertical field of view in degrees as the file defines it; 0 when
        // the file gives nothing to work it out from.
        qreal verticalFov = 0;
        qreal aspect = 0; // picture width / height, 0 when unknown
    };

    explicit FbxFile(const QString &path);
    // The same from the file's bytes.
    static FbxFile fromData(const QByteArray &data);

    QString error() const { return m_error; }
    // The camera on the model of that name (the name assimp gives the
    // camera and its node), or null.
    const CameraInfo *camera(const QString &modelName) const;
    QStringList cameraNames() const { return m_cameras.keys(); }

    // One element of the file: its name, values and children. Array values
    // are not kept (the cameras need none).
    struct Element
    {
        QByteArray name;
        QVector<QVariant> values;
        QVector<Element> children;
        const Element *child(const char *name) const;
    };

private:
    FbxFile() = default;
    void parse(const QByteArray &data);
    bool parseBinary(const QByteArray &data);
    bool parseAscii(const QByteArray &data);
    void readCameras();

    QString m_error;
    Element m_root;
    QHash<QString, CameraInfo> m_cameras;
};
