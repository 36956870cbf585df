// RAVLUND's LV2 driven the way Linux hosts drive it: every parameter an input
// control port, set by the host and read back from the plug-in's saved state.
// The bundle is loaded through lilv, as jalv, Ardour and Audacity load it;
// each row starts from a fresh instance.

#include "processor/Presets.h"
#include "support/Display.h"
#include "support/HostX11.h"
#include "support/Lv2Host.h"
#include "support/RealtimeGuard.h"
#include "support/TemporaryHome.h"

#include <juce_core/juce_core.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/atom/atom.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/buf-size/buf-size.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/instance-access/instance-access.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/options/options.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/state/state.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/ui/ui.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lilv/lilv.h>

// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

using testsupport::Lv2Host;

namespace
{
// The URI the lilv world is searched for, and the URI the editor is instantiated with in UiHost.
constexpr const char* kPluginUri = "urn:vandrofon:ravlund";
// The only state key the store and retrieve callbacks act on. Values stored under any other key
// are dropped by store, and retrieve returns nothing for them.
constexpr const char* kStateKey = "urn:vandrofon:ravlund:StateString";

// The parameter IDs, in the layout's order: the ports' symbols.
const std::vector<std::string> kIds { "lengd", "diameter", "kondens", "vakuum", "insug", "synk",
                                      "sirap", "rost",     "skarv",   "blandning", "niva" };

// Bounds of one parameter in plain units. They are checked against the ports' lv2:minimum and
// lv2:maximum, and they scale the tolerances and the sweep in RunAllocatesNothingWhilePortsChange.
struct Range
{
    float minimum, maximum;
};

// Each parameter's range in plain units (ms, Hz, fractions, the choice index, dB).
const std::map<std::string, Range> kRanges {
    { "lengd", { 5.0f, 85.0f } },  { "diameter", { 150.0f, 600.0f } }, { "kondens", { 0.0f, 1.0f } },
    { "vakuum", { 0.0f, 1.0f } },  { "insug", { 10.0f, 500.0f } },     { "synk", { 0.0f, 4.0f } },
    { "sirap", { 0.0f, 40.0f } },  { "rost", { 0.0f, 1.0f } },         { "skarv", { 0.0f, 1.0f } },
    { "blandning", { 0.0f, 1.0f } }, { "niva", { -24.0f, 6.0f } },
};

using Values = std::map<std::string, float>;

// What a saved state holds: the program and the eleven plain values.
struct Decoded
{
    // Stays -1 when the text cannot be decoded or the XML has no "program" attribute.
    int program = -1;
    // Keyed by each PARAM element's "id". If an id appears twice, the later element overwrites the
    // earlier.
    Values values;
};

// Reads a 32-bit length from bytes 4 to 7 (host byte order, through memcpy) and parses that many
// bytes of UTF-8 XML starting at byte 8. Any failure returns program -1 and no values, so a later
// expectValues stops at its first missing id. Example: a 108-byte block with length 100 passes
// (100 + 8 = 108), while length 101 is rejected.
Decoded decodeState (const std::string& base64)
{
    Decoded result;
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (juce::String (base64)) || block.getSize() < 9)
        return result;

    // memcpy rather than a cast, because the offset into the block need not be aligned for a
    // uint32.
    std::uint32_t length = 0;
    std::memcpy (&length, static_cast<const char*> (block.getData()) + 4, 4);
    if (length + 8u > block.getSize())
        return result;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length));
    if (xml == nullptr)
        return result;

    result.program = xml->getIntAttribute ("program", -1);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        result.values[param->getStringAttribute ("id").toStdString()] = (float) param->getDoubleAttribute ("value");
    return result;
}

// One hundred-thousandth of the parameter's span. Examples: diameter 450 × 1e-5 = 0.0045 Hz, niva
// 30 dB → 0.0003 dB, and the 0..1 fractions 1e-5. kRanges.at throws for an id that has no range.
float tolerance (const std::string& id)
{
    const auto& r = kRanges.at (id);
    return 1.0e-5f * (r.maximum - r.minimum);
}

// The values program `index` sets, from the program table, with "niva" as given.
Values programValues (int index, float niva)
{
    // The preset table supplies ten values, matched by position to kPresetParameterIds. niva is
    // not among them, so the caller supplies it. The index is not bounds-checked; callers pass 0,
    // 13 or a programIndex result checked to be non-negative.
    Values v { { "niva", niva } };
    for (int i = 0; i < 10; ++i)
        v[ravlund::kPresetParameterIds[i]] = ravlund::kPresets[index].values[i];
    return v;
}

// Exact byte comparison of UTF-8 names. The first match wins, and -1 means no program has that
// name.
int programIndex (const char* utf8Name)
{
    for (int i = 0; i < ravlund::kNumPresets; ++i)
        if (std::strcmp (ravlund::kPresets[i].name, utf8Name) == 0)
            return i;
    return -1;
}

//==============================================================================
// The bundle under test, and nothing else, in a lilv world.
struct World
{
    // Loads only RAVLUND_LV2_BUNDLE, not every installed bundle, so lookups cannot find another
    // copy of the plug-in. The path gets a trailing slash because lilv takes a bundle as a
    // directory URI. plugin stays null if the URI is not in the bundle, which every test asserts
    // against.
    World()
    {
        const auto path = juce::File (RAVLUND_LV2_BUNDLE).getFullPathName() + "/";
        auto* bundle = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world, kPluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    // Nodes are freed before the world that created them, including the preset copies handed out
    // by findPreset.
    ~World()
    {
        for (auto* n : { controlPort, inputPort, label, presetClass })
            lilv_node_free (n);
        for (auto* n : kept)
            lilv_node_free (n);
        lilv_world_free (world);
    }

    // The factory preset with this label, as a host's menu finds it.
    const LilvNode* findPreset (const std::string& name)
    {
        // Each related preset's resource is loaded before its rdfs:label is asked for, since a
        // preset's own file is what holds the label. If two presets share a label, the last one
        // found wins.
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        const LilvNode* found = nullptr;
        LILV_FOREACH (nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            if (LilvNode* text = lilv_world_get (world, preset, label, nullptr))
            {
                if (name == lilv_node_as_string (text))
                    found = preset;
                lilv_node_free (text);
            }
        }
        // The node belongs to the list: keep a copy that outlives it.
        if (found != nullptr)
            kept.push_back (lilv_node_duplicate (found));
        lilv_nodes_free (presets);
        // The returned node is owned by World and stays valid until World is destroyed. Callers
        // must not free it.
        return found != nullptr ? kept.back() : nullptr;
    }

    // Declared before the nodes below: members initialize in declaration order, and each of those
    // nodes is created in this world.
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvNode* controlPort = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    LilvNode* inputPort = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");
    // Duplicated preset nodes returned by findPreset, freed in ~World.
    std::vector<LilvNode*> kept;
};

//==============================================================================
// One instance as a host runs it: every port connected, each control input
// at its lv2:default before the first run(), the plug-in's state read back
// through its state interface.
class Instance
{
public:
    // The options must be filled in before instantiation, because the plug-in receives them
    // through features at that point. A zeroed entry ends the option list. A null instance leaves
    // every port unconnected and ok() false.
    explicit Instance (World& w) : world (w)
    {
        maxBlock = 512;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock),
                       host.map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        instance = lilv_plugin_instantiate (world.plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        // Every port's symbol is recorded, but only control ports are connected in this loop. The
        // atom and audio ports are connected below by symbol, and symbols.at throws if the bundle
        // lacks one of them.
        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        // Sized once and never resized afterwards: the plug-in holds pointers into this vector for
        // every control port.
        controls.assign (numPorts, 0.0f);
        for (std::uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (world.plugin, i);
            symbols[lilv_node_as_string (lilv_port_get_symbol (world.plugin, port))] = i;
            if (lilv_port_is_a (world.plugin, port, world.controlPort))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (world.plugin, port, &def, nullptr, nullptr);
                // A control port without an lv2:default starts at 0.
                controls[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        // An empty input sequence: its size covers only the body header, so run() delivers no
        // events.
        events.atom = { sizeof (LV2_Atom_Sequence_Body), host.map (LV2_ATOM__Sequence) };
        // 16384 eight-byte words, 131072 bytes, for the plug-in's output atom port.
        reply.resize (1 << 14);
        lilv_instance_connect_port (instance, symbols.at ("in"), &events);
        lilv_instance_connect_port (instance, symbols.at ("out"), reply.data());
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign ((size_t) maxBlock, 0.0f);
            out[c].assign ((size_t) maxBlock, 0.0f);
            lilv_instance_connect_port (instance, symbols.at ("audio_in_" + std::to_string (c + 1)), in[c].data());
            lilv_instance_connect_port (instance, symbols.at ("audio_out_" + std::to_string (c + 1)), out[c].data());
        }
        // Fetched before activation. A plug-in without the state interface leaves this null, and
        // ok() reports it.
        stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        // Activated only after every port is connected.
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // False also when the state interface is missing, since saveState and restoreState dereference
    // it.
    bool ok() const { return instance != nullptr && stateInterface != nullptr; }
    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
    // Path of the plug-in's shared library, so UiHost can dlopen the same binary and find its UI
    // descriptor there.
    std::string library() const
    {
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (world.plugin)), nullptr);
        std::string result = path != nullptr ? path : "";
        lilv_free (path);
        return result;
    }

    // Linear search of the symbol map. An index no port has comes back as "port N" for messages.
    std::string symbolOf (std::uint32_t index) const
    {
        for (const auto& [symbol, i] : symbols)
            if (i == index)
                return symbol;
        return "port " + std::to_string (index);
    }

    // Throws std::out_of_range for a symbol the plug-in does not have.
    std::uint32_t port (const std::string& symbol) const { return symbols.at (symbol); }
    // A reference into the connected buffer: writing through it changes what the plug-in reads at
    // its next run().
    float& control (const std::string& symbol) { return controls[port (symbol)]; }

    // One block of quiet noise. The plug-in never writes its own input ports.
    void run (std::uint32_t frames = 256)
    {
        // Noise of ±0.005 from a fixed-seed generator. frames must not exceed maxBlock (512), the
        // length of the audio buffers.
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                in[c][i] = 0.01f * (rng.nextFloat() - 0.5f);

        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (reply.data());
        // The output port's capacity is reset before every run, as LV2 expects for an output atom
        // port: an atom:Chunk whose size is the buffer minus the atom header, 131072 − 8 = 131064
        // bytes.
        sequence->atom = { static_cast<std::uint32_t> (reply.size() * sizeof (reply[0]) - sizeof (LV2_Atom)), host.map (LV2_ATOM__Chunk) };

        // Snapshots of the input controls are compared byte by byte, so a NaN that stays NaN is
        // not reported as a change, though NaN != NaN.
        const auto before = inputControls();
        {
            // Allocations and frees are counted only while the guard is in scope, so only the
            // plug-in's run() is measured, not the snapshots around it.
            const testsupport::RealtimeGuard guard;
            lilv_instance_run (instance, frames);
            allocations = guard.allocations();
            frees = guard.frees();
        }
        const auto after = inputControls();
        for (size_t i = 0; i < before.size(); ++i)
            if (std::memcmp (&before[i], &after[i], sizeof (float)) != 0)
                ADD_FAILURE() << "run() wrote input port " << i << ": " << before[i] << " became " << after[i];
    }

    // One write and one run, so the new value is applied at exactly the next run().
    void set (const std::string& symbol, float value)
    {
        control (symbol) = value;
        run();
    }

    // saved is cleared first, so a save that stores nothing under kStateKey returns an empty
    // string.
    std::string saveState()
    {
        saved.clear();
        stateInterface->save (lilv_instance_get_handle (instance), store, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return saved;
    }

    Decoded state() { return decodeState (saveState()); }

    // toRestore stays a member so the pointer that retrieve returns remains valid for the whole
    // restore call.
    void restoreState (const std::string& text)
    {
        toRestore = text;
        stateInterface->restore (lilv_instance_get_handle (instance), retrieve, this, 0, features);
    }

    // A lilv state (a preset, a saved state) as a host restores it: port
    // values and the plug-in's state, or the port values alone.
    void restore (const LilvState* state, bool portValuesOnly = false)
    {
        // With portValuesOnly, only the port values reach setPortValue and the plug-in's restore
        // is never called. Otherwise lilv sets the ports and also hands the saved properties to
        // the plug-in.
        if (portValuesOnly)
            lilv_state_emit_port_values (state, setPortValue, this);
        else
            lilv_state_restore (state, instance, setPortValue, this, 0, features);
    }

    Lv2Host host;
    // Reset at every run(), not accumulated over runs.
    int allocations = 0, frees = 0; // by the last run()

private:
    // Values of the control input ports in the symbol map's order, which is alphabetical by
    // symbol. That order is the same on every call, so two snapshots compare element by element.
    std::vector<float> inputControls() const
    {
        std::vector<float> values;
        for (const auto& [symbol, index] : symbols)
        {
            const LilvPort* p = lilv_plugin_get_port_by_index (world.plugin, index);
            if (lilv_port_is_a (world.plugin, p, world.controlPort) && lilv_port_is_a (world.plugin, p, world.inputPort))
                values.push_back (controls[index]);
        }
        return values;
    }

    // Keeps only the kStateKey value, cut at its first NUL or at size, so the string's terminator
    // is not included. Other keys report success and are discarded.
    static LV2_State_Status store (LV2_State_Handle handle, std::uint32_t key, const void* value, size_t size, std::uint32_t, std::uint32_t)
    {
        auto& self = *static_cast<Instance*> (handle);
        if (key == self.host.map (kStateKey))
            self.saved.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    }

    // The reported size counts the terminating NUL, as an atom:String's does.
    static const void* retrieve (LV2_State_Handle handle, std::uint32_t key, size_t* size, std::uint32_t* type, std::uint32_t* flags)
    {
        auto& self = *static_cast<Instance*> (handle);
        if (key != self.host.map (kStateKey))
            return nullptr;
        *size = self.toRestore.size() + 1;
        *type = self.host.map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self.toRestore.c_str();
    }

    // Symbols the plug-in lacks are ignored. Float, Double and Int values of the matching size are
    // converted to float, and any other type leaves the port unchanged.
    static void setPortValue (const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type)
    {
        auto& self = *static_cast<Instance*> (user);
        const auto it = self.symbols.find (symbol);
        if (it == self.symbols.end())
            return;
        float v = 0.0f;
        if (type == self.host.map (LV2_ATOM__Float) && size == sizeof (float))
            std::memcpy (&v, value, sizeof (float));
        else if (type == self.host.map (LV2_ATOM__Double) && size == sizeof (double))
            v = (float) *static_cast<const double*> (value);
        else if (type == self.host.map (LV2_ATOM__Int) && size == sizeof (std::int32_t))
            v = (float) *static_cast<const std::int32_t*> (value);
        else
            return;
        self.controls[it->second] = v;
    }

    World& world;
    std::int32_t maxBlock = 0;
    // One instance option, the maximum block length as an atom:Int, then the terminator.
    LV2_Options_Option options[2] {};
    // boundedBlockLength carries no data; it tells the plug-in that run() never exceeds
    // maxBlockLength.
    LV2_Feature mapFeature { LV2_URID__map, &host.mapFeature }, unmapFeature { LV2_URID__unmap, &host.unmapFeature },
        bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr }, optionsFeature { LV2_OPTIONS__options, options };
    // The null entry ends the feature list.
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &bounded, &optionsFeature, nullptr };
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    std::map<std::string, std::uint32_t> symbols;
    std::vector<float> controls;
    std::vector<float> in[2], out[2];
    LV2_Atom_Sequence events {};
    std::vector<std::uint64_t> reply; // 8-byte aligned, as atoms are
    std::string saved, toRestore;
    // Fixed seed, so every instance feeds the same noise sequence.
    juce::Random rng { 7 };
};

// Only the ids in expected are checked, and extra values in the saved state pass. ASSERT_EQ
// returns from this helper only, so a missing id skips the remaining ids of this call while the
// test goes on.
void expectValues (const Decoded& got, const Values& expected, const char* what)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ (got.values.count (id), 1u) << what << ": no " << id << " in the saved state";
        EXPECT_NEAR (got.values.at (id), value, tolerance (id)) << what << ": " << id;
    }
}
} // namespace

//==============================================================================
TEST (Lv2Ports, ElevenAfterTheOldPortsWithTheRangesAndANewInstancesValues)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);
    Instance fresh (w);
    ASSERT_TRUE (fresh.ok());
    // Read before any run(), so it is a new instance's own state.
    const auto held = fresh.state();

    // The ports earlier versions had keep their indices and symbols.
    const std::vector<std::string> old { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out",
                                         "latency",    "freeWheeling", "enabled" };
    // Nine earlier ports plus eleven parameter ports: twenty in all.
    ASSERT_EQ (lilv_plugin_get_num_ports (w.plugin), old.size() + kIds.size());
    for (std::uint32_t i = 0; i < old.size() + kIds.size(); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
        if (i < old.size())
        {
            EXPECT_EQ (symbol, old[i]) << "port " << i;
            continue;
        }

        // The parameter ports follow the old ones, indices 9 to 19, in kIds order.
        const auto& id = kIds[i - old.size()];
        SCOPED_TRACE (id);
        EXPECT_EQ (symbol, id) << "port " << i;
        EXPECT_TRUE (lilv_port_is_a (w.plugin, port, w.controlPort) && lilv_port_is_a (w.plugin, port, w.inputPort));

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (w.plugin, port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), kRanges.at (id).minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), kRanges.at (id).maximum);
        // A host that puts each port at its lv2:default must land on exactly the values a new
        // instance already holds.
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), held.values.at (id)) << "a new instance's own value";
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        auto* optional = lilv_new_uri (w.world, LV2_CORE__connectionOptional);
        // lv2:connectionOptional on each parameter port.
        EXPECT_TRUE (lilv_port_has_property (w.plugin, port, optional)) << "hosts with older sessions leave it unconnected";
        lilv_node_free (optional);
    }

    // A new instance: program 0's values and 0 dB.
    EXPECT_EQ (held.program, 0);
    expectValues (held, programValues (0, 0.0f), "a new instance");

    // Its name is the parameter's Swedish one in plain ASCII, the same in
    // every locale (lilv picks a name by LANG): MusE keeps a value under the
    // name with each letter outside ASCII as '?', and finds it by that name.
    const std::pair<const char*, const char*> names[] = {
        { "lengd", "Langd" }, { "diameter", "Diameter" }, { "kondens", "Kondens" }, { "vakuum", "Vakuum" },
        { "insug", "Insug" }, { "synk", "Insug synk" }, { "sirap", "Sirap" }, { "rost", "Rost" },
        { "skarv", "Skarv" }, { "blandning", "Blandning" }, { "niva", "Niva" },
    };
    // setenv changes the whole process, so the old LANG is kept and put back afterwards.
    const char* const oldLang = std::getenv ("LANG");
    const std::string keptLang = oldLang != nullptr ? oldLang : "";

    // Each locale must give the same ASCII name.
    for (const char* lang : { "C", "C.UTF-8", "sv_SE.UTF-8" })
    {
        setenv ("LANG", lang, 1);

        for (const auto& [symbol, expected] : names)
        {
            LilvNode* sym = lilv_new_string (w.world, symbol);
            LilvNode* name = lilv_port_get_name (w.plugin, lilv_plugin_get_port_by_symbol (w.plugin, sym));
            lilv_node_free (sym);
            ASSERT_NE (name, nullptr) << symbol;
            EXPECT_STREQ (lilv_node_as_string (name), expected) << symbol << ", LANG=" << lang;
            lilv_node_free (name);
        }
    }

    // LANG is restored if it was set, and removed if it was not.
    if (oldLang != nullptr)
        setenv ("LANG", keptLang.c_str(), 1);
    else
        unsetenv ("LANG");
}

TEST (Lv2Ports, AChangedPortAppliesAtTheNextRun)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);

    // One case: the writes to make, and the value one parameter must end at. Every other parameter
    // must still hold program 0's value.
    struct Row
    {
        const char* what;
        std::vector<std::pair<std::string, float>> writes; // each followed by a run()
        std::string id;
        float expected;
    };
    // synk lands on the nearest whole index: 1.4 → 1 and 0.6 → 1. It is clamped at both ends: 9 →
    // 4 and −3 → 0. lengd 400 clamps to 85. A NaN or infinite write keeps the last applied value:
    // 45 for lengd, the default 0 for niva. A finite write after a NaN still applies.
    const Row rows[] = {
        { "lengd", { { "lengd", 45.0f } }, "lengd", 45.0f },
        { "diameter", { { "diameter", 333.0f } }, "diameter", 333.0f },
        { "kondens", { { "kondens", 0.7f } }, "kondens", 0.7f },
        { "vakuum", { { "vakuum", 0.15f } }, "vakuum", 0.15f },
        { "insug", { { "insug", 250.0f } }, "insug", 250.0f },
        { "synk by its index", { { "synk", 4.0f } }, "synk", 4.0f },
        { "synk between two indices, nearer the lower", { { "synk", 4.0f }, { "synk", 1.4f } }, "synk", 1.0f },
        { "synk between two indices, nearer the upper", { { "synk", 0.6f } }, "synk", 1.0f },
        { "synk above the last index", { { "synk", 9.0f } }, "synk", 4.0f },
        { "synk below the first index", { { "synk", -3.0f } }, "synk", 0.0f },
        { "sirap", { { "sirap", 17.5f } }, "sirap", 17.5f },
        { "rost", { { "rost", 0.55f } }, "rost", 0.55f },
        { "skarv", { { "skarv", 0.1f } }, "skarv", 0.1f },
        { "blandning", { { "blandning", 0.8f } }, "blandning", 0.8f },
        { "niva", { { "niva", -6.0f } }, "niva", -6.0f },
        { "a value outside the range", { { "lengd", 400.0f } }, "lengd", 85.0f },
        { "NaN is ignored", { { "lengd", 45.0f }, { "lengd", std::numeric_limits<float>::quiet_NaN() } }, "lengd", 45.0f },
        { "infinity is ignored", { { "niva", -std::numeric_limits<float>::infinity() } }, "niva", 0.0f },
        { "a finite value after a NaN", { { "lengd", std::numeric_limits<float>::quiet_NaN() }, { "lengd", 60.0f } }, "lengd", 60.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A fresh instance for each row, so no row sees an earlier row's writes.
        Instance instance (w);
        ASSERT_TRUE (instance.ok());
        // One run at the defaults first, so each write is a change from a value that has already
        // run.
        instance.run();
        for (const auto& [symbol, value] : row.writes)
            instance.set (symbol, value);

        const auto got = instance.state();
        Values expected = programValues (0, 0.0f);
        expected[row.id] = row.expected;
        expectValues (got, expected, row.what);
        EXPECT_EQ (got.program, 0) << "a port write leaves the program index";
    }
}

TEST (Lv2Ports, ARestoredStateWinsOverPortsThatDidNotChange)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);

    // The state to restore: "synk", "lengd" and "niva" moved in another instance.
    std::string saved;
    {
        Instance other (w);
        ASSERT_TRUE (other.ok());
        other.set ("synk", 4.0f);
        other.set ("lengd", 70.0f);
        other.set ("niva", -6.0f);
        saved = other.saveState();
    }
    const auto savedValues = decodeState (saved);
    // All eleven parameters must be in the saved state for the checks below to cover them.
    ASSERT_EQ (savedValues.values.size(), 11u);

    Instance instance (w);
    ASSERT_TRUE (instance.ok());
    // This instance's ports are moved away from the saved state before the restore.
    instance.set ("lengd", 30.0f);
    instance.set ("kondens", 0.9f);

    // Restored with the ports as they were (a host that saved no port values):
    // the state stands, at this run() and after the ports are written again
    // with what they held.
    instance.restoreState (saved);
    // The ports still hold 30 and 0.9, unchanged since their last run, so the restored lengd of 70
    // and the restored kondens must stand.
    instance.run();
    expectValues (instance.state(), savedValues.values, "restored");
    // The same values written again are still no change, so they must not override the restored
    // state.
    instance.set ("lengd", 30.0f);
    instance.set ("kondens", 0.9f);
    expectValues (instance.state(), savedValues.values, "unchanged ports written again");

    // A port that changes applies again.
    instance.set ("kondens", 0.3f);
    auto expected = savedValues.values;
    expected["kondens"] = 0.3f;
    expectValues (instance.state(), expected, "a port changed after the restore");
}

TEST (Lv2Ports, SavedWorkAndFactoryPresetsRestore)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);

    // A state jalv saved with version 1.1.0: the plug-in's state and no port
    // values for the parameters.
    {
        Instance instance (w);
        ASSERT_TRUE (instance.ok());
        instance.run();
        const auto path = juce::File (RAVLUND_LV2_FIXTURES).getChildFile ("state-1.1.0/state.ttl").getFullPathName();
        // The fixture is read with the instance's own URID map, so its URIDs match those the
        // plug-in gets.
        LilvState* state = lilv_state_new_from_file (w.world, &instance.host.mapFeature, nullptr, path.toRawUTF8());
        ASSERT_NE (state, nullptr) << path;
        instance.restore (state);
        lilv_state_free (state);
        instance.run();

        const auto got = instance.state();
        // The fixture holds program 13, niva −6 dB and kondens 0.9, with every other parameter at
        // program 13's values.
        EXPECT_EQ (got.program, 13);
        Values expected = programValues (13, -6.0f);
        expected["kondens"] = 0.9f;
        expectValues (got, expected, "the 1.1.0 state");
    }

    // A factory preset, as a host's preset menu loads it (port values and
    // state), and as Audacity applies it (the port values alone). "niva" is
    // in no program: it stays where the user put it.
    for (const bool portValuesOnly : { false, true })
    {
        SCOPED_TRACE (portValuesOnly ? "port values only" : "port values and state");
        Instance instance (w);
        ASSERT_TRUE (instance.ok());
        // niva at −6 and lengd at 44 before the preset. The preset must overwrite lengd with its
        // own value and leave niva at −6.
        instance.set ("niva", -6.0f);
        instance.set ("lengd", 44.0f);

        const auto index = programIndex ("Gruvort");
        ASSERT_GE (index, 0);
        const LilvNode* preset = w.findPreset ("Gruvort");
        ASSERT_NE (preset, nullptr);
        // The preset's state is built from the node findPreset loaded into the world.
        LilvState* state = lilv_state_new_from_world (w.world, &instance.host.mapFeature, preset);
        ASSERT_NE (state, nullptr);
        instance.restore (state, portValuesOnly);
        lilv_state_free (state);
        instance.run();

        const auto got = instance.state();
        expectValues (got, programValues (index, -6.0f), "Gruvort");
        // With port values alone, the plug-in's restore is never called, so its program index
        // stays at 0.
        EXPECT_EQ (got.program, portValuesOnly ? 0 : index) << "port values alone leave the program index";
        EXPECT_FLOAT_EQ (instance.control ("niva"), -6.0f) << "the preset holds no niva";
    }
}

TEST (Lv2Ports, RunAllocatesNothingWhilePortsChange)
{
    World w;
    ASSERT_NE (w.plugin, nullptr);
    Instance instance (w);
    ASSERT_TRUE (instance.ok());
    // Two runs before measuring, so allocations from the first blocks are not counted.
    instance.run();
    instance.run();

    for (int block = 0; block < 8; ++block)
    {
        for (size_t i = 0; i < kIds.size(); ++i)
        {
            const auto& r = kRanges.at (kIds[i]);
            // Each parameter is set to a fraction (block + i) % 5 / 4 of its range, moving every
            // port in every block. Example: block 0, i = 1 sets diameter to 150 + 450 × 0.25 =
            // 262.5 Hz, and synk at fraction 0.5 lands on index 2.
            instance.control (kIds[i]) = r.minimum + (r.maximum - r.minimum) * (float) ((block + (int) i) % 5) / 4.0f;
        }
        instance.run();
        EXPECT_EQ (instance.allocations, 0) << "block " << block;
        EXPECT_EQ (instance.frees, 0) << "block " << block;
    }
}

//==============================================================================
namespace
{
// RAVLUND's own UI opened by a host with instance-access and ui:touch, its
// events driven through the UI's idle interface as a host's main loop does,
// and the mouse moved through XTest as a user moves it.
class UiHost
{
public:
    // The UI comes from the plug-in's own library, opened again with RTLD_LOCAL. Only descriptor 0
    // is asked for.
    UiHost (Instance& i) : instance (i), library (dlopen (i.library().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        display = XOpenDisplay (nullptr);
        if (library == nullptr || display == nullptr)
            return;
        if (auto entry = reinterpret_cast<const LV2UI_Descriptor* (*) (std::uint32_t)> (dlsym (library, "lv2ui_descriptor")))
            descriptor = entry (0);
        if (descriptor == nullptr)
            return;

        // A 1000 × 640 parent window, mapped and synced with the server before the UI is created
        // inside it.
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 640, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        access = { LV2_INSTANCE_ACCESS_URI, i.handle() };
        // ui:parent carries the X window id, cast to a pointer.
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (static_cast<std::uintptr_t> (parent)) };
        map = { LV2_URID__map, &i.host.mapFeature };
        touchFeature = { LV2_UI__touch, &touch };
        const LV2_Feature* features[] = { &access, &parentFeature, &map, &touchFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        // The write callback receives this object as its controller. The bundle path passed is
        // empty.
        ui = descriptor->instantiate (descriptor, kPluginUri, "", write, this, &widget, features);
        if (ui != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        // 800 ms of idle calls so the editor opens and draws before anything is clicked.
        idle (800);
    }

    // The UI is cleaned up while its parent window and display still exist. The library is closed
    // last, because the descriptor's code lives in it.
    ~UiHost()
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        if (display != nullptr)
        {
            if (parent != 0)
                XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        if (library != nullptr)
            dlclose (library);
    }

    bool ok() const { return ui != nullptr && idleInterface != nullptr; }

    // One idle call every 10 ms, milliseconds / 10 + 1 calls in all. Example: idle(100) makes 11
    // calls and waits about 110 ms.
    void idle (int milliseconds)
    {
        for (int elapsed = 0; elapsed <= milliseconds; elapsed += 10)
        {
            idleInterface->idle (ui);
            usleep (10000);
        }
    }

    // The pointer is moved and given 150 ms before the button goes down, so the editor sees it
    // arrive over the target first. X buttons 4 and 5 are the wheel, so a click with button 4 is
    // one wheel notch.
    void press (int x, int y, unsigned button)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XSync (display, False);
        idle (150);
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XSync (display, False);
        idle (100);
    }

    void release (unsigned button)
    {
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XSync (display, False);
        idle (300);
    }

    void click (int x, int y, unsigned button = 1)
    {
        press (x, y, button);
        release (button);
    }

    // Format 0 is a plain float control value, as a host sends when one of its ports changes.
    void portEvent (const std::string& symbol, float value)
    {
        descriptor->port_event (ui, instance.port (symbol), sizeof (float), 0, &value);
        idle (100);
    }

    // The mapped windows directly under the root: a menu that opens is a new one.
    std::map<unsigned long, juce::Rectangle<int>> topLevelWindows() { return desktop.topLevelWindows(); }

    // Desktop::newWindow runs the test's own message loop; this one runs the UI's.
    std::optional<juce::Rectangle<int>> newWindow (const std::map<unsigned long, juce::Rectangle<int>>& before)
    {
        // Up to 30 rounds of about 100 ms each. The first mapped top-level window that was not in
        // before, other than the parent, is taken as the new one.
        for (int wait = 0; wait < 30; ++wait)
        {
            idle (100);
            for (const auto& [window, area] : topLevelWindows())
                if (before.count (window) == 0 && window != parent)
                    return area;
        }
        return std::nullopt;
    }

    // What the UI told the host, in order: "touch lengd 1", "write lengd", "touch lengd 0".
    std::vector<std::string> said;
    // The last value written for each symbol.
    std::map<std::string, float> written;
    // When false, the UI's writes are recorded but the port keeps the host's value, like a host
    // that ignores them.
    bool hostTakesWrites = true;

private:
    // A write that is not a single plain float is recorded as "other write to …" and does not
    // reach the port.
    static void write (LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    {
        auto& self = *static_cast<UiHost*> (controller);
        const auto symbol = self.instance.symbolOf (port);
        if (format != 0 || size != sizeof (float))
        {
            self.said.push_back ("other write to " + symbol);
            return;
        }
        float value = 0.0f;
        std::memcpy (&value, buffer, sizeof (float));
        self.said.push_back ("write " + symbol);
        self.written[symbol] = value;
        if (self.hostTakesWrites)
            self.instance.control (symbol) = value;
    }

    static void touched (LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed)
    {
        auto& self = *static_cast<UiHost*> (handle);
        self.said.push_back ("touch " + self.instance.symbolOf (port) + (grabbed ? " 1" : " 0"));
    }

    Instance& instance;
    testsupport::Desktop desktop;
    void* library = nullptr;
    Display* display = nullptr;
    Window parent = 0;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    // The touch feature's handle is this object, which touched casts back.
    LV2UI_Touch touch { this, touched };
    LV2_Feature access {}, parentFeature {}, map {}, touchFeature {};
};

// Each parameter's messages in `said`, checked for the shape of an edit: a
// touch, writes, a release, and nothing for any other parameter.
std::set<std::string> editedParameters (const std::vector<std::string>& said)
{
    // A parameter's first touch must be a grab: grabbed starts false, and each touch must flip it.
    // Writes count only while the parameter is grabbed, and every parameter must end released. An
    // "other write" line fails the check that its first word is "write".
    std::set<std::string> edited;
    std::map<std::string, bool> grabbed;
    for (const auto& line : said)
    {
        const auto words = juce::StringArray::fromTokens (juce::String (line), " ", "");
        const auto symbol = words[1].toStdString();
        edited.insert (symbol);
        if (words[0] == "touch")
        {
            EXPECT_NE (grabbed[symbol], words[2] == "1") << line << ": a touch that does not alternate";
            grabbed[symbol] = words[2] == "1";
        }
        else
        {
            EXPECT_EQ (words[0], "write") << line;
            EXPECT_TRUE (grabbed[symbol]) << line << ": a write outside the touch";
        }
    }
    for (const auto& [symbol, held] : grabbed)
        EXPECT_FALSE (held) << symbol << " is never released";
    return edited;
}
} // namespace

TEST (Lv2UiPorts, EditorEditsReachTheHostAndTheHostsValuesReachTheEditor)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    World w;
    ASSERT_NE (w.plugin, nullptr);
    Instance instance (w);
    ASSERT_TRUE (instance.ok());
    instance.run();
    UiHost host (instance);
    ASSERT_TRUE (host.ok());

    // The centre of "Längd", the first knob of the first card.
    const int knobX = 28 + 8 + 48, knobY = 420;

    // A wheel notch on the knob: one edit, bracketed by a touch.
    host.click (knobX, knobY, 4);
    // With three or more messages only the first and last are compared, so the edit may hold any
    // number of writes between its touch and its release.
    const auto ends = host.said.size() >= 3 ? std::vector<std::string> { host.said.front(), host.said.back() } : host.said;
    EXPECT_EQ (ends, (std::vector<std::string> { "touch lengd 1", "touch lengd 0" }));
    EXPECT_EQ (editedParameters (host.said), (std::set<std::string> { "lengd" }));
    instance.run();
    auto held = instance.state();
    // The notch must leave lengd above 9.
    EXPECT_GT (held.values.at ("lengd"), 9.0f) << "the wheel moved the knob";
    EXPECT_NEAR (instance.control ("lengd"), held.values.at ("lengd"), tolerance ("lengd")) << "the port holds what the editor wrote";

    // The preset box: ten values, each its own touch, never "niva".
    host.said.clear();
    auto before = host.topLevelWindows();
    // Clicking the preset box must open a menu as a new top-level window.
    host.click (854, 46);
    const auto menu = host.newWindow (before);
    ASSERT_TRUE (menu.has_value()) << "the preset box opened no menu";
    // A point 60 px in and 17/88 of the way down the menu. For an 88-px-tall menu that is 17 px
    // below its top.
    host.press (menu->getX() + 60, menu->getY() + menu->getHeight() * 17 / 88, 1);
    host.release (1);
    instance.run();
    held = instance.state();
    // A program index other than 0 shows that an item was picked.
    ASSERT_NE (held.program, 0) << "no program was picked";
    std::set<std::string> programmed (std::begin (ravlund::kPresetParameterIds), std::end (ravlund::kPresetParameterIds));
    // Exactly the ten program parameters are edited, each as its own touch, and niva is not among
    // them.
    EXPECT_EQ (editedParameters (host.said), programmed);
    expectValues (held, programValues (held.program, 0.0f), "the picked program");
    for (const auto& id : programmed)
        EXPECT_NEAR (instance.control (id), held.values.at (id), tolerance (id)) << id << "'s port";

    // KAST draws a new room: whatever it moved reached the ports.
    host.said.clear();
    const auto roomBefore = held.values;
    // The point clicked is (88, 591).
    host.click (28 + 60, 566 + 25);
    instance.run();
    held = instance.state();
    const auto kast = editedParameters (host.said);
    EXPECT_FALSE (kast.empty()) << "KAST wrote nothing";
    for (const auto& id : kast)
        EXPECT_NEAR (instance.control (id), held.values.at (id), tolerance (id)) << id << "'s port after KAST";
    // At least one saved value must differ from the room before the click.
    EXPECT_NE (held.values, roomBefore);

    // The host changes a port: the editor takes it, and nothing comes back.
    host.said.clear();
    // The host writes its own port and tells the editor.
    instance.control ("lengd") = 61.0f;
    host.portEvent ("lengd", 61.0f);
    // The saved state already shows 61 before any run().
    EXPECT_NEAR (instance.state().values.at ("lengd"), 61.0f, tolerance ("lengd")) << "before any run()";
    instance.run();
    EXPECT_TRUE (host.said.empty()) << "echoed: " << host.said.front();

    // While the user holds the knob, a port event for it is left alone.
    host.press (knobX, knobY, 1);
    instance.control ("lengd") = 20.0f;
    host.portEvent ("lengd", 20.0f);
    EXPECT_NEAR (instance.state().values.at ("lengd"), 61.0f, tolerance ("lengd")) << "the user holds it";
    host.release (1);

    // A host that does not take the editor's write keeps its own value: once
    // a quarter of a second of audio has run, the editor goes back to it.
    host.hostTakesWrites = false;
    instance.control ("lengd") = 40.0f;
    host.portEvent ("lengd", 40.0f);
    instance.run();
    host.said.clear();
    host.click (knobX, knobY, 4);
    ASSERT_FALSE (host.said.empty());
    EXPECT_GT (instance.state().values.at ("lengd"), 40.0f) << "the editor's own value, until the host has had its say";
    // 60 blocks of 256 frames are 15360 frames, 0.32 s at 48 kHz, past the quarter second (12000
    // frames) after which the editor takes the port's value back.
    for (int block = 0; block < 60; ++block)
        instance.run();
    EXPECT_NEAR (instance.state().values.at ("lengd"), 40.0f, tolerance ("lengd")) << "the host's value wins";
}
