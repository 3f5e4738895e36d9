/*
 * Composes the states' pictures and captions into one sheet and saves it to disk. compose() and
 * pictureRect() take their grid from the same columnsFor() and pixel constants, so the sheet's
 * size and the place of each picture agree; change the layout in both. writeImage() knows nothing
 * of the layout and stores a given image through a ReplacingFile.
 */
#include "ContactSheet.h"

#include "ReplacingFile.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const int Margin = 12;
const int TitleHeight = 28;
const int LabelHeight = 38;
const int MaxColumns = 4;

int columnsFor(int count)
{
    // Close to a square grid: 5 pictures give ceil(2.24) = 3 columns, 17 would give 5 and are held
    // to 4, and 0 still gives 1, so pictureRect() never divides by zero.
    return std::max(1, std::min(MaxColumns, static_cast<int>(std::ceil(std::sqrt(double(count))))));
}

} // namespace

namespace ContactSheet {

QRect pictureRect(int index, int count, const QSize &size)
{
    const int columns = columnsFor(count);
    const int column = index % columns;
    const int row = index / columns;
    return QRect(Margin + column * (size.width() + Margin),
                 TitleHeight + Margin + row * (size.height() + LabelHeight + Margin), size.width(), size.height());
}

QImage compose(const QList<Thumbnail> &thumbnails, const QString &title)
{
    // The first picture sets the cell size for all, and pictures are drawn unscaled, so they
    // should share one size.
    const QSize size = thumbnails.isEmpty() ? QSize(320, 180) : thumbnails.first().picture.size();
    const int count = thumbnails.size();
    const int columns = columnsFor(count);
    // Rounds up: 5 pictures in 3 columns need (5 + 2) / 3 = 2 rows.
    const int rows = std::max(1, (count + columns - 1) / columns);
    QImage sheet(Margin + columns * (size.width() + Margin),
                 TitleHeight + Margin + rows * (size.height() + LabelHeight + Margin), QImage::Format_RGB32);
    sheet.fill(QColor(0x20, 0x22, 0x26));

    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xf0, 0xf0, 0xf0));
    painter.drawText(QRect(Margin, 0, sheet.width() - 2 * Margin, TitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     title);

    QFont nameFont = font;
    nameFont.setPixelSize(13);
    QFont idFont = font;
    idFont.setBold(false);
    idFont.setPixelSize(11);
    for (int i = 0; i < count; ++i) {
        const Thumbnail &thumbnail = thumbnails.at(i);
        const QRect rect = pictureRect(i, count, size);
        painter.drawImage(rect.topLeft(), thumbnail.picture);
        // The name and id lines with their gaps take 35 of LabelHeight's 38 pixels; larger fonts
        // or boxes need a larger LabelHeight.
        const QRect nameRect(rect.left(), rect.bottom() + 3, rect.width(), 18);
        painter.setFont(nameFont);
        painter.setPen(QColor(0xf0, 0xf0, 0xf0));
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(nameFont).elidedText(thumbnail.name, Qt::ElideRight, rect.width()));
        painter.setFont(idFont);
        painter.setPen(QColor(0xa8, 0xb0, 0xbc));
        const QString line = QStringLiteral("id %1 \u00b7 group %2")
                                 .arg(thumbnail.id, thumbnail.group.isEmpty() ? QStringLiteral("(studio)") : thumbnail.group);
        painter.drawText(QRect(rect.left(), nameRect.bottom() + 1, rect.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(idFont).elidedText(line, Qt::ElideRight, rect.width()));
    }
    return sheet;
}

bool writeImage(const QString &path, const QImage &image, QString *error)
{
    // An older sheet is replaced whole or not at all.
    ReplacingFile file(path, ReplacingFile::FollowLinks);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    // The writer gets a device, not a file name, so it must be told the format.
    QImageWriter writer(&file.device(), QFileInfo(path).suffix().toLower().toLatin1());
    if (!writer.write(image)) {
        *error = !file.deviceErrorString().isEmpty() ? file.deviceErrorString() : writer.errorString();
        // Cancelled so that a half-written picture is not committed.
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace ContactSheet
