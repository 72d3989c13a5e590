#pragma once

#include <juce_core/juce_core.h>

#include "dsp/PotTaper.h"
#include "dsp/TaperPoint.h"

/** A knob taper that interpolates linearly between the points of a table.

    Neither column needs to be monotone: each segment is searched between its two
    ends, in table order, and the first segment holding the argument wins.
    Outside the table paramToValue gives 0 and valueToParam the first point's position.
*/
class PotTableTaper : public PotTaper
{
public:
    /** Copies numPoints points from table, in order. */
    PotTableTaper(const TaperPoint* table, int numPoints);

    ~PotTableTaper() override;

    /** Knob position to component value; 0 outside the table or with fewer than two points. */
    double paramToValue(double param) const override;

    /** Component value to knob position; the first point's position outside the table. */
    double valueToParam(double value) const override;

    /** The table, in the order given. */
    juce::Array<TaperPoint> points;
};
