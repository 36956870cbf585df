/*
 * Translates interface texts from Swedish to English by looking up whole texts in kOrdlista. karta
 * builds the lookup map once; tr looks texts up in it, and trU and trFras build on tr.
 * oversattAllt walks a component tree and applies tr to each text a component holds. While
 * engelska() is false, every function here leaves texts as they are.
 */
#include "Oversattning.h"

#include "Ordlista.h"
#include "Sprak.h"

namespace sprak
{

const std::unordered_map<std::string, const char*>& karta()
{
    // A function-local static is initialised only once, thread-safely under C++11, so later calls
    // share one map.
    static const auto map = []
    {
        std::unordered_map<std::string, const char*> m;
        for (const auto& par : kOrdlista)
            m.emplace (par.sv, par.en); // emplace keeps the first row of a repeated key
        return m;
    }();
    return map;
}

namespace
{
    const char* lookUp (const juce::String& s)
    {
        const auto& map = karta();
        const auto it = map.find (s.toStdString());
        return it != map.end() ? it->second : nullptr;
    }

    juce::String english (const char* utf8)
    {
        return utf8 != nullptr ? juce::String::fromUTF8 (utf8) : juce::String();
    }
} // namespace

juce::String tr (const juce::String& s)
{
    if (! engelska() || s.isEmpty())
        return s;

    if (const auto* en = lookUp (s))
        return english (en);

    // A text with no row may be a known text padded with white space. For example, "  RESONANS "
    // trims to "RESONANS", is looked up, and its padding is put back around "RESONANCE".
    const auto t = s.trim();
    // If trimming removed nothing, the exact text has already failed the lookup.
    if (t.isEmpty() || t == s)
        return s;

    const auto* en = lookUp (t);
    if (en == nullptr)
        return s;

    const int e = s.indexOf (t);
    return s.substring (0, e) + english (en) + s.substring (e + t.length());
}

juce::String trU (const char* utf8)
{
    return tr (juce::String::fromUTF8 (utf8));
}

juce::String trFras (const juce::String& verb, const juce::String& object)
{
    if (object.isEmpty())
        return tr (verb);

    // The pair's own row comes first: "Ångra TRYCK" gives "Undo TRYCK", not "Undo PRESSURE".
    const auto whole = verb + " " + object;
    if (engelska() && lookUp (whole) != nullptr)
        return tr (whole);
    return tr (verb) + " " + tr (object);
}

void oversattAllt (juce::Component& c)
{
    if (! engelska())
        return;

    if (auto* button = dynamic_cast<juce::Button*> (&c))
    {
        const auto text = tr (button->getButtonText());
        if (text != button->getButtonText())
            button->setButtonText (text);
    }

    if (auto* label = dynamic_cast<juce::Label*> (&c))
        label->setText (tr (label->getText()), juce::dontSendNotification);

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        // Section headings carry no ID; the panel translates them as it adds them.
        for (int j = 0; j < box->getNumItems(); ++j)
            box->changeItemText (box->getItemId (j), tr (box->getItemText (j)));

        box->setTextWhenNothingSelected (tr (box->getTextWhenNothingSelected()));
        box->setTextWhenNoChoicesAvailable (tr (box->getTextWhenNoChoicesAvailable()));

        // Re-selects the item that now carries the translated text.
        box->setText (tr (box->getText()), juce::dontSendNotification);
    }

    if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*> (&c))
        tooltip->setTooltip (tr (tooltip->getTooltip()));

    // Recursing into every child lets one call on a panel reach all of its descendants.
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        if (auto* child = c.getChildComponent (i))
            oversattAllt (*child);
}

} // namespace sprak
