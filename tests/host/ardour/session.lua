-- RAVLUND in Ardour, headless: one session with a track per format and
-- case, saved by one process and reopened by another.
--
--   RAVLUND_MODE=save|reopen  RAVLUND_WORK=<folder>  ardour7-lua session.lua
--
-- RAVLUND_VST3_BUNDLE and RAVLUND_LV2_BUNDLE name the bundles the session
-- must have loaded. Every finding is printed as "FAIL: ..." and the last
-- line is "RESULT PASS" or "RESULT FAIL"; save mode leaves what reopen
-- compares against in RAVLUND_WORK.

local mode = os.getenv ("RAVLUND_MODE")
local work = os.getenv ("RAVLUND_WORK")
local expected_bundle = { VST3 = os.getenv ("RAVLUND_VST3_BUNDLE"), LV2 = os.getenv ("RAVLUND_LV2_BUNDLE") }

local rate = 48000
local render_seconds = 2
local failures = 0

local function fail (fmt, ...)
	failures = failures + 1
	print ("FAIL: " .. string.format (fmt, ...))
end

local function note (fmt, ...)
	print ("note: " .. string.format (fmt, ...))
end

-- The four cases: each format with a program loaded and without.
local cases = {
	{ track = "VST3-program", format = "VST3", program = true },
	{ track = "VST3-plain",   format = "VST3", program = false },
	{ track = "LV2-program",  format = "LV2",  program = true },
	{ track = "LV2-plain",    format = "LV2",  program = false },
}

local plugin_type = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }

-- Which formats' parameter values Ardour itself holds. Ardour 7.3 keeps an
-- LV2 property's value only as its own last write: it neither saves it with
-- the session nor takes the patch:Set messages the plug-in sends after a
-- preset load or restore (they reach only its generic GUI). So for LV2 the
-- plug-in's own state is checked by its sound (the reopened render, and the
-- same render as the VST3 build's with the same settings).
local host_holds_values = { VST3 = true, LV2 = false }

-- Factory program 1, and program 0 as the other one chosen after reopening.
local preset_name = "Plåtkanal"
local other_preset_name = "Ventilrör"
local parameter_names = { "Längd", "Diameter", "Kondens", "Vakuum", "Insug", "Insug synk",
                          "Sirap", "Rost", "Skarv", "Blandning", "Nivå" }

-- "Längd" at normalised 0.37 (about 19.23 ms) in plain units, through its
-- skewed range, for the LV2 build's plain-unit controls.
local function lengd_plain (normalised) return 5 + 80 * normalised ^ (1 / 0.5757166) end

-------------------------------------------------------------------------------
-- Controls: the plug-in's parameters as Ardour holds them. VST3 parameters
-- are plug-in parameters in normalised units; the LV2 build's are LV2
-- properties in plain units.

local PluginAutomation = ARDOUR.AutomationType.PluginAutomation
local PluginPropertyAutomation = PluginAutomation + 1 -- not bound in Lua; next in Ardour's enum

local function controls_of (proc)
	local list = {}
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		if param:type () == PluginAutomation or param:type () == PluginPropertyAutomation then
			local ac = automatable:automation_control (param, false)
			if not ac:isnil () then
				local desc = ac:desc ()
				list[#list + 1] = { label = desc.label, ac = ac, lower = desc.lower, upper = desc.upper,
				                    property = param:type () == PluginPropertyAutomation }
			end
		end
	end
	return list
end

local function by_label (controls)
	local map = {}
	for _, c in ipairs (controls) do map[c.label] = c end
	return map
end

local function normalised (c, value)
	value = value or c.ac:get_value ()
	if c.upper == c.lower then return value end
	return (value - c.lower) / (c.upper - c.lower)
end

local function snapshot (controls)
	local values = {}
	for _, c in ipairs (controls) do values[c.label] = normalised (c) end
	return values
end

local function set_plain (c, value)
	c.ac:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

-------------------------------------------------------------------------------
-- Time: the Dummy backend runs in real time, so waiting lets the plug-in
-- process cycles (LV2 reports values to the host only from run()).

local function wait (seconds)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
end

-------------------------------------------------------------------------------
-- Rendering: the test signal plays from transport position 0; the capture
-- processors keep what each track's RAVLUND puts out.

local function roll_and_capture (session, tracks)
	-- Parameter glides settle (the input is silent until the roll).
	session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	wait (1.5)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local deadline = os.time () + 15
	while session:transport_sample () < (render_seconds + 0.2) * rate and os.time () < deadline do
		wait (0.05)
	end
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait (0.2)

	local length = math.floor (2.5 * rate)
	local n = render_seconds * rate
	local captures = {}
	for name, t in pairs (tracks) do
		local shm = t.capture:to_insert ():plugin (0):to_luaproc ():shmem ()
		if shm:atomic_get_int (0) < n then
			fail ("%s: only %d samples captured, wanted %d", name, shm:atomic_get_int (0), n)
		end
		local out = {}
		for ch = 1, 2 do
			local a = shm:to_float (1 + (ch - 1) * length):array ()
			local samples = {}
			for i = 1, n do samples[i] = a[i] end
			out[ch] = samples
		end
		captures[name] = out
	end
	return captures
end

local function write_capture (path, capture)
	local f = assert (io.open (path, "wb"))
	for ch = 1, 2 do
		local parts = {}
		for i, v in ipairs (capture[ch]) do parts[i] = string.pack ("<f", v) end
		f:write (table.concat (parts))
	end
	f:close ()
end

local function read_capture (path, n)
	local f = io.open (path, "rb")
	if not f then return nil end
	local data = f:read ("a")
	f:close ()
	local capture = {}
	for ch = 1, 2 do
		local samples = {}
		for i = 1, n do samples[i] = string.unpack ("<f", data, 1 + 4 * ((ch - 1) * n + i - 1)) end
		capture[ch] = samples
	end
	return capture
end

-- Finite, below full scale, and still ringing after the burst has ended.
local function check_output (name, capture)
	local peak, tail = 0, 0
	for ch = 1, 2 do
		for i, v in ipairs (capture[ch]) do
			if v ~= v or v == math.huge or v == -math.huge then
				fail ("%s: output is not finite at sample %d", name, i)
				return
			end
			peak = math.max (peak, math.abs (v))
			if i > 0.35 * rate and i <= 0.65 * rate then tail = tail + v * v end
		end
	end
	local tail_db = 10 * math.log ((tail + 1e-30) / (2 * 0.3 * rate), 10)
	note ("%s: peak %.3f, tail 0.05-0.35 s after the burst %.1f dBFS", name, peak, tail_db)
	if peak >= 1.0 then fail ("%s: output reaches full scale (peak %.4f)", name, peak) end
	if peak < 0.01 then fail ("%s: output is nearly silent (peak %.5f)", name, peak) end
	if tail_db < -80 then fail ("%s: no tail after the burst (%.1f dBFS)", name, tail_db) end
end

-- Difference between two renders, relative to the first, in dB.
local function difference_db (a, b)
	local diff, ref = 0, 0
	for ch = 1, 2 do
		for i = 1, #a[ch] do
			local d = a[ch][i] - b[ch][i]
			diff = diff + d * d
			ref = ref + a[ch][i] * a[ch][i]
		end
	end
	if diff == 0 then return -math.huge end
	return 10 * math.log (diff / ref, 10)
end

-------------------------------------------------------------------------------
-- Saved values between the two processes: a Lua table in a file.

local function serialise (value, indent)
	indent = indent or ""
	if type (value) == "number" then return string.format ("%.17g", value) end
	if type (value) == "string" then return string.format ("%q", value) end
	if type (value) == "boolean" then return tostring (value) end
	local keys = {}
	for k in pairs (value) do keys[#keys + 1] = k end
	table.sort (keys, function (x, y) return tostring (x) < tostring (y) end)
	local parts = {}
	for _, k in ipairs (keys) do
		parts[#parts + 1] = indent .. "  [" .. serialise (k) .. "] = " .. serialise (value[k], indent .. "  ")
	end
	return "{\n" .. table.concat (parts, ",\n") .. "\n" .. indent .. "}"
end

local function compare_values (name, what, expected, actual, tolerance)
	for _, label in ipairs (parameter_names) do
		local e, a = expected[label], actual[label]
		if e == nil or a == nil then
			fail ("%s: %s: parameter %s missing", name, what, label)
		elseif math.abs (e - a) > tolerance then
			fail ("%s: %s: %s is %.9f, expected %.9f", name, what, label, a, e)
		end
	end
end

-------------------------------------------------------------------------------
-- The plug-in as Ardour lists and loads it.

-- Which binaries this process has loaded: only the bundles under test.
local function check_loaded_binaries ()
	local f = io.open ("/proc/self/maps")
	if not f then fail ("cannot read /proc/self/maps") return end
	local seen = {}
	for line in f:lines () do
		local path = line:match ("%s(/%S*[Rr][Aa][Vv][Ll][Uu][Nn][Dd]%S*%.so)$")
		if path then seen[path] = true end
	end
	f:close ()
	local found = { VST3 = false, LV2 = false }
	for path in pairs (seen) do
		local ours = false
		for format, bundle in pairs (expected_bundle) do
			if path:sub (1, #bundle + 1) == bundle .. "/" then found[format] = true; ours = true end
		end
		note ("loaded %s", path)
		if not ours then fail ("a RAVLUND binary from outside the bundles under test is loaded: %s", path) end
	end
	for format, ok in pairs (found) do
		if not ok then fail ("the %s bundle under test (%s) is not loaded", format, expected_bundle[format]) end
	end
end

local function check_identity (name, format, proc)
	local plugin = proc:to_insert ():plugin (0)
	local info = plugin:get_info ()
	note ("%s: loaded %s by %s (%s) from %s", name, info.name, info.creator, info.unique_id, info.path)
	if info.name ~= "RAVLUND" then fail ("%s: plug-in name %q", name, info.name) end
	if info.creator ~= "Vandrofon AUDIO" then fail ("%s: maker %q", name, info.creator) end
	local want = expected_bundle[format]
	if format == "VST3" and info.path ~= want and info.path:sub (1, #want + 1) ~= want .. "/" then
		fail ("%s: listed from %s, not the bundle under test %s", name, info.path, want)
	end

	-- The eleven, and what the wrapper adds: VST3 a bypass parameter; LV2
	-- its enable and free-wheeling ports beside the eleven properties.
	local controls = controls_of (proc)
	local labels = by_label (controls)
	local ours, wrapper = {}, {}
	for _, c in ipairs (controls) do
		local is_ours = (format == "LV2" and c.property) or (format == "VST3" and c.label ~= "Bypass")
		table.insert (is_ours and ours or wrapper, c.label)
	end
	table.sort (wrapper)
	local expected_wrapper = format == "VST3" and "Bypass" or "Enabled, Free Wheeling"
	if #ours ~= 11 then fail ("%s: %d parameters (%s), expected 11", name, #ours, table.concat (ours, ", ")) end
	if table.concat (wrapper, ", ") ~= expected_wrapper then
		fail ("%s: the wrapper adds %q, expected %q", name, table.concat (wrapper, ", "), expected_wrapper)
	end
	for _, label in ipairs (parameter_names) do
		if not labels[label] then fail ("%s: no parameter %q", name, label) end
	end

	-- Ardour lists VST3 programs as presets "VST3-P:<class>:<index>" of the
	-- instance; LV2 presets come from the bundle, in alphabetical order.
	local count, found = 0, false
	if format == "VST3" then
		for index = 0, 99 do
			local p = plugin:preset_by_uri (string.format ("VST3-P:%s:%04d", info.unique_id, index))
			if p and p.valid then
				count = count + 1
				if p.label == preset_name then found = true end
			end
		end
	else
		for p in info:get_presets (false):iter () do
			count = count + 1
			if p.label == preset_name then found = true end
		end
	end
	if count ~= 40 then fail ("%s: %d presets, expected 40", name, count) end
	if not found then fail ("%s: no preset %q", name, preset_name) end
end

local function load_preset (name, proc, label)
	local plugin = proc:to_insert ():plugin (0)
	local preset = plugin:preset_by_label (label)
	if not preset or not preset.valid then
		fail ("%s: preset %q not found", name, label)
		return
	end
	if not plugin:load_preset (preset) then fail ("%s: loading preset %q failed", name, label) end
end

-------------------------------------------------------------------------------

local function find_tracks (session)
	local tracks = {}
	for _, case in ipairs (cases) do
		local route = session:route_by_name (case.track)
		if route:isnil () then
			fail ("track %s missing", case.track)
		else
			tracks[case.track] = { route = route, case = case,
			                       gen = route:nth_plugin (0), ravlund = route:nth_plugin (1), capture = route:nth_plugin (2) }
		end
	end
	return tracks
end

local function save ()
	local session = create_session (work .. "/session", "ravlund", rate)
	if not session then fail ("could not create the session") return end

	for _, case in ipairs (cases) do
		local route = session:new_audio_track (2, 2, nil, 1, case.track, ARDOUR.PresentationInfo.max_order,
		                                       ARDOUR.TrackMode.Normal, true):front ()
		local gen = ARDOUR.LuaAPI.new_luaproc (session, "RAVLUND test signal")
		local proc = ARDOUR.LuaAPI.new_plugin (session, "RAVLUND", plugin_type[case.format], "")
		local capture = ARDOUR.LuaAPI.new_luaproc (session, "RAVLUND capture")
		if gen:isnil () or capture:isnil () then fail ("the test's Lua processors are not found") return end
		if proc:isnil () then fail ("%s: Ardour does not list RAVLUND", case.track) return end
		route:add_processor_by_index (gen, 0, nil, true)
		route:add_processor_by_index (proc, 1, nil, true)
		route:add_processor_by_index (capture, 2, nil, true)
	end

	local tracks = find_tracks (session)
	local saved = {}
	wait (0.3)
	check_loaded_binaries ()

	for name, t in pairs (tracks) do
		check_identity (name, t.case.format, t.ravlund)
		saved[name] = {}
		if t.case.program then
			load_preset (name, t.ravlund, preset_name)
			wait (0.3)
			saved[name].after_preset = snapshot (controls_of (t.ravlund))
		end
	end

	-- Move "Längd" to normalised 0.37 everywhere, and "Rost" where no program is loaded.
	for name, t in pairs (tracks) do
		local labels = by_label (controls_of (t.ravlund))
		local lengd, rost = labels["Längd"], labels["Rost"]
		if lengd and rost then
			set_plain (lengd, t.case.format == "VST3" and 0.37 or lengd_plain (0.37))
			if not t.case.program then set_plain (rost, 0.55) end -- 0 to 1 in both formats
		end
	end
	wait (0.3)

	for name, t in pairs (tracks) do
		saved[name].values = snapshot (controls_of (t.ravlund))
		note ("%s: Längd saved at normalised %.6f", name, saved[name].values["Längd"] or -1)
	end

	local captures = roll_and_capture (session, tracks)
	for name, capture in pairs (captures) do
		check_output (name, capture)
		write_capture (work .. "/" .. name .. ".f32", capture)
	end

	-- The same settings sound the same in both formats: the LV2 preset load
	-- applied the program inside the plug-in as the VST3 program change did.
	for _, variant in ipairs ({ "program", "plain" }) do
		local a, b = captures["VST3-" .. variant], captures["LV2-" .. variant]
		if a and b then
			local db = difference_db (a, b)
			note ("%s: LV2 render differs from VST3 by %.1f dB", variant, db)
			if db >= -80 then fail ("%s: the LV2 and VST3 renders differ by %.1f dB", variant, db) end
		end
	end

	local f = assert (io.open (work .. "/saved.lua", "w"))
	f:write ("return " .. serialise (saved) .. "\n")
	f:close ()

	session:save_state ("", false, false, false, false, false)
	close_session ()
end

local function reopen ()
	local saved = dofile (work .. "/saved.lua")
	local session = load_session (work .. "/session", "ravlund")
	if not session then fail ("could not reopen the session") return end

	local tracks = find_tracks (session)
	wait (0.5)
	check_loaded_binaries ()

	for name, t in pairs (tracks) do
		if t.ravlund:isnil () then
			fail ("%s: RAVLUND missing after reopening", name)
		else
			check_identity (name, t.case.format, t.ravlund)
			if host_holds_values[t.case.format] then
				compare_values (name, "reopened", saved[name].values, snapshot (controls_of (t.ravlund)), 1e-6)
			end
		end
	end

	local captures = roll_and_capture (session, tracks)
	for name, capture in pairs (captures) do
		check_output (name, capture)
		local before = read_capture (work .. "/" .. name .. ".f32", render_seconds * rate)
		if not before then
			fail ("%s: no render from the saving process", name)
		else
			local db = difference_db (before, capture)
			note ("%s: reopened render differs from the saved one by %.1f dB", name, db)
			if db >= -90 then fail ("%s: reopened render differs by %.1f dB (limit -90 dB)", name, db) end
		end
	end

	-- The host's preset menu after reopening: the program the session holds
	-- leaves the reopened values as they are; another program applies, and
	-- so does coming back to the first one from it. (Ardour holds no LV2
	-- values to compare; the jalv test checks LV2 preset loads.)
	for name, t in pairs (tracks) do
		if t.case.program and host_holds_values[t.case.format] then
			load_preset (name, t.ravlund, preset_name)
			wait (0.3)
			compare_values (name, "its own preset chosen again", saved[name].values, snapshot (controls_of (t.ravlund)), 1e-6)

			load_preset (name, t.ravlund, other_preset_name)
			wait (0.3)
			local lengd = snapshot (controls_of (t.ravlund))["Längd"] or -1
			if math.abs (lengd - saved[name].values["Längd"]) < 1e-3 then
				fail ("%s: loading %q left Längd at %.6f", name, other_preset_name, lengd)
			end

			load_preset (name, t.ravlund, preset_name)
			wait (0.3)
			compare_values (name, "its preset chosen after another", saved[name].after_preset, snapshot (controls_of (t.ravlund)), 1e-6)
		end
	end

	close_session ()
end

AudioEngine:set_backend ("None (Dummy)", "", "")

if mode == "save" then
	save ()
elseif mode == "reopen" then
	reopen ()
else
	fail ("RAVLUND_MODE must be save or reopen")
end

print (failures == 0 and "RESULT PASS" or "RESULT FAIL")
