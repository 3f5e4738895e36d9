#ifndef KINOSET_TESTSCENERENDERER_H
#define KINOSET_TESTSCENERENDERER_H

#include <QImage>
#include <QSize>

#include <opencv2/core.hpp>

#include <vector>

// The picture a simulated camera head sees: a sphere around the head covered
// with detail at every scale, rendered through a pinhole lens. The texture
// is a sum of layers of smoothed random noise, each repeating with its own
// angular period (360 degrees divided by a whole number, so the sphere has
// no seam); each layer is sampled from the level of its pyramid that suits
// the lens, so the picture holds detail at a wide angle and at a narrow one
// without aliasing. Pure and thread-safe once made: render() is const.
class TestSceneRenderer
{
public:
    explicit TestSceneRenderer(unsigned seed = 17);

    // pan and tilt in degrees (pan to the right, tilt up), the lens's
    // vertical field of view in degrees, and its radial distortion as
    // OpenCV's camera model has it (a point at the distance r from the
    // centre, in units of the focal length, is drawn at r (1 + k1 r^2 +
    // k2 r^4)).
    QImage render(QSize size, double pan, double tilt, double verticalFov, double k1 = 0.0,
                  double k2 = 0.0) const;

private:
    struct Layer
    {
        double period;                 // degrees
        std::vector<cv::Mat> levels;   // CV_32F, level 0 full size
    };
    std::vector<Layer> m_layers;
};

#endif // KINOSET_TESTSCENERENDERER_H
