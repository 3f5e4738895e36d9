#ifndef KINOSET_DELAYANALYSIS_H
#define KINOSET_DELAYANALYSIS_H

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

// How long a camera's video lags its FreeD reports, from a pan seen in
// both: the reports give the pan angle over time, the pictures the
// horizontal position of the view over time (the sum of the motions between
// successive frames). The video's position is a scaled copy of the reported
// pan, shifted in time by the delay; the delay is the shift that fits best.
// Pure functions, run on a worker thread.
namespace DelayAnalysis {

struct Sample
{
    double time;  // ms, on the receiver's clock
    double value; // degrees (reports) or pixels (pictures)
};

struct Estimate
{
    bool ok = false;
    QString error;         // why not ok
    double delay = 0;      // ms the video lags the reports
    double confidence = 0; // 0 to 1: the share of the picture's motion the shifted pan explains
    double pixelsPerDegree = 0;
    int frames = 0;        // pictures used
    int reports = 0;
};

// The horizontal motion between two frames in pixels of the first (phase
// correlation).
double frameMotion(const cv::Mat &before, const cv::Mat &after);

// Moments of something that comes at a regular rate (video frames, a
// head's reports), as a busy receiver stamps them: each late by a little,
// some by more. Gives the moments on the regular clock that fits them,
// taking the earliest tenth as on time. Samples that fit no clock (fewer
// than 3) stay as they are.
std::vector<Sample> regularized(const std::vector<Sample> &samples);

// The delay within [minDelay, maxDelay] ms that fits the pictures'
// positions best to the reported pan, to a hundredth of a millisecond.
// Reports need not be regular; a gap of more than two report periods is
// taken as the head standing still until the next report.
Estimate estimate(std::vector<Sample> reports, const std::vector<Sample> &positions,
                  double minDelay = -40.0, double maxDelay = 400.0);

} // namespace DelayAnalysis

#endif // KINOSET_DELAYANALYSIS_H
