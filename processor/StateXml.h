#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace ravlund
{

// Parses the saved state's XML text (UTF-8) with expat into the framework's
// element tree: the same elements, attributes and non-blank text that the
// framework's own parser gives for a well-formed document. Returns nothing for
// text that is not well-formed XML, declares entities, or nests elements
// deeper than the state ever does.
std::unique_ptr<juce::XmlElement> parseStateXml (const char* utf8, std::size_t length);

} // namespace ravlund
