#pragma once

/** Each parameter's index, as hosts, programs, saved settings and the panel address it: the
    order in which the processor registers them. Saved sessions and host automation refer to
    these numbers, so they never change.
*/
namespace ParameterIndex
{
constexpr int frequency = 0;  /**< FrequencyParameter */
constexpr int range = 1;      /**< RangeParameter */
constexpr int hf = 2;         /**< HFParameter */
constexpr int listenMode = 3; /**< ListenModeParameter */
constexpr int in = 4;         /**< InParameter */
constexpr int count = 5;      /**< Number of parameters. */
} // namespace ParameterIndex
