/*
 * Drives the processor as a host's threads would. A layout change and each processed block run
 * under the processor's callback lock, with a fresh empty MIDI buffer per block, while
 * prepareToPlay runs only after that lock is released.
 */
#include "tests/support/ProcessorHosting.h"

namespace testsupport
{
void configureAndPrepare(Dqm359AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.setPlayConfigDetails(numChannels, numChannels, sampleRate, blockSize);
    }

    processor.prepareToPlay(sampleRate, blockSize);
}

void processBlockAsHost(Dqm359AudioProcessor& processor, juce::AudioBuffer<float>& buffer) noexcept
{
    juce::MidiBuffer midi;
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.processBlock(buffer, midi);
}
} // namespace testsupport
