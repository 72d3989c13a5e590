#pragma once

/** One point of a knob taper table. */
struct TaperPoint
{
    double param; /**< Knob position, normally 0..1. */
    double value; /**< Component value at that position. */
};
