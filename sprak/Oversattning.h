#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <unordered_map>

// Swedish is the source language; English is a whole-text lookup in the word
// list. Painted texts go through tr at every paint; texts held by components
// are translated once, by oversattAllt, right after a panel is built. Going
// back to Swedish means building the panel again from its source texts.
namespace sprak
{

// Swedish text (UTF-8) -> English text, built from kOrdlista on the first
// English lookup and only read afterwards.
const std::unordered_map<std::string, const char*>& karta();

// The text in the current language. A known text with white space around it
// keeps the white space; anything else without a row is returned as it is.
juce::String tr (const juce::String& s);

// tr of a UTF-8 literal (for texts with å, ä, ö); null counts as empty.
juce::String trU (const char* utf8);

// A verb with its object ("Ångra" + "Längd" -> "Undo Length"), each
// translated on its own; a whole row for the pair wins. An empty object
// gives the verb alone.
juce::String trFras (const juce::String& verb, const juce::String& object);

// Translate the texts held by root and everything below it: button texts,
// label texts, combo-box items and placeholders, tooltips. Does nothing in
// Swedish.
void oversattAllt (juce::Component& root);

} // namespace sprak
