#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

namespace ravlund
{

// The editor's own edits, for undo and redo: one step per finished edit,
// the newest last. Host changes never come here. Message thread only; the
// audio thread never sees it.
class EditHistory
{
public:
    // Enough for an evening of rolling; at most eleven values a step.
    static constexpr size_t kMaxSteps = 100;

    // Wheel notches on one knob this close together are one step.
    static constexpr double kMergeMilliseconds = 500.0;

    // One parameter the step changed, by its index among the processor's
    // parameters, in normalised units.
    struct Change
    {
        int parameter;
        float before, after;
    };

    // The program index, and whether the preset box names it (a draw of the
    // randomiser leaves it showing "PRESET").
    struct Program
    {
        int index = 0;
        bool shown = true;

        bool operator== (const Program& o) const { return index == o.index && shown == o.shown; }
        bool operator!= (const Program& o) const { return ! operator== (o); }
    };

    struct Step
    {
        juce::String caption; // the Swedish name of what was edited: "KAST", "Längd"
        std::vector<Change> changes;
        Program before, after;
    };

    // A finished edit. One with the same merge key as the newest step, within
    // kMergeMilliseconds of it, extends that step instead; a merged step that
    // ends where it began is dropped. Drops every step that could be redone.
    void add (Step, const char* mergeKey = nullptr, double nowMilliseconds = 0.0);

    // The step undo or redo would take, or nullptr.
    const Step* nextUndo() const;
    const Step* nextRedo() const;

    // Moves over that step and returns it (nullptr when there is none).
    const Step* undo();
    const Step* redo();

    size_t size() const noexcept { return steps.size(); }

private:
    std::deque<Step> steps;
    size_t done = 0; // steps [0, done) can be undone, [done, size) redone
    juce::String mergeKey;
    double mergeTime = 0.0;
};

} // namespace ravlund
