// The product's data tables.

#include "plugin/FrequencyParameter.h"

const TaperPoint FrequencyParameter::FreqPotTaperPoints[9] = {
    {0.0, 19300.0},  {0.125, 15400.0}, {0.25, 8060.0}, {0.375, 3070.0}, {0.5, 1680.0},
    {0.625, 1100.0}, {0.75, 630.0},    {0.875, 130.0}, {1.0, 10.0},
};

// The table above is constant-initialised, so it is complete before this runs.
PotTableTaper FrequencyParameter::taper(FreqPotTaperPoints, 9);
