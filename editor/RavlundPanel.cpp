/*
 * Builds the main panel: ten knobs bound to the processor's parameters, the tunnel view, the
 * preset and synk boxes, the KAST and KNUFF buttons, the three dice and the meter strip. Each edit
 * made from the panel is bracketed by processor.beginEditorEdit and endEditorEdit, with a caption
 * and the parameter IDs it may change. This covers knob drags, preset and synk choices, rolls and
 * nudges. A 33 ms timer reads the processor's peak and vakuum atomics, smooths them, and pushes
 * them into the tunnel view. The same timer also enables INSUG only while synk is FRI and follows
 * the host's program changes through a change counter. The panel owns its look-and-feel and
 * detaches it from every child before it goes.
 */
#include "RavlundPanel.h"

#include "processor/Presets.h"
#include "processor/RavlundProcessor.h"
#include "sprak/Oversattning.h"
#include "style/RavlundColours.h"
#include "style/RavlundFonts.h"

#include <cmath>

namespace
{
using ravlund::randomiser::Section;

// Used for the knobs' rotary angles.
constexpr float kPi = juce::MathConstants<float>::pi;

// The parameters a draw of these cards may write.
std::vector<const char*> drawnIds (std::initializer_list<Section> sections)
{
    // IDs are collected card by card in drawing order, so the edit is told in advance which
    // parameters a roll can write.
    std::vector<const char*> ids;
    for (auto section : sections)
        for (const auto& draw : ravlund::randomiser::drawsOf (section))
            ids.push_back (draw.paramID);
    return ids;
}

// The dice's undo entries name their card, as its title shows it.
const char* cardTitle (Section section)
{
    // Any section that is neither tunnel nor tryck is named SUBSTANS.
    return section == Section::tunnel ? "TUNNEL" : section == Section::tryck ? "TRYCK" : "SUBSTANS";
}

// The title ends 4 px before the SV | EN button, which the editor lays over
// the header at x = 243. With a wide default sans-serif the 42 px name is
// drawn smaller rather than running under the button.
const juce::Rectangle<int> kTitleArea { 28, 20, 239 - 28, 48 };
} // namespace

RavlundPanel::RavlundPanel (RavlundProcessor& p)
    : processor (p), tunnel (p)
{
    for (auto* dice : { &tunnelDice, &tryckDice, &substansDice })
        dice->setTooltip (sprak::trU ("Släng tärningen för bara den här sektionen"));

    // Children that set no look-and-feel of their own, such as the boxes and buttons, take it from
    // the panel.
    setLookAndFeel (&lookAndFeel);

    // The order of these calls is the order in knobs, and resized relies on it. The first nine go
    // three to a card in this order, and the tenth, niva, sits alone at the bottom right.
    lengdKnob = addKnob ("lengd", sprak::trU ("LÄNGD"), RavlundColours::amber, false);
    diameterKnob = addKnob ("diameter", "DIAMETER", RavlundColours::amber, false);
    kondensKnob = addKnob ("kondens", "KONDENS", RavlundColours::cold, false);
    vakuumKnob = addKnob ("vakuum", "VAKUUM", RavlundColours::rust, false);
    insugKnob = addKnob ("insug", "INSUG", RavlundColours::rust, false);
    sirapKnob = addKnob ("sirap", "SIRAP", RavlundColours::amber, false);
    rostKnob = addKnob ("rost", "ROST", RavlundColours::rust, false);
    skarvKnob = addKnob ("skarv", "SKARV", RavlundColours::cold, false);
    blandningKnob = addKnob ("blandning", "BLANDNING", RavlundColours::amber, false);
    nivaKnob = addKnob ("niva", sprak::trU ("NIVÅ"), RavlundColours::text, true);

    // Tooltips are translated once, here. A language switch rebuilds the whole panel, so they
    // follow it.
    const std::pair<juce::Slider*, const char*> tooltips[] = {
        { lengdKnob, "Tunnelns längd. Styr alla fyra rören samtidigt." },
        { diameterKnob, "Rörets resonans. Lågt = stort tryckrör, högt = trångt ihåligt rör." },
        { kondensKnob, "Fuktiga väggar. Mer kondens = mörkare och kortare svans." },
        { vakuumKnob, "Hur mycket rummet trycks ner när ett slag kommer in." },
        { insugKnob, "Hur fort rummet sugs tillbaka efter slaget. Används när SYNK står på FRI." },
        { sirapKnob, "Fördröjer bara mellanregistret 300–800 Hz i rummet. Knack blir gummiaktiga." },
        { rostKnob, "Mättnad, bara på rummet. Det torra ljudet rörs inte." },
        { skarvKnob, "Klyver stereobilden: vänster in i tunneln efter 13 ms, höger efter 19 ms." },
        { blandningKnob, "Torrt/blött. Allt under 150 Hz är alltid torrt och mono." },
    };
    for (auto [slider, tip] : tooltips)
        slider->setTooltip (sprak::trU (tip));

    addAndMakeVisible (tunnel);

    kastButton.setTooltip (sprak::tr ("Nytt rum, alltid inom genren"));
    knuffButton.setTooltip (sprak::trU ("Små förändringar av det du har"));

    // The lambdas capture this; the buttons are members, so they cannot outlive the panel.
    kastButton.onClick = [this] { rollAll(); };
    knuffButton.onClick = [this] { nudge(); };
    tunnelDice.onClick = [this] { rollSection (Section::tunnel); };
    tryckDice.onClick = [this] { rollSection (Section::tryck); };
    substansDice.onClick = [this] { rollSection (Section::substans); };
    for (auto* b : std::initializer_list<juce::Button*> { &kastButton, &knuffButton, &tunnelDice, &tryckDice, &substansDice })
        addAndMakeVisible (b);

    // The items must exist before showProgram can select one of them.
    fillPresetBox();
    presetBox.setTextWhenNothingSelected ("PRESET");
    // Taking the count before showProgram keeps the first timer tick from showing the same program
    // again.
    programChangesSeen = processor.getProgramChangeCount();
    showProgram();
    presetBox.onChange = [this]
    {
        // Item IDs are the program index plus one, and ID 0 means nothing is selected.
        if (const int id = presetBox.getSelectedId(); id >= 1)
        {
            processor.beginEditorEdit ("PRESET", ravlund::kPresetParameterIds);
            processor.selectProgram (id - 1);
            processor.endEditorEdit();
            // Without this, the next timer tick would see the change count move and show the
            // program a second time.
            programChangesSeen = processor.getProgramChangeCount(); // the box already shows it
        }
    };
    addAndMakeVisible (presetBox);

    // IDs 1 to 5 give item indices 0 to 4, which are also synk's values, so the attachment can
    // pass the index through as it is.
    synkBox.addItemList ({ "INSUG FRI", "SYNK 1/32", "SYNK 1/16", "SYNK 1/8", "SYNK 1/4" }, 1);
    synkBox.setTooltip (sprak::trU ("Lås INSUG till takten. FRI = använd INSUG-ratten."));
    if (auto* synk = processor.apvts.getParameter ("synk"))
    {
        // The box shows the host's values without taking them for a choice.
        synkAttachment = std::make_unique<juce::ParameterAttachment> (
            *synk, [this] (float index) { synkBox.setSelectedItemIndex (juce::roundToInt (index), juce::dontSendNotification); });
        // Shows the parameter's current value at once, instead of waiting for its first change.
        synkAttachment->sendInitialUpdate();
        synkBox.onChange = [this] { chooseSynk(); };
    }
    addAndMakeVisible (synkBox);

    // The same 1000 × 640 that the editor scales by its zoom transform.
    setSize (1000, 640);
    // About 30 updates a second for the meters and the tunnel view.
    startTimer (33);
}

RavlundPanel::~RavlundPanel()
{
    // Stopped first, so no callback runs while the members are being destroyed.
    stopTimer();

    // A knob let go of as the panel goes (a language switch mid-drag) still ends its edit.
    processor.endEditorEdit();

    // The look-and-feel is a member: nothing may still point at it when it goes.
    for (auto& knob : knobs)
    {
        knob->slider.setLookAndFeel (nullptr);
        knob->caption.setLookAndFeel (nullptr);
    }
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::Slider* RavlundPanel::addKnob (const char* paramID, const juce::String& caption, juce::Colour accent, bool compact)
{
    // Knobs are held by unique_ptr, so their addresses stay stable as the vector grows. knobOf
    // compares slider addresses.
    auto& knob = *knobs.emplace_back (std::make_unique<Knob>());
    auto& slider = knob.slider;

    slider.setLookAndFeel (&lookAndFeel);
    knob.caption.setLookAndFeel (&lookAndFeel);
    // ARGB is an unsigned 32-bit value; widening it to int64 keeps colours with alpha above 0x7f
    // positive in the var.
    slider.getProperties().set ("accent", static_cast<juce::int64> (accent.getARGB()));

    // The text box is made by the look-and-feel, so it must already be set.
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18);
    // Sweeps 1.5π (270°) from 1.25π to 2.75π, and stops at the ends instead of wrapping.
    slider.setRotaryParameters (1.25f * kPi, 2.75f * kPi, true);
    addAndMakeVisible (slider);

    knob.caption.setText (caption, juce::dontSendNotification);
    knob.caption.setFont (ravlundFont (compact ? 10.0f : 12.0f, true, 0.16f));
    knob.caption.setColour (juce::Label::textColourId, compact ? RavlundColours::grey : RavlundColours::white);
    knob.caption.setJustificationType (juce::Justification::centred);
    // The caption lets clicks through to the panel, where the editor's right-click menu listens.
    knob.caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (knob.caption);

    knob.paramID = paramID;
    // The panel hears drag start and end, and wraps each drag in an editor edit.
    slider.addListener (this);

    if (auto* param = processor.apvts.getParameter (paramID))
    {
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, processor.apvts.undoManager);
        // Alt+double-click resets the knob to the parameter's default, converted from normalised
        // to the slider's range.
        slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()), juce::ModifierKeys::altModifier);
    }

    return &slider;
}

void RavlundPanel::fillPresetBox()
{
    // Starting at −1 means the first preset always opens a new group.
    int group = -1;
    for (int index = 0; index < ravlund::kNumPresets; ++index)
    {
        const int presetGroup = ravlund::kPresets[index].group;
        // A heading is added only where the group changes, for group indices 0 to 3, and only if
        // its translation is not empty.
        if (presetGroup != group && presetGroup >= 0 && presetGroup < 4)
            if (const auto heading = sprak::trU (ravlund::kGroupNames[presetGroup]); heading.isNotEmpty())
                presetBox.addSectionHeading (heading);
        group = presetGroup;

        // Programs with an empty name are left out, but the others keep index + 1 as their ID, so
        // IDs always match program indices.
        if (const auto name = processor.getProgramName (index); name.isNotEmpty())
            presetBox.addItem (name, index + 1);
    }
}

juce::Slider* RavlundPanel::getKnob (const juce::String& paramID) const
{
    // Looks knobs up by parameter ID; any ID not in this list gives nullptr.
    const std::pair<const char*, juce::Slider*> handles[] = {
        { "lengd", lengdKnob }, { "diameter", diameterKnob }, { "kondens", kondensKnob }, { "vakuum", vakuumKnob },
        { "insug", insugKnob }, { "sirap", sirapKnob },       { "rost", rostKnob },       { "skarv", skarvKnob },
        { "blandning", blandningKnob }, { "niva", nivaKnob },
    };
    for (auto [id, slider] : handles)
        if (paramID == id)
            return slider;
    return nullptr;
}

juce::Button& RavlundPanel::getDice (Section section)
{
    return section == Section::tunnel ? tunnelDice : section == Section::tryck ? static_cast<juce::Button&> (tryckDice) : substansDice;
}

//==============================================================================
void RavlundPanel::resized()
{
    // All coordinates are in the panel's own 1000 × 640 units; the editor's transform does the
    // zoom.
    presetBox.setBounds (736, 30, 236, 32);
    tunnel.setBounds (28, 96, 944, 212);

    juce::Button* dice[] = { &tunnelDice, &tryckDice, &substansDice };
    for (int j = 0; j < 3; ++j)
        dice[j]->setBounds (kCardX[j] + 268, 330, 22, 22);

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        auto& knob = *knobs[k];
        const int boxHeight = knob.slider.getTextBoxHeight();

        // Knob k goes on card k / 3 in column k % 3. For example k = 4 (insug) gives card 1,
        // column 1, at x = kCardX[1] + 104.
        if (k < 9)
        {
            const int x = kCardX[k / 3] + 8 + 96 * static_cast<int> (k % 3);
            knob.caption.setBounds (x, 362, 96, 16);
            // The slider's height is the dial plus its text box below; niva's compact dial gets 44
            // px instead of 76.
            knob.slider.setBounds (x, 380, 96, boxHeight + 76);
        }
        else
        {
            knob.caption.setBounds (876, 556, 96, 16);
            knob.slider.setBounds (876, 574, 96, boxHeight + 44);
        }
    }

    synkBox.setBounds (364, 492, 272, 28);
    kastButton.setBounds (28, 566, 120, 50);
    knuffButton.setBounds (158, 566, 110, 50);
}

//==============================================================================
void RavlundPanel::setPlain (const char* paramID, float plainValue)
{
    // Each value becomes a gesture of its own, converted from plain to normalised. IDs the tree
    // does not know are skipped.
    if (auto* param = processor.apvts.getParameter (paramID))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
        param->endChangeGesture();
    }
}

void RavlundPanel::presetsNoLongerMatch()
{
    processor.leaveProgram();
    // Without notification, so clearing the box does not run onChange and select a program.
    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void RavlundPanel::showProgram()
{
    // Shows ID 0, which is the "PRESET" text, whenever the processor reports no program shown.
    presetBox.setSelectedId (processor.isProgramShown() ? processor.getCurrentProgram() + 1 : 0, juce::dontSendNotification);
}

void RavlundPanel::chooseSynk()
{
    // An index of −1 means nothing is selected, so there is nothing to set.
    if (synkAttachment == nullptr || synkBox.getSelectedItemIndex() < 0)
        return;

    processor.beginEditorEdit ("Insug synk", { "synk" });
    // The attachment converts the index to the parameter's normalised value and makes a begin, set
    // and end gesture.
    synkAttachment->setValueAsCompleteGesture (static_cast<float> (synkBox.getSelectedItemIndex()));
    processor.endEditorEdit();
}

const Knob* RavlundPanel::knobOf (const juce::Slider* slider) const
{
    for (const auto& knob : knobs)
        if (&knob->slider == slider)
            return knob.get();
    return nullptr;
}

void RavlundPanel::sliderDragStarted (juce::Slider* slider)
{
    // A drag opens an edit captioned with the parameter's name, cut to 64 characters.
    if (const auto* knob = knobOf (slider))
        if (auto* param = processor.apvts.getParameter (knob->paramID))
            processor.beginEditorEdit (param->getName (64), { knob->paramID });
}

void RavlundPanel::sliderDragEnded (juce::Slider* slider)
{
    const auto* knob = knobOf (slider);
    // The parameter ID is passed only when the change came from the wheel; otherwise nullptr is
    // passed.
    processor.endEditorEdit (knob != nullptr && knob->slider.wheeling ? knob->paramID : nullptr);
}

void RavlundPanel::rollAll()
{
    const auto ids = drawnIds ({ Section::tunnel, Section::tryck, Section::substans });
    processor.beginEditorEdit ("KAST", ids);
    // One local generator is seeded from rng, so the whole roll uses a single sequence and rng
    // moves on by one int for each roll.
    juce::Random local (rng.nextInt());
    for (auto section : { Section::tunnel, Section::tryck, Section::substans })
    {
        ravlund::randomiser::drawSection (section, local, [this] (const char* id, float v) { setPlain (id, v); });
        presetsNoLongerMatch();
    }
    processor.endEditorEdit();
}

void RavlundPanel::rollSection (Section section)
{
    const auto ids = drawnIds ({ section });
    processor.beginEditorEdit (cardTitle (section), ids);
    juce::Random local (rng.nextInt());
    ravlund::randomiser::drawSection (section, local, [this] (const char* id, float v) { setPlain (id, v); });
    presetsNoLongerMatch();
    processor.endEditorEdit();
}

void RavlundPanel::nudge()
{
    processor.beginEditorEdit ("KNUFF", ravlund::randomiser::kKnuffIds);
    for (const char* id : ravlund::randomiser::kKnuffIds)
    {
        if (auto* param = processor.apvts.getParameter (id))
        {
            // getValue is already normalised, so nudged works in 0 to 1. Each parameter takes one
            // float from rng in kKnuffIds order.
            const float moved = ravlund::randomiser::nudged (param->getValue(), rng.nextFloat());
            param->beginChangeGesture();
            param->setValueNotifyingHost (moved);
            param->endChangeGesture();
        }
    }
    presetsNoLongerMatch();
    processor.endEditorEdit();
}

//==============================================================================
float RavlundPanel::meterFraction (float x)
{
    // Written as a negation so that zero, negative values and NaN all read as silence.
    if (! (x > 0.0f))
        return 0.0f;

    // Maps −60 to 0 dB onto 0 to 1. For example x = 0.1 gives −20 dB, then 40 / 60 ≈ 0.67;
    // anything above 0 dB is held at 1.
    const float db = 20.0f * std::log10 (x);
    if (db <= -60.0f)
        return 0.0f;
    return std::min ((db + 60.0f) / 60.0f, 1.0f);
}

void RavlundPanel::timerCallback()
{
    // Rises at once to a new peak and falls 14 % of the way toward the published value each tick.
    // From 1 with silence in: 0.86, then about 0.74.
    const auto follow = [] (float& smoothed, float published)
    { smoothed = published > smoothed ? published : 0.14f * published + 0.86f * smoothed; };

    follow (inSmoothed, processor.inputPeak.load());
    follow (roomSmoothed, processor.wetPeak.load());
    vakuumGain = processor.vakuumGain.load();

    // Scaled by four, so a smoothed room peak of 0.25 already drives the tunnel view at full.
    tunnel.level = juce::jlimit (0.0f, 1.0f, 4.0f * roomSmoothed);
    tunnel.vakuumGain = vakuumGain;
    tunnel.repaint();

    if (auto* synk = processor.apvts.getRawParameterValue ("synk"))
    {
        // synk value 0 is FRI. The state is compared first, so setEnabled is called only when it
        // actually changes.
        const bool free = std::lround (synk->load()) == 0;
        if (insugKnob->isEnabled() != free)
            insugKnob->setEnabled (free);
    }

    // Follow every program the host applies, the same one again included;
    // after a roll the box keeps showing "PRESET" until a program is applied.
    if (const int changes = processor.getProgramChangeCount(); changes != programChangesSeen)
    {
        programChangesSeen = changes;
        showProgram();
    }

    // Only the meter strip is repainted each tick: x 300 to 880 and y 560 to 630, which covers the
    // three rows at y 570, 590 and 610.
    repaint (300, 560, 580, 70);
}

//==============================================================================
void RavlundPanel::paint (juce::Graphics& g)
{
    using namespace RavlundColours;

    g.fillAll (bg);

    // The same half-pixel inset as the buttons, so the 1 px outline is crisp.
    const auto body = juce::Rectangle<float> (0.5f, 0.5f, std::max (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                              std::max (0.0f, static_cast<float> (getHeight()) - 1.0f));
    g.setColour (panel);
    g.fillRoundedRectangle (body, 14.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (body, 14.0f, 1.0f);

    // Measuring the title takes a text layout: only when it is painted, not
    // at every meter repaint.
    if (g.clipRegionIntersects (kTitleArea))
    {
        g.setColour (white);
        const auto title = sprak::tr ("RAVLUND");
        // The font starts at 42 px and shrinks until the title fits the 211 px area.
        g.setFont (ravlundFontToFit (title, static_cast<float> (kTitleArea.getWidth()), 42.0f, true, 0.14f));
        g.drawText (title, kTitleArea, juce::Justification::centredLeft, true);
    }

    g.setColour (grey);
    g.setFont (ravlundFont (11.0f, true, 0.22f));
    g.drawText (sprak::trU ("KÄLLARKAMMARE · ASYMMETRISK TUNNEL"), juce::Rectangle<int> (290, 30, 360, 16),
                juce::Justification::centredLeft, false);

    g.setColour (edge);
    g.fillRect (28, 82, 944, 1);

    const char* titles[] = { "TUNNEL", "TRYCK", "SUBSTANS" };
    const char* subtitles[] = { "rummets geometri", "dynamiken", "karaktären" };
    for (int j = 0; j < 3; ++j)
    {
        const int x = kCardX[j];
        const auto xf = static_cast<float> (x);
        g.setColour (card);
        // Each card is 304 × 214 at y = 322; its outline is inset by half a pixel to sit on pixel
        // centres.
        g.fillRoundedRectangle (juce::Rectangle<float> (xf, 322.0f, 304.0f, 214.0f), 10.0f);
        g.setColour (edge);
        g.drawRoundedRectangle (juce::Rectangle<float> (xf + 0.5f, 322.5f, 303.0f, 213.0f), 10.0f, 1.0f);

        // Card titles are names, the same in every language.
        g.setColour (grey);
        g.setFont (ravlundFont (11.0f, true, 0.24f));
        g.drawText (titles[j], juce::Rectangle<int> (x + 16, 334, 120, 14), juce::Justification::centredLeft, false);

        g.setColour (dim);
        g.setFont (juce::Font (juce::FontOptions (11.0f)));
        g.drawText (sprak::trU (subtitles[j]), juce::Rectangle<int> (x + 100, 334, 160, 14), juce::Justification::centredLeft, false);
    }

    const std::pair<float, const char*> captions[] = { { 44.0f, "4 RÖR · HOUSEHOLDER · MAX 0.97" },
                                                       { 684.0f, "MONO-GRIP 150 Hz · ALLTID PÅ" } };
    for (auto [x, caption] : captions)
    {
        g.setColour (edgeHi);
        // The two captioned boxes are as wide as the synk box (272) and flank it on either side.
        g.drawRoundedRectangle (juce::Rectangle<float> (x + 0.5f, 494.5f, 272.0f, 24.0f), 4.0f, 1.0f);
        g.setColour (RavlundColours::text);
        g.setFont (ravlundValueFont (11.0f));
        g.drawText (sprak::trU (caption), juce::Rectangle<float> (x, 494.0f, 272.0f, 25.0f), juce::Justification::centred, false);
    }

    g.setColour (edge);
    g.fillRect (28, 548, 944, 1);

    drawMeter (g, "IN", meterFraction (inSmoothed), RavlundColours::text, 0);
    drawMeter (g, "RUMMET", meterFraction (roomSmoothed), amber, 1);
    // Drawn as 1 − gain, so full gain leaves the bar empty and deeper vakuum fills it.
    drawMeter (g, "VAKUUM", 1.0f - vakuumGain, rust, 2);
}

void RavlundPanel::drawMeter (juce::Graphics& g, const juce::String& label, float value, juce::Colour colour, int row)
{
    // The rows are 20 px apart, starting at y = 570.
    const int y = 570 + 20 * row;
    const auto yf = static_cast<float> (y);

    g.setColour (RavlundColours::grey);
    g.setFont (ravlundFont (9.0f, true, 0.22f));
    g.drawText (sprak::tr (label), juce::Rectangle<int> (300, y, 70, 12), juce::Justification::centredLeft, true);

    g.setColour (RavlundColours::well);
    g.fillRoundedRectangle (juce::Rectangle<float> (374.0f, yf + 1.0f, 446.0f, 10.0f), 3.0f);

    g.setColour (colour);
    // The value is clamped, so the bar never grows past the 446 px well.
    g.fillRoundedRectangle (juce::Rectangle<float> (374.0f, yf + 1.0f, 446.0f * juce::jlimit (0.0f, 1.0f, value), 10.0f), 3.0f);
}
