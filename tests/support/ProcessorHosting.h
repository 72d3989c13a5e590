#pragma once

#include "plugin/PluginProcessor.h"

namespace testsupport
{
/** Gives the processor a layout of numChannels in and out between two blocks, as format
    adapters do, then prepares it. The processor keeps the preparation itself apart from
    blocks, so the callback lock is held around the layout change only.
*/
void configureAndPrepare(Dqm359AudioProcessor& processor, int numChannels, double sampleRate,
                         int blockSize = 256);

/** Processes one block the way a host's audio thread does: under the callback lock. */
void processBlockAsHost(Dqm359AudioProcessor& processor, juce::AudioBuffer<float>& buffer) noexcept;
} // namespace testsupport
