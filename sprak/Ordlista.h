#pragma once

// Every interface text that has an English twin, Swedish first, as UTF-8.
// Keys are whole texts exactly as the interface shows them (spacing, case and
// middle dots included), never words to be replaced inside longer texts; the
// one composed text is a menu verb with its object (trFras).
// Where a key appears twice the first row wins.
namespace sprak
{

struct Par
{
    const char* sv;
    const char* en;
};

inline constexpr Par kOrdlista[] = {
    { "RÖREN · 11 : 17 : 29 : 43", "THE PIPES · 11 : 17 : 29 : 43" },
    { "SKARV  L / R", "SPLIT  L / R" },
    { "RESONANS", "RESONANCE" },
    { "SVANS", "TAIL" },
    { "INSUG", "INTAKE" },
    { "VAKUUM NU", "VACUUM NOW" },
    { "LÄNGD", "LENGTH" },
    { "KONDENS", "CONDENSATION" },
    { "VAKUUM", "VACUUM" },
    { "SIRAP", "SYRUP" },
    { "ROST", "RUST" },
    { "SKARV", "SPLIT" },
    { "BLANDNING", "MIX" },
    { "NIVÅ", "LEVEL" },
    { "Tunnelns längd. Styr alla fyra rören samtidigt.", "The tunnel's length. Controls all four pipes at once." },
    { "Rörets resonans. Lågt = stort tryckrör, högt = trångt ihåligt rör.", "The pipe's resonance. Low = big pressure pipe, high = narrow hollow pipe." },
    { "Fuktiga väggar. Mer kondens = mörkare och kortare svans.", "Damp walls. More condensation = darker and shorter tail." },
    { "Hur mycket rummet trycks ner när ett slag kommer in.", "How much the room is pushed down when a hit comes in." },
    { "Hur fort rummet sugs tillbaka efter slaget. Används när SYNK står på FRI.", "How fast the room is sucked back after the hit. Used when SYNC is on FREE." },
    { "Fördröjer bara mellanregistret 300–800 Hz i rummet. Knack blir gummiaktiga.", "Delays only the mid range 300–800 Hz in the room. Knocks turn rubbery." },
    { "Mättnad, bara på rummet. Det torra ljudet rörs inte.", "Saturation, only on the room. The dry sound is not touched." },
    { "Klyver stereobilden: vänster in i tunneln efter 13 ms, höger efter 19 ms.", "Splits the stereo image: left into the tunnel after 13 ms, right after 19 ms." },
    { "Torrt/blött. Allt under 150 Hz är alltid torrt och mono.", "Dry/wet. Everything below 150 Hz is always dry and mono." },
    { "Nytt rum, alltid inom genren", "A new room, always within the genre" },
    { "RÖR", "PIPE" },
    { "SCHAKT", "SHAFT" },
    { "SUG", "SUCTION" },
    { "LÄCKA", "LEAK" },
    { "INSUG FRI", "INTAKE FREE" },
    { "SYNK 1/32", "SYNC 1/32" },
    { "SYNK 1/16", "SYNC 1/16" },
    { "SYNK 1/8", "SYNC 1/8" },
    { "SYNK 1/4", "SYNC 1/4" },
    { "Lås INSUG till takten. FRI = använd INSUG-ratten.", "Lock INTAKE to the tempo. FREE = use the INTAKE knob." },
    { "KÄLLARKAMMARE · ASYMMETRISK TUNNEL", "BASEMENT CHAMBER · ASYMMETRIC TUNNEL" },
    { "TRYCK", "PRESSURE" },
    { "SUBSTANS", "SUBSTANCE" },
    { "rummets geometri", "the room's geometry" },
    { "karaktären", "the character" },
    { "4 RÖR · HOUSEHOLDER · MAX 0.97", "4 PIPES · HOUSEHOLDER · MAX 0.97" },
    { "MONO-GRIP 150 Hz · ALLTID PÅ", "MONO GRIP 150 Hz · ALWAYS ON" },
    { "RUMMET", "THE ROOM" },
    { "Släng tärningen för bara den här sektionen", "Roll the dice for just this section" },
    { "KAST", "ROLL" },
    { "KNUFF", "NUDGE" },
    { "Längd", "Length" },
    { "Kondens", "Condensation" },
    { "Vakuum", "Vacuum" },
    { "Insug", "Intake" },
    { "Insug synk", "Intake sync" },
    { "FRI", "FREE" },
    { "Sirap", "Syrup" },
    { "Rost", "Rust" },
    { "Skarv", "Split" },
    { "Blandning", "Mix" },
    { "Nivå", "Level" },
    // The TRYCK card's subtitle and KNUFF's tooltip.
    { "dynamiken", "the dynamics" },
    { "Små förändringar av det du har", "Small changes to what you have" },
    // The right-click menu's undo and redo. trFras puts each together from
    // the verb's row and the caption's own ("Ångra Längd", "Undo Length").
    { "Ångra", "Undo" },
    { "Gör om", "Redo" },
    // A die's entry names its card as the card shows it, and card titles are
    // names, the same in both languages; these two words alone have English
    // rows elsewhere, so their entries are whole rows.
    { "Ångra TRYCK", "Undo TRYCK" },
    { "Ångra SUBSTANS", "Undo SUBSTANS" },
    { "Gör om TRYCK", "Redo TRYCK" },
    { "Gör om SUBSTANS", "Redo SUBSTANS" },
};

} // namespace sprak
