#pragma once

#include <QImage>
#include <QList>
#include <QString>

// One picture with a labelled thumbnail per state of a set, for set
// designers and for checking a set in CI.
namespace ContactSheet {

struct Thumbnail
{
    QImage picture;
    QString name;  // the state's name (its button label)
    QString id;    // the state's id
    QString group; // the group it belongs to
};

// Lays the thumbnails out in rows (at most four a row) under a title line,
// each with its state's name and id below it. The cell of thumbnail i
// starts at cellOrigin(i, ...) and has the picture's size.
QImage compose(const QList<Thumbnail> &thumbnails, const QString &title);

// Where the picture of thumbnail index lies in the sheet.
QRect pictureRect(int index, int count, const QSize &thumbnailSize);

// Writes a picture in the format its file name's extension names, whole or
// not at all; false with the reason in error.
bool writeImage(const QString &path, const QImage &image, QString *error);

} // namespace ContactSheet
