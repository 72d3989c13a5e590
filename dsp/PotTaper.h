#pragma once

/** Converts between a knob's position and the value of the component it stands for. */
class PotTaper
{
public:
    virtual ~PotTaper() = default;

    /** Knob position to component value. */
    virtual double paramToValue(double param) const = 0;

    /** Component value to knob position. */
    virtual double valueToParam(double value) const = 0;
};
