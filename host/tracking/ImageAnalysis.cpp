/*
 * Turns pairs of grey pictures into a focal length or a shift, and chessboard views into lens
 * terms. measurePan works on reduced copies of wide frames, follows corners there and back, fits a
 * homography and scales its shift back up, so the focal length is in full-size pixels and goes to
 * verticalFov with the full-size height. The corner lists findChessboard fills are the views
 * calibrateLens takes, with the same board size for both. No state is kept between calls.
 */
#include "ImageAnalysis.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace ImageAnalysis {

namespace {

const double Pi = 3.14159265358979323846;

// Frames wider than this are measured at a reduced size: tracking stays
// within the pyramid's reach and the cost per measurement stays bounded.
const int AnalysisWidth = 960;

double analysisScale(const cv::Mat &frame)
{
    return frame.cols > AnalysisWidth ? double(AnalysisWidth) / frame.cols : 1.0;
}

cv::Mat scaled(const cv::Mat &frame, double scale)
{
    // The returned matrix shares its pixels with the argument here, so callers must treat the
    // result as read-only.
    if (scale == 1.0)
        return frame;
    cv::Mat out;
    cv::resize(frame, out, cv::Size(), scale, scale, cv::INTER_AREA);
    return out;
}

} // namespace

cv::Mat toGray(const QImage &image)
{
    if (image.isNull())
        return cv::Mat();
    const QImage gray = image.format() == QImage::Format_Grayscale8
        ? image
        : image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of gray, which goes away on return, hence the clone. Passing
    // bytesPerLine matters because QImage pads its lines to 4 bytes: a 5-pixel line takes 8.
    const cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                       size_t(gray.bytesPerLine()));
    return view.clone();
}

PanMeasurement measurePan(const cv::Mat &before, const cv::Mat &after, double panDegrees,
                          double tiltDegrees, double signedFocalGuess)
{
    PanMeasurement result;
    if (before.empty() || after.empty() || before.size() != after.size()) {
        result.error = QStringLiteral("the two pictures differ in size");
        return result;
    }
    const double tanPan = std::tan(std::abs(panDegrees) * Pi / 180.0);
    const double cosTilt = std::cos(tiltDegrees * Pi / 180.0);
    // The negated tests refuse NaN too. The second one stops at a tilt of about 84 degrees, where
    // dividing by cosTilt would blow up small errors.
    if (!(tanPan > 1e-6) || !(cosTilt > 0.1)) {
        result.error = QStringLiteral("the head did not turn between the pictures");
        return result;
    }

    const double scale = analysisScale(before);
    const cv::Mat a = scaled(before, scale);
    const cv::Mat b = scaled(after, scale);

    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(a, corners, 600, 0.01, std::max(6.0, a.cols / 80.0));
    if (corners.size() < 20) {
        result.error = QStringLiteral("too little detail in the picture (%1 features)").arg(corners.size());
        return result;
    }

    const cv::Size window(21, 21);
    const int levels = 4;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 0.005);
    std::vector<cv::Point2f> forward, backward;
    std::vector<uchar> okForward, okBackward;
    std::vector<float> errors;
    int flags = 0;
    if (signedFocalGuess != 0.0 && std::isfinite(signedFocalGuess)) {
        // The guess is for the full-size frame, hence the scale: 2000 pixels, a pan of 2 degrees,
        // no tilt and a scale of 0.5 move the start by 34.9 pixels. Both signs are kept, so it
        // moves the right way.
        const float expected = float(signedFocalGuess * std::tan(panDegrees * Pi / 180.0) * cosTilt * scale);
        forward = corners;
        for (cv::Point2f &p : forward)
            p.x += expected;
        backward = corners;
        flags = cv::OPTFLOW_USE_INITIAL_FLOW;
    }
    cv::calcOpticalFlowPyrLK(a, b, corners, forward, okForward, errors, window, levels, criteria, flags);
    cv::calcOpticalFlowPyrLK(b, a, forward, backward, okBackward, errors, window, levels, criteria, flags);

    // Centred coordinates: the principal point is taken at the picture's
    // centre, (width - 1) / 2 and (height - 1) / 2 in pixel-centre terms.
    const cv::Point2f centre((a.cols - 1) * 0.5f, (a.rows - 1) * 0.5f);
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (!okForward[i] || !okBackward[i])
            continue;
        const cv::Point2f roundTrip = backward[i] - corners[i];
        // Keeps a corner that returns to within 0.3 pixel of its start, at the reduced size. A
        // miss of (0.2, 0.2) passes with 0.08 against 0.09; (0.3, 0.1) fails with 0.10.
        if (roundTrip.dot(roundTrip) > 0.3f * 0.3f)
            continue;
        from.push_back(corners[i] - centre);
        to.push_back(forward[i] - centre);
    }
    result.features = int(from.size());
    if (from.size() < 12) {
        result.error = QStringLiteral("the picture could not be followed (%1 of %2 features)")
                           .arg(from.size()).arg(corners.size());
        return result;
    }

    std::vector<uchar> inlierMask;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 1.0, inlierMask, 4000, 0.999);
    if (h.empty()) {
        result.error = QStringLiteral("no consistent motion in the picture");
        return result;
    }
    result.inliers = cv::countNonZero(inlierMask);
    if (result.inliers < 12 || result.inliers < result.features / 2) {
        result.error = QStringLiteral("no consistent motion in the picture (%1 of %2 features agree)")
                           .arg(result.inliers).arg(result.features);
        return result;
    }
    // A pan leaves the scale and the vertical alone: a homography that
    // scales or shears is not a pan (a moving subject, a zooming lens).
    const double h00 = h.at<double>(0, 0), h11 = h.at<double>(1, 1);
    if (std::abs(h00 - 1.0) > 0.1 || std::abs(h11 - 1.0) > 0.1) {
        result.error = QStringLiteral("the picture changed in a way a pan does not explain");
        return result;
    }

    // With centred coordinates and h22 normalised to 1, this term is how far the centre point
    // moves sideways. A shift of 17.5 at scale 0.5 is 35 full-size pixels.
    result.shiftPixels = h.at<double>(0, 2) / scale;
    // A tilted camera sees only cosTilt of a small pan as sideways turn. A shift of 35 pixels for
    // 1 degree gives about 2005 at no tilt and about 4010 at a tilt of 60. This signed form is the
    // one to pass back as signedFocalGuess.
    result.signedFocal = result.shiftPixels / (std::tan(panDegrees * Pi / 180.0) * cosTilt);
    result.focalPixels = std::abs(result.shiftPixels) / (tanPan * cosTilt);
    result.ok = std::isfinite(result.focalPixels) && result.focalPixels > 0.0;
    if (!result.ok)
        result.error = QStringLiteral("the picture did not move");
    return result;
}

cv::Point2d pictureShift(const cv::Mat &before, const cv::Mat &after)
{
    // Unusable input gives the same answer as a picture that did not move.
    if (before.empty() || after.empty() || before.size() != after.size())
        return cv::Point2d(0, 0);
    const double scale = before.cols > 640 ? 640.0 / before.cols : 1.0;
    cv::Mat a, b;
    scaled(before, scale).convertTo(a, CV_32F);
    scaled(after, scale).convertTo(b, CV_32F);
    cv::Mat window;
    // Phase correlation treats the picture as repeating, so its borders would act as strong edges
    // that stay put; the window fades them out.
    cv::createHanningWindow(window, a.size(), CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    return cv::Point2d(shift.x / scale, shift.y / scale);
}

// Both arguments must refer to the same frame size. A focal length and height of 1080 each give 2
// * atan(0.5), about 53.1 degrees.
double verticalFov(double focalPixels, int height)
{
    return 2.0 * std::atan(0.5 * height / focalPixels) * 180.0 / Pi;
}

bool findChessboard(const cv::Mat &gray, cv::Size innerCorners, std::vector<cv::Point2f> *corners)
{
    if (gray.empty() || innerCorners.width < 2 || innerCorners.height < 2)
        return false;
    const int flags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE | cv::CALIB_CB_FAST_CHECK;
    if (!cv::findChessboardCorners(gray, innerCorners, *corners, flags))
        return false;
    cv::cornerSubPix(gray, *corners, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    return true;
}

LensTerms calibrateLens(const std::vector<std::vector<cv::Point2f>> &views, cv::Size innerCorners,
                        cv::Size imageSize)
{
    LensTerms terms;
    terms.views = int(views.size());
    if (views.size() < 3)
        return terms;
    std::vector<cv::Point3f> board;
    // Points go row by row, as the detector orders its corners; a 9 x 6 board gives 54, and each
    // view must hold as many. Squares of side 1 will do, since their size does not affect the
    // focal length in pixels.
    for (int row = 0; row < innerCorners.height; ++row) {
        for (int column = 0; column < innerCorners.width; ++column)
            board.emplace_back(float(column), float(row), 0.0f);
    }
    const std::vector<std::vector<cv::Point3f>> objects(views.size(), board);
    cv::Mat camera, distortion;
    std::vector<cv::Mat> rotations, translations;
    terms.rms = cv::calibrateCamera(objects, views, imageSize, camera, distortion, rotations, translations);
    terms.fx = camera.at<double>(0, 0);
    terms.fy = camera.at<double>(1, 1);
    terms.cx = camera.at<double>(0, 2);
    terms.cy = camera.at<double>(1, 2);
    const cv::Mat d = distortion.reshape(1, 1);
    // OpenCV orders the terms k1, k2, p1, p2, k3; any the matrix lacks read as 0.
    const auto term = [&d](int i) { return i < d.cols ? d.at<double>(0, i) : 0.0; };
    terms.k1 = term(0);
    terms.k2 = term(1);
    terms.p1 = term(2);
    terms.p2 = term(3);
    terms.k3 = term(4);
    terms.ok = std::isfinite(terms.rms);
    return terms;
}

} // namespace ImageAnalysis
