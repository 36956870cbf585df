/*
 * Matches and suggests names as users type them. foldedName reduces a name to a case- and
 * accent-free form; sameName and editsBetween compare those folded forms. closeNames and
 * didYouMean turn the nearest candidates into the front of a hint.
 */
#include "Names.h"

#include <algorithm>
#include <vector>

namespace render
{

juce::String foldedName (const juce::String& name)
{
    juce::String folded;

    // Trims first, then walks code points, so surrounding spaces never count.
    for (auto p = name.trim().getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        // Combining diaeresis and ring above: the decomposed ä, ö, å.
        if (c == 0x0308 || c == 0x030a)
            continue;

        // Only ASCII capitals are lowered and other letters outside the listed accents pass
        // through unchanged; "VENTILRÖR" folds to "ventilror".
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (c == 0xe5 || c == 0xc5 || c == 0xe4 || c == 0xc4) // å Å ä Ä
            c = 'a';
        else if (c == 0xf6 || c == 0xd6) // ö Ö
            c = 'o';

        folded += juce::String::charToString (c);
    }

    return folded;
}

bool sameName (const juce::String& a, const juce::String& b)
{
    return foldedName (a) == foldedName (b);
}

int editsBetween (const juce::String& a, const juce::String& b)
{
    // Both names are folded first, so "Lengd" against "langd" is one edit.
    const auto x = foldedName (a), y = foldedName (b);
    const int n = x.length(), m = y.length();
    // A single row of the edit table; diagonal keeps the previous row's value at j-1 before row[k]
    // is overwritten.
    std::vector<int> row (static_cast<std::size_t> (m + 1));

    for (int j = 0; j <= m; ++j)
        row[static_cast<std::size_t> (j)] = j;

    for (int i = 1; i <= n; ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= m; ++j)
        {
            const auto k = static_cast<std::size_t> (j);
            const int substituted = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
            diagonal = row[k];
            // The cheapest of deletion, insertion, and substitution or match.
            row[k] = std::min ({ row[k] + 1, row[k - 1] + 1, substituted });
        }
    }

    return row[static_cast<std::size_t> (m)];
}

juce::StringArray closeNames (const juce::String& typed, const juce::StringArray& candidates)
{
    struct Near
    {
        int edits;
        int order;
        juce::String name;
    };
    std::vector<Near> near;

    for (int i = 0; i < candidates.size(); ++i)
        if (const int edits = editsBetween (typed, candidates[i]); edits <= 2)
            near.push_back ({ edits, i, candidates[i] });

    // Stable, so candidates at the same distance keep their given order.
    std::stable_sort (near.begin(), near.end(), [] (const Near& a, const Near& b) { return a.edits < b.edits; });

    juce::StringArray close;
    for (const auto& n : near)
        if (close.size() < 3)
            close.addIfNotAlreadyThere (n.name);

    return close;
}

juce::String didYouMean (const juce::StringArray& close)
{
    if (close.isEmpty())
        return {};

    auto list = close[0];
    for (int i = 1; i < close.size(); ++i)
        list << (i == close.size() - 1 ? " or " : ", ") << close[i];

    return "did you mean " + list + "? ";
}

} // namespace render
