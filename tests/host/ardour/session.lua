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

-- The cases: each format with a program loaded and without, and the LV2
-- without a program again with its output level "Nivå" automated.
local cases = {
	{ track = "VST3-program",  format = "VST3", program = true },
	{ track = "VST3-plain",    format = "VST3", program = false },
	{ track = "LV2-program",   format = "LV2",  program = true },
	{ track = "LV2-plain",     format = "LV2",  program = false },
	{ track = "LV2-automated", format = "LV2",  program = false, automated = true },
}

local plugin_type = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }

-- Factory program 1, and program 0 as the other one chosen after reopening.
local preset_name = "Plåtkanal"
local other_preset_name = "Ventilrör"
local parameter_names = { "Längd", "Diameter", "Kondens", "Vakuum", "Insug", "Insug synk",
                          "Sirap", "Rost", "Skarv", "Blandning", "Nivå" }
-- The LV2's port names are plain ASCII (MusE keeps a control's value under
-- its name as Latin-1 mangles it, and finds it again by that name): the
-- LV2 shows these two without their Swedish letters.
local lv2_port_name = { ["Längd"] = "Langd", ["Nivå"] = "Niva" }
local from_lv2_port_name = {}
for name, port_name in pairs (lv2_port_name) do from_lv2_port_name[port_name] = name end

-- "Längd" at normalised 0.37 (about 19.23 ms) in plain units, through its
-- skewed range, for the LV2 build's plain-unit controls.
local function lengd_plain (normalised) return 5 + 80 * normalised ^ (1 / 0.5757166) end

-------------------------------------------------------------------------------
-- Controls: the plug-in's parameters as Ardour holds them. VST3 parameters
-- are plug-in parameters in normalised units; the LV2 build's are input
-- control ports in plain units. Ardour holds the values of both: it saves
-- them with the session and sets them back when it reopens it.

local PluginAutomation = ARDOUR.AutomationType.PluginAutomation

local function controls_of (proc)
	local list = {}
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		if param:type () == PluginAutomation then
			local ac = automatable:automation_control (param, false)
			if not ac:isnil () then
				local desc = ac:desc ()
				-- label: the parameter's name in either format (the listing
				-- checks each format's own); shown: as Ardour shows it.
				local label = from_lv2_port_name[desc.label] or desc.label
				list[#list + 1] = { label = label, shown = desc.label, ac = ac, lower = desc.lower, upper = desc.upper }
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
	-- A capture holds nothing from an earlier roll.
	for _, t in pairs (tracks) do
		t.capture:to_insert ():plugin (0):to_luaproc ():shmem ():clear ()
	end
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

-- Mean square of both channels over [from, to) seconds, in dB.
local function energy_db (capture, from, to)
	local sum, n = 0, 0
	for ch = 1, 2 do
		for i = math.floor (from * rate) + 1, math.floor (to * rate) do
			sum = sum + capture[ch][i] * capture[ch][i]
			n = n + 1
		end
	end
	return 10 * math.log (sum / n + 1e-30, 10)
end

-------------------------------------------------------------------------------
-- Automation: an LV2 port automated in Ardour plays into the plug-in. The
-- output level "Nivå" holds 0 dB until level_step[1] seconds (after the
-- burst, in the tail), then falls to level_after dB by level_step[2] and
-- stays there. Everything else is as on the LV2-plain track, so the
-- automated track sounds the same until the step and level_after dB
-- quieter from 0.1 s after it (the level is applied after the reverb, and
-- the plug-in's glide is over by then).

local level_step = { 0.4, 0.45 }
local level_after = -20
local level_label = "Nivå"

local function automate_level (name, proc)
	local c = by_label (controls_of (proc))[level_label]
	if not c then fail ("%s: no control %q to automate", name, level_label) return end
	local list = c.ac:alist ()
	for _, point in ipairs ({ { 0, 0 }, { level_step[1], 0 }, { level_step[2], level_after }, { 2.5, level_after } }) do
		list:add (Temporal.timepos_t (math.floor (point[1] * rate)), point[2], false, true)
	end
	c.ac:set_automation_state (ARDOUR.AutoState.Play)
end

local function check_automation_lane (name, proc)
	local c = by_label (controls_of (proc))[level_label]
	if not c then fail ("%s: no control %q", name, level_label) return end
	local state, size = c.ac:automation_state (), c.ac:alist ():size ()
	note ("%s: %s automation state %d, %d points", name, level_label, state, size)
	if state ~= ARDOUR.AutoState.Play then fail ("%s: %s automation is in state %d, not Play", name, level_label, state) end
	if size ~= 4 then fail ("%s: %s automation holds %d points, not 4", name, level_label, size) end
end

local function check_automation (captures)
	local automated, plain = captures["LV2-automated"], captures["LV2-plain"]
	if not automated or not plain then return end
	local before = { {}, {} }
	local plain_before = { {}, {} }
	for ch = 1, 2 do
		for i = 1, math.floor ((level_step[1] - 0.05) * rate) do
			before[ch][i] = automated[ch][i]
			plain_before[ch][i] = plain[ch][i]
		end
	end
	local diff_before = difference_db (plain_before, before)
	local plain_after = energy_db (plain, level_step[2] + 0.1, render_seconds)
	local ratio_after = energy_db (automated, level_step[2] + 0.1, render_seconds) - plain_after
	note ("automated %s: before the step %.1f dB from LV2-plain; after it %.2f dB against LV2-plain (at %.1f dBFS)",
	      level_label, diff_before, ratio_after, plain_after)
	if diff_before >= -60 then
		fail ("automated %s: differs from LV2-plain by %.1f dB before the automation moves", level_label, diff_before)
	end
	if plain_after < -90 then
		fail ("LV2-plain is silent after %.1f s (%.1f dBFS): nothing to measure the automation by", level_step[2], plain_after)
	end
	if math.abs (ratio_after - level_after) > 0.5 then
		fail ("automated %s: %.2f dB against LV2-plain after the automation fell to %d dB", level_label, ratio_after, level_after)
	end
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
	-- its enable and free-wheeling ports beside the eleven parameter ports.
	local expected_wrapper = format == "VST3" and "Bypass" or "Enabled, Free Wheeling"
	local controls = controls_of (proc)
	local labels = by_label (controls)
	local ours, wrapper = {}, {}
	for _, c in ipairs (controls) do
		local is_wrapper = (", " .. expected_wrapper .. ", "):find (", " .. c.label .. ", ", 1, true) ~= nil
		table.insert (is_wrapper and wrapper or ours, c.label)
	end
	table.sort (wrapper)
	if #ours ~= 11 then fail ("%s: %d parameters (%s), expected 11", name, #ours, table.concat (ours, ", ")) end
	if table.concat (wrapper, ", ") ~= expected_wrapper then
		fail ("%s: the wrapper adds %q, expected %q", name, table.concat (wrapper, ", "), expected_wrapper)
	end
	for _, label in ipairs (parameter_names) do
		local shown = format == "LV2" and lv2_port_name[label] or label
		if not labels[label] or labels[label].shown ~= shown then fail ("%s: no parameter %q", name, shown) end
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
		if t.case.automated then automate_level (name, t.ravlund) end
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
	check_automation (captures)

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
			compare_values (name, "reopened", saved[name].values, snapshot (controls_of (t.ravlund)), 1e-6)
			if t.case.automated then check_automation_lane (name, t.ravlund) end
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
	check_automation (captures)

	-- The host's preset menu after reopening. Choosing the program the
	-- session holds again: a VST3 program change to the current program
	-- leaves the reopened values as they are, while an LV2 host sets the
	-- preset's port values (Längd back to the program's). Another program
	-- applies, and so does coming back to the first one from it. After each
	-- step the plug-in must sound as Ardour's controls say: the LV2 render
	-- then equals the VST3 render with the program's own values.
	local program_tracks = {}
	for name, t in pairs (tracks) do
		if t.case.program then program_tracks[name] = t end
	end

	for name, t in pairs (program_tracks) do
		load_preset (name, t.ravlund, preset_name)
	end
	wait (0.3)
	for name, t in pairs (program_tracks) do
		local expected = t.case.format == "VST3" and saved[name].values or saved[name].after_preset
		compare_values (name, "its own preset chosen again", expected, snapshot (controls_of (t.ravlund)), 1e-6)
	end
	local again = roll_and_capture (session, program_tracks)

	for name, t in pairs (program_tracks) do
		load_preset (name, t.ravlund, other_preset_name)
	end
	wait (0.3)
	for name, t in pairs (program_tracks) do
		local lengd = snapshot (controls_of (t.ravlund))["Längd"] or -1
		if math.abs (lengd - saved[name].values["Längd"]) < 1e-3 then
			fail ("%s: loading %q left Längd at %.6f", name, other_preset_name, lengd)
		end
		load_preset (name, t.ravlund, preset_name)
	end
	wait (0.3)
	for name, t in pairs (program_tracks) do
		compare_values (name, "its preset chosen after another", saved[name].after_preset, snapshot (controls_of (t.ravlund)), 1e-6)
	end
	local back = roll_and_capture (session, program_tracks)

	for name, capture in pairs (again) do check_output (name .. ", its own preset chosen again", capture) end
	for name, capture in pairs (back) do check_output (name .. ", its preset chosen after another", capture) end
	for _, pair in ipairs ({ { "LV2-program", again, "its own preset chosen again" },
	                         { "LV2-program", back, "its preset chosen after another" } }) do
		local a, b = back["VST3-program"], pair[2][pair[1]]
		if a and b then
			local db = difference_db (a, b)
			note ("LV2-program, %s: render differs from VST3-program at the program's values by %.1f dB", pair[3], db)
			if db >= -80 then
				fail ("LV2-program, %s: the plug-in does not sound as its controls say (%.1f dB from the VST3 render)", pair[3], db)
			end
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
