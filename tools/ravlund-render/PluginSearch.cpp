#include "PluginSearch.h"

namespace render
{

juce::Array<juce::File> pluginSearchPath (const juce::File& home, const juce::File& executable)
{
    juce::Array<juce::File> places { home.getChildFile (".vst3/RAVLUND.vst3") };

    if (executable != juce::File())
        places.addIfNotAlreadyThere (executable.getParentDirectory().getSiblingFile ("lib/vst3/RAVLUND.vst3"));

    places.addIfNotAlreadyThere (juce::File ("/usr/lib/vst3/RAVLUND.vst3"));
    return places;
}

juce::File findPlugin (const juce::File& home)
{
    // The kernel's own link to the running binary: right however the program
    // was started (by PATH, by a relative path, or through a symbolic link).
    const juce::File self ("/proc/self/exe");
    const auto executable = self.isSymbolicLink() ? self.getLinkedTarget() : juce::File();

    const auto places = pluginSearchPath (home, executable);

    for (const auto& bundle : places)
        if (bundle.exists())
            return bundle;

    return places.getFirst();
}

} // namespace render
