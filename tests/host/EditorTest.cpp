// The host opens and closes the plug-in's editor window, as a user does.

#include "HostEnvironment.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
class Editor : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(Editor, HostCreatesShowsAndDestroysItRepeatedly)
{
    const auto* display = HostEnvironment::getDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->isAvailable()) << display->getError();

    auto plugin = HostedPlugin::instantiate(GetParam());
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());

    // Hosts close and reopen editors many times over a plug-in's life.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));

        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(plugin->getActiveEditor(), editor.get());

        // The size the host reads from the plug-in's own editor.
        EXPECT_EQ(editor->getWidth(), 300);
        EXPECT_EQ(editor->getHeight(), 525);

        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        HostEnvironment::runMessageLoop(300);

        EXPECT_TRUE(editor->isShowing());
        EXPECT_EQ(editor->getWidth(), 300);
        EXPECT_EQ(editor->getHeight(), 525);

        editor.reset();
        HostEnvironment::runMessageLoop(50);
        EXPECT_EQ(plugin->getActiveEditor(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Editor, ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::vst2),
                         [](const auto& info)
                         { return HostedPlugin::getFormatName(info.param).toStdString(); });
} // namespace
