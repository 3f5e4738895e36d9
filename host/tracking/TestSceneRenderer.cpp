#include "TestSceneRenderer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

const double Pi = 3.14159265358979323846;
const int TileSize = 512;

// The part of x / period that is whole, removed: x wrapped into [0, size).
cv::Mat wrapped(const cv::Mat &x, double scale, int size)
{
    cv::Mat u = x * scale;
    cv::Mat whole;
    cv::Mat shifted = u * (1.0 / size) - 0.5;
    shifted.convertTo(whole, CV_32S); // rounds to nearest: floor of u / size
    cv::Mat wholeF;
    whole.convertTo(wholeF, CV_32F, size);
    return u - wholeF;
}

} // namespace

TestSceneRenderer::TestSceneRenderer(unsigned seed)
{
    cv::RNG rng(seed);
    // Periods from about a third of a degree to the whole circle, four times
    // longer from scale to scale. Each scale has two layers whose periods
    // differ by a few per cent: either alone repeats across the picture,
    // their sum does not (its beat is dozens of periods long).
    for (int count : { 1009, 1031, 251, 263, 61, 67, 17, 19, 5, 6, 1, 2 }) {
        Layer layer;
        layer.period = 360.0 / count;
        cv::Mat noise(TileSize, TileSize, CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
        // Blurred with wrapped borders, so the tile stays periodic.
        const int border = 8;
        cv::Mat padded, blurred;
        cv::copyMakeBorder(noise, padded, border, border, border, border, cv::BORDER_WRAP);
        cv::GaussianBlur(padded, blurred, cv::Size(0, 0), 1.5, 1.5);
        cv::Mat smooth = blurred(cv::Rect(border, border, TileSize, TileSize)).clone();
        cv::Scalar mean, deviation;
        cv::meanStdDev(smooth, mean, deviation);
        smooth = (smooth - mean[0]) / deviation[0];
        layer.levels.push_back(smooth);
        while (layer.levels.back().cols > 8) {
            cv::Mat half;
            cv::resize(layer.levels.back(), half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            layer.levels.push_back(half);
        }
        m_layers.push_back(std::move(layer));
    }
}

QImage TestSceneRenderer::render(QSize size, double pan, double tilt, double verticalFov, double k1,
                                 double k2) const
{
    const int width = size.width(), height = size.height();
    if (width <= 0 || height <= 0 || !(verticalFov > 0.0 && verticalFov < 179.0))
        return QImage();
    const double focal = 0.5 * height / std::tan(verticalFov * Pi / 360.0);

    // The ray of every pixel in the camera's frame (x right, y up, z ahead).
    cv::Mat x(height, width, CV_32F), y(height, width, CV_32F);
    for (int column = 0; column < width; ++column)
        x.at<float>(0, column) = float((column - 0.5 * (width - 1)) / focal);
    for (int row = 1; row < height; ++row)
        x.row(0).copyTo(x.row(row));
    for (int row = 0; row < height; ++row)
        y.row(row).setTo(float(-(row - 0.5 * (height - 1)) / focal));

    // A distorted lens draws the ray of (x, y) where the undistorted one
    // would draw it r (1 + k1 r^2 + k2 r^4) from the centre: each pixel's
    // own ray is found by undoing that, a step at a time.
    if (k1 != 0.0 || k2 != 0.0) {
        const cv::Mat xd = x.clone(), yd = y.clone();
        cv::Mat r2, factor;
        for (int i = 0; i < 20; ++i) {
            r2 = x.mul(x) + y.mul(y);
            factor = 1.0 + k1 * r2 + k2 * r2.mul(r2);
            cv::divide(xd, factor, x);
            cv::divide(yd, factor, y);
        }
    }

    // Tilt about x, then pan about y.
    const double t = tilt * Pi / 180.0, p = pan * Pi / 180.0;
    const cv::Mat y1 = y * std::cos(t) + std::sin(t);
    const cv::Mat z1 = y * -std::sin(t) + std::cos(t);
    const cv::Mat x2 = x * std::cos(p) + z1 * std::sin(p);
    const cv::Mat z2 = x * -std::sin(p) + z1 * std::cos(p);

    // Longitude and latitude in degrees; the longitude's seam lies behind.
    cv::Mat longitude, horizontal, latitude;
    cv::phase(-z2, -x2, longitude, true);
    longitude -= 180.0;
    cv::magnitude(x2, z2, horizontal);
    cv::phase(horizontal, y1, latitude, true);
    cv::Mat above = latitude > 180.0;
    cv::subtract(latitude, 360.0, latitude, above);

    const double pixelDegrees = verticalFov / height;
    cv::Mat sum(height, width, CV_32F, cv::Scalar(0));
    cv::Mat sample;
    for (const Layer &layer : m_layers) {
        const double texelDegrees = layer.period / TileSize;
        int level = 0;
        while (level + 1 < int(layer.levels.size()) && texelDegrees * (1 << level) < pixelDegrees)
            ++level;
        const cv::Mat &tile = layer.levels[level];
        if (tile.cols < 16 && texelDegrees * (1 << level) < pixelDegrees)
            continue; // finer than a pixel: only its mean, which is 0
        const double scale = tile.cols / layer.period;
        const cv::Mat mapX = wrapped(longitude, scale, tile.cols);
        const cv::Mat mapY = wrapped(latitude, scale, tile.rows);
        cv::remap(tile, sample, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
        sum += sample;
    }
    cv::Mat grey;
    sum.convertTo(grey, CV_8U, 20.0, 128.0);

    QImage image(width, height, QImage::Format_Grayscale8);
    for (int row = 0; row < height; ++row)
        memcpy(image.scanLine(row), grey.ptr(row), size_t(width));
    return image;
}
