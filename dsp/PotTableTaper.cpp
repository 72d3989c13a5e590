#include "dsp/PotTableTaper.h"

#include <algorithm>

namespace
{
// Walks the segments looking for x in column `from` and interpolates column `to`.
// Returns false when no segment holds x (NaN never does).
bool interpolate(const juce::Array<TaperPoint>& points, double x, double TaperPoint::*from,
                 double TaperPoint::*to, double& result)
{
    for (int i = 0; i + 1 < points.size(); ++i)
    {
        const auto& p0 = points.getReference(i);
        const auto& p1 = points.getReference(i + 1);
        const auto lo = std::min(p0.*from, p1.*from);
        const auto hi = std::max(p0.*from, p1.*from);

        if (lo <= x && x <= hi)
        {
            // A flat segment would divide 0 by 0; its start is as good an answer as its end.
            if (p1.*from == p0.*from)
                result = p0.*to;
            else
                result = p0.*to + ((x - p0.*from) / (p1.*from - p0.*from)) * (p1.*to - p0.*to);
            return true;
        }
    }
    return false;
}
} // namespace

PotTableTaper::PotTableTaper(const TaperPoint* table, int numPoints)
{
    if (table != nullptr && numPoints > 0)
        points.addArray(table, numPoints);
}

PotTableTaper::~PotTableTaper() = default;

double PotTableTaper::paramToValue(double param) const
{
    double result = 0.0;
    if (points.size() < 2 || !interpolate(points, param, &TaperPoint::param, &TaperPoint::value, result))
        return 0.0;
    return result;
}

double PotTableTaper::valueToParam(double value) const
{
    if (points.isEmpty())
        return 0.0;

    double result = 0.0;
    if (points.size() < 2 || !interpolate(points, value, &TaperPoint::value, &TaperPoint::param, result))
        return points.getReference(0).param;
    return result;
}
