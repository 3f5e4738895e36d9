#include "DelayAnalysis.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace DelayAnalysis {

namespace {

// The reported pan at a moment, straight between the reports around it.
double panAt(const std::vector<Sample> &reports, double time)
{
    if (time <= reports.front().time)
        return reports.front().value;
    if (time >= reports.back().time)
        return reports.back().value;
    const auto after = std::upper_bound(reports.begin(), reports.end(), time,
                                        [](double t, const Sample &s) { return t < s.time; });
    const Sample &b = *after;
    const Sample &a = *(after - 1);
    const double w = b.time > a.time ? (time - a.time) / (b.time - a.time) : 1.0;
    return a.value + (b.value - a.value) * w;
}

struct Fit
{
    double residual = 0; // sum of squares left
    double total = 0;    // sum of squares about the mean
    double slope = 0;
};

// The least-squares line from the pan, shifted by the delay, to the
// pictures' positions.
Fit fitAt(const std::vector<Sample> &reports, const std::vector<Sample> &positions, double delay)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    const double n = double(positions.size());
    for (const Sample &p : positions) {
        const double x = panAt(reports, p.time - delay);
        sx += x;
        sy += p.value;
        sxx += x * x;
        sxy += x * p.value;
        syy += p.value * p.value;
    }
    Fit fit;
    const double vx = sxx - sx * sx / n;
    const double cxy = sxy - sx * sy / n;
    fit.total = syy - sy * sy / n;
    fit.slope = vx > 0 ? cxy / vx : 0.0;
    fit.residual = vx > 0 ? fit.total - cxy * cxy / vx : fit.total;
    return fit;
}

bool within(const std::vector<Span> &spans, double time, double after = 0.0)
{
    for (const Span &span : spans) {
        if (time >= span.begin && time <= span.end + after)
            return true;
    }
    return false;
}

bool overlaps(const std::vector<Span> &spans, double begin, double end)
{
    for (const Span &span : spans) {
        if (span.begin <= end && span.end >= begin)
            return true;
    }
    return false;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

std::vector<Sample> regularized(const std::vector<Sample> &samples)
{
    if (samples.size() < 3)
        return samples;
    std::vector<double> steps;
    for (size_t i = 1; i < samples.size(); ++i)
        steps.push_back(samples[i].time - samples[i - 1].time);
    double period = std::max(0.1, median(steps));
    double origin = samples.front().time;
    // The number of each sample on the clock, then the clock that fits
    // them best (least squares), twice: the second numbering is from the
    // fitted clock, so a late sample does not shift those after it.
    std::vector<double> index(samples.size());
    for (int pass = 0; pass < 2; ++pass) {
        double k = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (pass == 0)
                k = i == 0 ? 0.0 : k + std::max(1.0, std::round((samples[i].time - samples[i - 1].time) / period));
            else
                k = std::round((samples[i].time - origin) / period);
            index[i] = k;
        }
        double sk = 0, st = 0, skk = 0, skt = 0;
        const double n = double(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            sk += index[i];
            st += samples[i].time;
            skk += index[i] * index[i];
            skt += index[i] * samples[i].time;
        }
        const double var = skk - sk * sk / n;
        if (var <= 0)
            return samples;
        period = (skt - sk * st / n) / var;
        origin = (st - period * sk) / n;
        if (!(period > 0))
            return samples;
    }
    // Lateness only ever adds: the clock runs through the earliest tenth.
    std::vector<double> late(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        late[i] = samples[i].time - (origin + period * index[i]);
    std::vector<double> sorted = late;
    const size_t tenth = sorted.size() / 10;
    std::nth_element(sorted.begin(), sorted.begin() + tenth, sorted.end());
    origin += sorted[tenth];
    std::vector<Sample> result;
    result.reserve(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        result.push_back({ origin + period * index[i], samples[i].value });
    return result;
}

std::vector<Span> heldUp(const std::vector<double> &due, const std::vector<double> &taken, double slack)
{
    std::vector<Span> spans;
    for (size_t i = 0; i < due.size() && i < taken.size(); ++i) {
        if (taken[i] - due[i] <= slack)
            continue;
        if (!spans.empty() && due[i] <= spans.back().end)
            spans.back().end = std::max(spans.back().end, taken[i]);
        else
            spans.push_back({ due[i], taken[i] });
    }
    return spans;
}

double frameMotion(const cv::Mat &before, const cv::Mat &after)
{
    if (before.empty() || after.empty() || before.size() != after.size())
        return 0.0;
    cv::Mat a, b, window;
    before.convertTo(a, CV_32F);
    after.convertTo(b, CV_32F);
    cv::createHanningWindow(window, a.size(), CV_32F);
    return cv::phaseCorrelate(a, b, window).x;
}

Estimate estimate(std::vector<Sample> allReports, const std::vector<Sample> &allPositions, double minDelay,
                  double maxDelay, const std::vector<Span> &busy)
{
    Estimate result;
    std::stable_sort(allReports.begin(), allReports.end(),
                     [](const Sample &a, const Sample &b) { return a.time < b.time; });
    // A report taken while the receiver was held up, or in the turn of its
    // loop that follows, waited in the socket: its moment is unknown.
    const double settle = 5.0;
    std::vector<Sample> reports;
    reports.reserve(allReports.size());
    for (const Sample &r : allReports) {
        if (!within(busy, r.time, settle))
            reports.push_back(r);
    }
    if (reports.size() < 10) {
        result.error = QStringLiteral("too few pan reports (%1)").arg(reports.size());
        return result;
    }
    // Reports come only when the pan changes: a gap means the head stood
    // where the last report put it until a period before the next one.
    std::vector<double> steps;
    for (size_t i = 1; i < reports.size(); ++i)
        steps.push_back(reports[i].time - reports[i - 1].time);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const double period = std::max(1.0, steps[steps.size() / 2]);
    std::vector<Sample> filled;
    filled.reserve(reports.size() * 2);
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i > 0 && reports[i].time - reports[i - 1].time > 2.0 * period
            && !overlaps(busy, reports[i - 1].time, reports[i].time))
            filled.push_back({ reports[i].time - period, reports[i - 1].value });
        filled.push_back(reports[i]);
    }

    // The pictures whose shifted moment has reports around it at every
    // delay tried, so that every delay is judged on the same pictures.
    std::vector<Sample> positions;
    for (const Sample &p : allPositions) {
        if (p.time - maxDelay >= filled.front().time && p.time - minDelay <= filled.back().time
            && !within(busy, p.time))
            positions.push_back(p);
    }
    result.reports = int(reports.size());
    result.frames = int(positions.size());
    if (positions.size() < 20) {
        result.error = QStringLiteral("too few pictures during the reports (%1)").arg(positions.size());
        return result;
    }
    double low = filled.front().value, high = low;
    for (const Sample &r : filled) {
        low = std::min(low, r.value);
        high = std::max(high, r.value);
    }
    if (high - low < 0.2) {
        result.error = QStringLiteral("the head did not turn (%1 degrees of pan)").arg(high - low, 0, 'f', 2);
        return result;
    }

    // Every millisecond, then the best one's neighbourhood to a hundredth.
    double best = minDelay;
    double bestResidual = -1;
    for (double d = minDelay; d <= maxDelay; d += 1.0) {
        const double r = fitAt(filled, positions, d).residual;
        if (bestResidual < 0 || r < bestResidual) {
            bestResidual = r;
            best = d;
        }
    }
    double a = std::max(minDelay, best - 1.5), b = std::min(maxDelay, best + 1.5);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = fitAt(filled, positions, c).residual, fd = fitAt(filled, positions, d).residual;
    while (b - a > 0.005) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = fitAt(filled, positions, c).residual;
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = fitAt(filled, positions, d).residual;
        }
    }
    const double delay = (a + b) / 2.0;
    const Fit fit = fitAt(filled, positions, delay);
    result.delay = delay;
    result.pixelsPerDegree = fit.slope;
    result.confidence = fit.total > 0 ? std::max(0.0, 1.0 - fit.residual / fit.total) : 0.0;
    if (fit.total <= 0 || result.confidence < 0.9) {
        result.error = QStringLiteral("the picture does not follow the pan (%1 % of its motion explained)")
                           .arg(result.confidence * 100.0, 0, 'f', 0);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace DelayAnalysis
