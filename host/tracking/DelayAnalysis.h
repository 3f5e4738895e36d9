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

// A stretch of the receiver's clock (ms) in which its thread was held up:
// what it stamped then came late, and reports it did not stamp were not
// missing.
struct Span
{
    double begin;
    double end;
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

// The stretches in which frames came late on a video clock: frame i was
// due at due[i] (the video's own moments, put on the receiver's clock) and
// taken at taken[i]; a frame taken more than `slack` ms after its moment
// marks the time from its moment to its taking.
std::vector<Span> heldUp(const std::vector<double> &due, const std::vector<double> &taken, double slack);

// The delay within [minDelay, maxDelay] ms that fits the pictures'
// positions best to the reported pan, to a hundredth of a millisecond.
// Reports need not be regular; a gap of more than two report periods is
// taken as the head standing still until the next report, unless the
// receiver was held up then. Reports taken while it was held up (and just
// after) carry the wrong moment and are left out, and so are the pictures
// of those stretches.
Estimate estimate(std::vector<Sample> reports, const std::vector<Sample> &positions,
                  double minDelay = -40.0, double maxDelay = 400.0, const std::vector<Span> &busy = {});

} // namespace DelayAnalysis

#endif // KINOSET_DELAYANALYSIS_H
