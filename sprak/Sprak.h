#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The interface language: one process-wide choice, shared with the maker's
// sibling plug-ins through the settings file ~/.config/Vandrofon/TRASSELBO.settings
// (key "sprak", value "sv" or "en"). Message thread only.
namespace sprak
{

// true = English. Starts from the system language on first use.
bool& lage();

// Becomes true the first time the language is loaded or chosen. Until then
// the interface is Swedish and lage() is left alone.
bool& laddat();

// The one rule every consumer follows: English only once loaded.
bool engelska();

// Reload the choice from the settings file (each time an editor opens). A file
// without "sprak" leaves the decision to the system language. Never writes.
void laddaOm();

// The language button: flip the language (English if nothing was loaded yet)
// and store it at once. The new language holds for this process even when
// the file cannot be written.
void vaxla();

// Store one key in the shared settings file at once. The file is read and
// written whole, so every other key goes back as it came. A file that exists
// but could not be read is data we do not understand: it is left alone
// rather than replaced by our one key (an empty file holds nothing to lose).
// Returns whether the value is now on disk.
bool sparaVarde (const char* key, const juce::String& value);

// How the shared settings file is opened; identical in every plug-in of the family.
juce::PropertiesFile::Options installningar();

// The system-language test: Swedish when the user language, or failing that
// the display language, starts with "sv".
bool systemetArEngelskt();
bool engelskaFor (const juce::String& userLanguage, const juce::String& displayLanguage);

} // namespace sprak
