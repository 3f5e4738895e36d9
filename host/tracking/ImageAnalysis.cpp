/*
 * Estimates focal length and lens distortion from grey pictures taken before and after a turn of
 * the head, or from views of a chessboard. measurePan tracks features from one picture to the next
 * and reads the focal length off their common shift; the matched points it returns, centred and in
 * full-size pixels, have the form fitPanLens needs to refine the focal length and fit radial
 * distortion. findChessboard and calibrateLens form a separate route, the first supplying the
 * corner lists that the second solves from. Functions keep no state between calls and report
 * failure through ok, a false return or a zero shift.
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

// The factor shrinks but does not enlarge: a frame 1920 wide gives 0.5, one 640 wide gives 1.
// Lengths measured in the reduced picture must be divided by it to be full-size pixels again.
double analysisScale(const cv::Mat &frame)
{
    return frame.cols > AnalysisWidth ? double(AnalysisWidth) / frame.cols : 1.0;
}

cv::Mat scaled(const cv::Mat &frame, double scale)
{
    // At scale 1 the result shares its pixels with the caller's frame, so it must be treated as
    // read-only.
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
    // The view borrows the QImage's memory, with its row stride passed on because QImage may pad
    // its rows. The clone below is needed because gray can release that memory on return.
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
    // Both values are divisors further down. Written as negated comparisons, the tests also refuse
    // NaN angles; the second refuses tilts beyond about 84 degrees, where a pan hardly shifts the
    // picture.
    if (!(tanPan > 1e-6) || !(cosTilt > 0.1)) {
        result.error = QStringLiteral("the head did not turn between the pictures");
        return result;
    }

    const double scale = analysisScale(before);
    const cv::Mat a = scaled(before, scale);
    const cv::Mat b = scaled(after, scale);

    std::vector<cv::Point2f> corners;
    // The spacing grows with the picture, 12 pixels at a width of 960 and at least 6, so that the
    // features spread out instead of crowding onto one detailed spot.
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
        // The guess is in full-size pixels, hence the scale. With a guess of 2000, a pan of 5
        // degrees, no tilt and scale 0.5, features are expected 2000 * 0.0875 * 0.5 = 87.5 pixels
        // along x.
        const float expected = float(signedFocalGuess * std::tan(panDegrees * Pi / 180.0) * cosTilt * scale);
        forward = corners;
        for (cv::Point2f &p : forward)
            p.x += expected;
        // The flag applies to both tracking calls, so both output lists must hold starting points
        // of the same count as the corners. The way back should end where it began, so it starts
        // there.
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
        // The limit is 0.3 pixels of the reduced picture, compared as squares. A feature that slid
        // along an edge or onto a lookalike seldom finds its way back this closely.
        if (roundTrip.dot(roundTrip) > 0.3f * 0.3f)
            continue;
        from.push_back(corners[i] - centre);
        to.push_back(forward[i] - centre);
    }
    result.features = int(from.size());
    // Filled ahead of the checks below, so the caller has the tracked points even when the
    // homography is refused. Being relative to the centre, they need no offset when scaled: (100,
    // -20) at scale 0.5 becomes (200, -40).
    for (size_t i = 0; i < from.size(); ++i) {
        result.from.push_back(from[i] * float(1.0 / scale));
        result.to.push_back(to[i] * float(1.0 / scale));
    }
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
    // The half is an integer division: with 25 features, 12 inliers are enough.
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

    // In centred coordinates this term is where the picture's centre lands, since OpenCV scales
    // the homography so that its last element is 1. A value of 60 at scale 0.5 is 120 full-size
    // pixels.
    result.shiftPixels = h.at<double>(0, 2) / scale;
    // This inverts the expected shift used above, so the result can be passed back as
    // signedFocalGuess for a larger pan. A shift of -120 for a pan of 5 degrees at no tilt gives
    // about -1372 here and 1372 in focalPixels.
    result.signedFocal = result.shiftPixels / (std::tan(panDegrees * Pi / 180.0) * cosTilt);
    result.focalPixels = std::abs(result.shiftPixels) / (tanPan * cosTilt);
    result.ok = std::isfinite(result.focalPixels) && result.focalPixels > 0.0;
    if (!result.ok)
        result.error = QStringLiteral("the picture did not move");
    return result;
}

cv::Point2d pictureShift(const cv::Mat &before, const cv::Mat &after)
{
    // Unusable input gives the same zero as a still picture, so a caller that must tell them apart
    // has to check its frames first.
    if (before.empty() || after.empty() || before.size() != after.size())
        return cv::Point2d(0, 0);
    const double scale = before.cols > 640 ? 640.0 / before.cols : 1.0;
    cv::Mat a, b;
    scaled(before, scale).convertTo(a, CV_32F);
    scaled(after, scale).convertTo(b, CV_32F);
    cv::Mat window;
    // Phase correlation works on Fourier transforms, which treat the picture as repeating. Fading
    // the borders to zero keeps the jump between opposite edges from posing as detail that does
    // not move.
    cv::createHanningWindow(window, a.size(), CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    return cv::Point2d(shift.x / scale, shift.y / scale);
}

double verticalFov(double focalPixels, int height)
{
    // Half the height over the focal length is the tangent of half the angle: height 1080 at focal
    // length 1080 gives 2 * atan(0.5), about 53.1 degrees. The focal length must be for a frame of
    // this same height.
    return 2.0 * std::atan(0.5 * height / focalPixels) * 180.0 / Pi;
}

namespace {

// Where the lens (f, k1, k2) puts each feature of the first picture in the
// second, the head having turned by the rotation r (camera frame, y up).
void predictTurn(const std::vector<cv::Point2f> &from, const cv::Matx33d &r, double f, double k1, double k2,
                 std::vector<cv::Point2d> *out)
{
    out->resize(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        // Picture y runs down and camera y runs up, so it is negated here and again when the
        // result is written.
        const double xd = from[i].x / f, yd = -from[i].y / f;
        double x = xd, y = yd;
        // The distortion has no simple inverse, so the undistorted point is found by repeated
        // division. With k1 = -0.1, k2 = 0 and xd = 0.5, x goes 0.5, 0.5128, 0.5135 and settles.
        for (int step = 0; step < 20; ++step) {
            const double r2 = x * x + y * y;
            const double factor = 1.0 + k1 * r2 + k2 * r2 * r2;
            x = xd / factor;
            y = yd / factor;
        }
        const cv::Vec3d ray = r * cv::Vec3d(x, y, 1.0);
        // A ray level with or behind the camera has no place in the picture, and dividing by its
        // depth would blow up or mirror it. The far-off point gives a huge residual, which counts
        // heavily against such a lens.
        if (ray[2] <= 1e-6) {
            (*out)[i] = cv::Point2d(1e9, 1e9);
            continue;
        }
        const double u = ray[0] / ray[2], v = ray[1] / ray[2];
        const double r2 = u * u + v * v;
        const double factor = 1.0 + k1 * r2 + k2 * r2 * r2;
        (*out)[i] = cv::Point2d(u * factor * f, -v * factor * f);
    }
}

} // namespace

LensTerms fitPanLens(const std::vector<cv::Point2f> &allFrom, const std::vector<cv::Point2f> &allTo,
                     double panDegrees, double tiltDegrees, double focalGuess, cv::Size imageSize)
{
    LensTerms terms;
    // The returns before the end of the function hand back terms with ok still false. The negated
    // test on the guess also catches NaN.
    if (allFrom.size() != allTo.size() || allFrom.size() < 30 || !(focalGuess > 0) || imageSize.height <= 0)
        return terms;
    // The turn in the camera's frame: tilt back, pan by minus the head's
    // turn (the world moves the other way), tilt again.
    const double a = -panDegrees * Pi / 180.0, t = tiltDegrees * Pi / 180.0;
    const cv::Matx33d tilt(1, 0, 0, 0, std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t));
    const cv::Matx33d pan(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    // The factors act from right to left. At no tilt, a pan of 5 degrees takes the central ray (0,
    // 0, 1) to x = -0.087, so at a focal length of 1000 the centre moves about 87.5 pixels left.
    const cv::Matx33d turn = tilt.t() * pan * tilt;
    // The terms are fitted as the bend at the picture's half height, where
    // they are of the same size at every zoom.
    const double r0 = 0.5 * imageSize.height / focalGuess;
    auto unpack = [r0](const cv::Vec3d &q, double *f, double *k1, double *k2) {
        *f = q[0];
        *k1 = q[1] / (r0 * r0);
        *k2 = q[2] / (r0 * r0 * r0 * r0);
    };
    // Working copies, since outliers are dropped between rounds. The residuals lambda holds them
    // by reference and so follows the shortened lists.
    std::vector<cv::Point2f> from = allFrom, to = allTo;
    cv::Vec3d q(focalGuess, 0.0, 0.0);
    std::vector<cv::Point2d> predicted;
    auto residuals = [&](const cv::Vec3d &p, std::vector<double> *out) {
        double f, k1, k2;
        unpack(p, &f, &k1, &k2);
        predictTurn(from, turn, f, k1, k2, &predicted);
        out->resize(2 * from.size());
        for (size_t i = 0; i < from.size(); ++i) {
            (*out)[2 * i] = predicted[i].x - to[i].x;
            (*out)[2 * i + 1] = predicted[i].y - to[i].y;
        }
    };
    auto sumSquares = [](const std::vector<double> &e) {
        double sum = 0;
        for (double v : e)
            sum += v * v;
        return sum;
    };
    for (int round = 0; round < 3; ++round) {
        double lambda = 1e-3;
        std::vector<double> e, e2;
        residuals(q, &e);
        double cost = sumSquares(e);
        for (int iteration = 0; iteration < 50; ++iteration) {
            // The Jacobian by differences, then a damped Gauss-Newton step.
            const cv::Vec3d h(std::max(1e-3, 1e-5 * q[0]), 1e-6, 1e-6);
            std::vector<std::vector<double>> columns(3);
            for (int j = 0; j < 3; ++j) {
                cv::Vec3d p = q;
                p[j] += h[j];
                residuals(p, &columns[j]);
                for (size_t i = 0; i < e.size(); ++i)
                    columns[j][i] = (columns[j][i] - e[i]) / h[j];
            }
            cv::Matx33d jtj;
            cv::Vec3d jte;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (size_t i = 0; i < e.size(); ++i)
                        sum += columns[r][i] * columns[c][i];
                    jtj(r, c) = sum;
                }
                double sum = 0;
                for (size_t i = 0; i < e.size(); ++i)
                    sum += columns[r][i] * e[i];
                jte[r] = sum;
            }
            bool improved = false;
            // A refused step raises lambda tenfold, giving a shorter, more cautious one; an
            // accepted step lowers it. If nothing helps before lambda reaches 1e10, improved stays
            // false and the round ends.
            while (lambda < 1e10) {
                cv::Matx33d damped = jtj;
                for (int d = 0; d < 3; ++d)
                    damped(d, d) *= 1.0 + lambda;
                const cv::Vec3d step = damped.solve(-jte, cv::DECOMP_CHOLESKY);
                const cv::Vec3d candidate = q + step;
                if (!(candidate[0] > 0)) {
                    lambda *= 10;
                    continue;
                }
                residuals(candidate, &e2);
                const double newCost = sumSquares(e2);
                // A NaN cost fails this comparison too, so such a candidate is refused. A gain
                // below one part in 1e10 is still taken but ends the iterations.
                if (newCost < cost) {
                    const bool small = cost - newCost < 1e-10 * cost;
                    q = candidate;
                    e = e2;
                    cost = newCost;
                    lambda = std::max(1e-9, lambda / 10);
                    improved = !small;
                    break;
                }
                lambda *= 10;
            }
            if (!improved)
                break;
        }
        // Features that the lens leaves far from where they went (a
        // feature followed onto the wrong spot) are left out, and the fit
        // runs again.
        std::vector<double> distances;
        for (size_t i = 0; i < from.size(); ++i)
            distances.push_back(std::hypot(e[2 * i], e[2 * i + 1]));
        // nth_element reorders its input, so the median is taken from a copy; distances must stay
        // aligned with from and to.
        std::vector<double> sorted = distances;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // A median of 0.2 pixels gives a limit of 0.6. The floor of 0.3 keeps a very close fit,
        // with a median of 0.05 say, from throwing out good features.
        const double limit = std::max(0.3, 3.0 * sorted[sorted.size() / 2]);
        std::vector<cv::Point2f> keptFrom, keptTo;
        for (size_t i = 0; i < from.size(); ++i) {
            if (distances[i] <= limit) {
                keptFrom.push_back(from[i]);
                keptTo.push_back(to[i]);
            }
        }
        const bool same = keptFrom.size() == from.size();
        from = keptFrom;
        to = keptTo;
        if (from.size() < 30)
            return terms;
        if (same && round > 0)
            break;
    }
    std::vector<double> e;
    // The last round may have dropped features after its fit, so the residuals are taken afresh to
    // match the list that the mean below divides by.
    residuals(q, &e);
    double f, k1, k2;
    unpack(q, &f, &k1, &k2);
    terms.fx = terms.fy = f;
    terms.cx = 0.5 * (imageSize.width - 1);
    terms.cy = 0.5 * (imageSize.height - 1);
    terms.k1 = k1;
    terms.k2 = k2;
    terms.views = int(from.size());
    // The mean is over features, not over x and y separately: if each were off by (0.3, 0.4), rms
    // would be 0.5. A fit counts as ok below one pixel.
    terms.rms = std::sqrt(sumSquares(e) / from.size());
    terms.ok = std::isfinite(f) && f > 0 && std::isfinite(k1) && std::isfinite(k2) && terms.rms < 1.0;
    return terms;
}

bool findChessboard(const cv::Mat &gray, cv::Size innerCorners, std::vector<cv::Point2f> *corners)
{
    if (gray.empty() || innerCorners.width < 2 || innerCorners.height < 2)
        return false;
    const int flags = cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE | cv::CALIB_CB_FAST_CHECK;
    if (!cv::findChessboardCorners(gray, innerCorners, *corners, flags))
        return false;
    // Refines each corner to a fraction of a pixel within an 11 by 11 window, 5 being the half
    // size; (-1, -1) leaves no dead zone in the middle.
    cv::cornerSubPix(gray, *corners, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    return true;
}

LensTerms calibrateLens(const std::vector<std::vector<cv::Point2f>> &views, cv::Size innerCorners,
                        cv::Size imageSize)
{
    LensTerms terms;
    // Set before the check, so a refused call still tells how many views there were.
    terms.views = int(views.size());
    if (views.size() < 3)
        return terms;
    // Corners run row by row, the order in which findChessboardCorners lists them, and each view
    // must hold all of them. One square is the unit of length; its true size would alter the
    // translations, which are not returned, but not the lens terms.
    std::vector<cv::Point3f> board;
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
    // OpenCV orders the coefficients k1, k2, p1, p2, k3. They are flattened to one row so that a
    // single index reads them whether they came as a row or a column, and absent ones read as 0.
    const cv::Mat d = distortion.reshape(1, 1);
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
