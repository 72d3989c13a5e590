#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/** Base of a plug-in front panel: knows the processor it shows, which control
    operates which parameter index, and which parameters the host has asked to
    highlight, and draws those highlights as corner marks over the children.

    Everything here runs on the message thread and is unlocked.
*/
template <class ProcessorType> class HBXUI : public juce::Component
{
public:
    /** One highlighted parameter: the area around its controls and the mark colour. */
    struct ControlHighlight
    {
        /** Rectangle around the parameter's controls, in panel coordinates. */
        juce::Rectangle<int> area;
        /** Colour of the corner marks. */
        juce::Colour colour;
    };

    /** Makes an empty registry; the deriving panel sets the processor. */
    HBXUI() = default;

    /** Never touches the registered controls, which the panel has deleted by now. */
    ~HBXUI() override = default;

    /** Records that a control operates the parameter with the given index. The
        control must be a child of the panel and live as long as it. A control
        registered again keeps its older list entries, and maps to the latest index. */
    void registerParamControl(int parameterIndex, juce::Component* control)
    {
        paramControls[parameterIndex].push_back(control);
        controlParams[control] = parameterIndex;
    }

    /** Draws the corner marks of every highlight, in ascending parameter index. */
    void paintOverChildren(juce::Graphics& g) override
    {
        for (const auto& [index, highlight] : highlights)
        {
            juce::ignoreUnused(index);
            g.setColour(highlight.colour);

            const auto& a = highlight.area;
            const int x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
            const float hLen = (float)h * 0.2f;
            const float wLen = (float)w * 0.2f;
            const float left = (float)x, top = (float)y;
            const float right = (float)(x + w), bottom = (float)(y + h);

            // The right and bottom marks lie just outside the area, on x + w and y + h.
            g.drawVerticalLine(x, top, top + hLen);
            g.drawVerticalLine(x + w, top, top + hLen);
            g.drawVerticalLine(x, bottom - hLen, bottom);
            g.drawVerticalLine(x + w, bottom - hLen, bottom);
            g.drawHorizontalLine(y, left, left + wLen);
            g.drawHorizontalLine(y, right - wLen, right);
            g.drawHorizontalLine(y + h, left, left + wLen);
            g.drawHorizontalLine(y + h, right - wLen, right);
        }
    }

    /** The processor the panel shows; not owned, set by the deriving panel. */
    ProcessorType* processor = nullptr;
    /** The host's active highlights, by parameter index. */
    std::map<int, ControlHighlight> highlights;
    /** The controls of each parameter index, in registration order; not owned. */
    std::map<int, std::vector<juce::Component*>> paramControls;
    /** The parameter index of each registered control; a negative index means none. */
    std::map<juce::Component*, int> controlParams;

private:
    JUCE_DECLARE_NON_COPYABLE(HBXUI)
};
