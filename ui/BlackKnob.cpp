/*
 * Draws the range knob from four embedded pictures loaded through the JUCE image cache.
 * paintImageKnob does the layering and turning and returns the normalised position, which paint
 * keeps in knobPosition.
 */
#include "ui/BlackKnob.h"

#include "ui/ImageKnobPainting.h"
#include "EmbeddedArtwork.h"

BlackKnob::BlackKnob()
{
    knob1Image = juce::ImageCache::getFromMemory(resource_BlackKnob__359knob_1_png,
                                                 resource_BlackKnob__359knob_1_pngSize);
    knob2Image = juce::ImageCache::getFromMemory(resource_BlackKnob__359knob_2_png,
                                                 resource_BlackKnob__359knob_2_pngSize);
    shadingImage = juce::ImageCache::getFromMemory(resource_BlackKnob__359knob_shading_png,
                                                   resource_BlackKnob__359knob_shading_pngSize);
    topImage = juce::ImageCache::getFromMemory(resource_BlackKnob__359knob_top_png,
                                               resource_BlackKnob__359knob_top_pngSize);
    // Fixed 100 x 100 bounds, half the size of the pictures.
    setSize(100, 100);
    knobPosition = 0.0f;
}

BlackKnob::~BlackKnob()
{
    // Drops the image references in reverse order of loading.
    topImage = {};
    shadingImage = {};
    knob2Image = {};
    knob1Image = {};
}

void BlackKnob::paint(juce::Graphics& g)
{
    knobPosition = paintImageKnob(g, *this, knob1Image, knob2Image, shadingImage, topImage);
}

void BlackKnob::resized() {}
