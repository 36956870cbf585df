/*
 * A linear undo history with a cursor: steps before `done` are applied and those from it on can be
 * redone. add discards the redo tail, then either folds the edit into the last step (same key,
 * soon enough) or appends it and drops the oldest past kMaxSteps. undo and redo move the cursor
 * and return the step to apply; both clear the merge key, so the next edit always starts a new
 * step.
 */
#include "EditHistory.h"

#include <algorithm>

namespace ravlund
{

void EditHistory::add (Step step, const char* key, double now)
{
    steps.erase (steps.begin() + static_cast<std::ptrdiff_t> (done), steps.end());

    // A null key never merges and also clears mergeKey. mergeTime moves on every add, so a steady
    // run of edits keeps merging.
    const bool merges = key != nullptr && ! steps.empty() && mergeKey == key && now - mergeTime <= kMergeMilliseconds;
    mergeKey = key != nullptr ? juce::String (key) : juce::String();
    mergeTime = now;

    if (merges)
    {
        auto& last = steps.back();
        // Per parameter the merged step keeps its first before and takes the newest after.
        for (const auto& change : step.changes)
        {
            const auto same = std::find_if (last.changes.begin(), last.changes.end(),
                                            [&] (const Change& c) { return c.parameter == change.parameter; });
            if (same != last.changes.end())
                same->after = change.after;
            else
                last.changes.push_back (change);
        }
        last.after = step.after;

        // Changes that ended where they began are dropped.
        last.changes.erase (std::remove_if (last.changes.begin(), last.changes.end(),
                                            [] (const Change& c) { return juce::exactlyEqual (c.before, c.after); }),
                            last.changes.end());
        // An edit that fully undid itself leaves nothing to undo; the merge key is cleared so the
        // next edit does not fold into the older step now at the back.
        if (last.changes.empty() && last.before == last.after)
        {
            steps.pop_back();
            mergeKey = {};
        }
        done = steps.size();
        return;
    }

    steps.push_back (std::move (step));
    while (steps.size() > kMaxSteps)
        steps.pop_front();
    done = steps.size();
}

const EditHistory::Step* EditHistory::nextUndo() const { return done > 0 ? &steps[done - 1] : nullptr; }

const EditHistory::Step* EditHistory::nextRedo() const { return done < steps.size() ? &steps[done] : nullptr; }

const EditHistory::Step* EditHistory::undo()
{
    mergeKey = {};
    if (done == 0)
        return nullptr;
    return &steps[--done];
}

const EditHistory::Step* EditHistory::redo()
{
    mergeKey = {};
    if (done == steps.size())
        return nullptr;
    return &steps[done++];
}

} // namespace ravlund
