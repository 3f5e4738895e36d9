#ifndef KINOSET_IMAGEANALYSIS_H
#define KINOSET_IMAGEANALYSIS_H

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <vector>

// The picture measurements of the field-of-view calibration. Every function
// is pure (no Qt object, no shared state), so the calibrator runs them on a
// worker thread; the image maths is OpenCV's.
namespace ImageAnalysis {

// A grey-level copy of an image (any QImage format, converted as Qt's qGray).
cv::Mat toGray(const QImage &image);

// How a picture moved between two frames taken before and after a pan of
// the head by panDegrees (tiltDegrees being the head's tilt at the time).
// Features of the first frame are tracked into the second (pyramidal
// Lucas-Kanade, checked forwards and backwards) and a homography is fitted
// to them with RANSAC, in coordinates centred on the picture. For a camera
// turning about its vertical axis the homography's horizontal translation
// term is f * tan(pan) (f the focal length in pixels), which gives f.
struct PanMeasurement
{
    bool ok = false;
    QString error;          // why not ok
    double focalPixels = 0; // in pixels of the full-size frame
    double shiftPixels = 0; // the picture's horizontal motion at its centre
    double signedFocal = 0; // shiftPixels / tan(pan): the focal length with the sign of the motion
    int features = 0;       // features tracked both ways
    int inliers = 0;        // features the homography explains
    // The features followed both ways, in pixels of the full-size frame
    // from its centre (y down), where they were and where they went; also
    // when the homography was refused.
    std::vector<cv::Point2f> from, to;
};
// A focal length known roughly (from a smaller pan), signed as
// shiftPixels / tan(pan) came out, lets the tracking start where the
// features are expected: a pan of a good share of the picture is then
// followed as surely as a small one. 0 when nothing is known.
PanMeasurement measurePan(const cv::Mat &before, const cv::Mat &after, double panDegrees,
                          double tiltDegrees, double signedFocalGuess = 0.0);

// The translation between two frames by phase correlation, in pixels of
// the full-size frame (x right, y down).
cv::Point2d pictureShift(const cv::Mat &before, const cv::Mat &after);

// The vertical field of view in degrees of a focal length in pixels, for a
// frame that many pixels high (square pixels).
double verticalFov(double focalPixels, int height);

// Lens terms from OpenCV's camera calibration.
struct LensTerms
{
    bool ok = false;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
    double rms = 0;
    int views = 0;
};
// The focal length and the radial distortion (k1, k2; p1 = p2 = 0, the
// principal point at the centre) that carry the features of one picture
// to where a turn of the head by panDegrees (at tiltDegrees) put them in
// the next, by least squares (Levenberg-Marquardt). A lens that distorts
// bends the features' paths; a pinhole one keeps them on a homography.
// views and rms: the features used, and their distance from where the lens
// puts them.
LensTerms fitPanLens(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                     double panDegrees, double tiltDegrees, double focalGuess, cv::Size imageSize);

// Finds the inner corners of a chessboard of that many inner corners
// (columns x rows); false when no board is seen.
bool findChessboard(const cv::Mat &gray, cv::Size innerCorners, std::vector<cv::Point2f> *corners);
// Calibrates from the boards found in several views (at least 3).
LensTerms calibrateLens(const std::vector<std::vector<cv::Point2f>> &views, cv::Size innerCorners,
                        cv::Size imageSize);

} // namespace ImageAnalysis

#endif // KINOSET_IMAGEANALYSIS_H
