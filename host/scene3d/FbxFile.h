#pragma once

#include <QByteArray>
#include <QHash>
#include <QMatrix4x4>
#include <QString>
#include <QVariant>
#include <QVector3D>
#include <QVector>

// Reads what assimp 5.2 doesn't keep, or gets wrong, of an FBX file: how a
// camera's field of view is defined (its aperture mode, focal length and
// film) and whether it is orthographic; what each model's transform is made
// of, the models' tree and their look-at targets; the file's axes and unit.
// Binary and ASCII FBX 7.x (of older files only the version).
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
        qreal roll = 0;   // degrees about the direction it looks
    };

    // A model (node) of the file and the parts of its transform.
    struct Model
    {
        qint64 id = 0;
        QString name;
        QByteArray kind; // "Mesh", "Camera", "Light", "Null", ...
        QVector3D translation, rotation, scaling{1, 1, 1};
        QVector3D preRotation, postRotation;
        QVector3D rotationOffset, rotationPivot, scalingOffset, scalingPivot;
        QVector3D geometricTranslation, geometricRotation, geometricScaling{1, 1, 1};
        int rotationOrder = 0; // 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX
        // Without it, the pre- and post-rotation and the rotation order
        // are not used.
        bool rotationActive = false;
        QVector<int> children; // indices into models(), in file order
        int target = -1;       // the model it looks at (LookAtProperty)

        // The transform by the FBX rule, T Roff Rp Rpre R Rpost^-1 Rp^-1
        // Soff Sp S Sp^-1 (the file's right-handed space and units), without
        // the geometric part, which moves the model's own geometry only.
        QMatrix4x4 localMatrix() const;
        // The same with the translation, rotation and scaling given (a
        // track's values at one time; the rotation as a matrix, in place
        // of Lcl Rotation in the model's order).
        QMatrix4x4 localMatrix(const QVector3D &t, const QMatrix4x4 &r, const QVector3D &s) const;
        QMatrix4x4 geometricMatrix() const;
        // A rotation by Euler angles in degrees in one of the orders above.
        static QMatrix4x4 eulerMatrix(const QVector3D &degrees, int order);
    };

    // The file's axes (0 x, 1 y, 2 z, each with a sign) and unit (cm per
    // file unit).
    struct Axes
    {
        int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
        qreal unitScaleFactor = 1;
        // From the file's space to y up, z front, x across, in metres.
        QMatrix4x4 toYUpMetres() const;
    };

    explicit FbxFile(const QString &path);
    // The same from the file's bytes.
    static FbxFile fromData(const QByteArray &data);
    // The FBX version (7400, 6100) that the start of a file gives, 0 when
    // it gives none.
    static int fileVersion(const QByteArray &head);

    QString error() const { return m_error; }
    // The camera on the model of that name (the name assimp gives the
    // camera and its node), or null.
    const CameraInfo *camera(const QString &modelName) const;
    QStringList cameraNames() const { return m_cameras.keys(); }
    const QVector<Model> &models() const { return m_models; }
    // The models directly under the file's root, in file order.
    const QVector<int> &topLevelModels() const { return m_topLevel; }
    const Axes &axes() const { return m_axes; }
    // The FBXVersion of the file's header (7400 for FBX 7.4), 0 when unknown.
    int version() const { return m_version; }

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
    void readModels();
    void readAxes();

    QString m_error;
    Element m_root;
    QHash<QString, CameraInfo> m_cameras;
    QVector<Model> m_models;
    QVector<int> m_topLevel;
    Axes m_axes;
    int m_version = 0;
};
