-- Programs of DQM359 as Ardour 7 sees them, run by run-ardour-check.sh through ardour7-lua:
--   ardour7-lua ardour-programs.lua <create|reopen> <VST3|VST2> <session-dir> <results-file>
-- "create" makes a session on the dummy back end with a stereo track holding the plug-in, loads
-- programs by preset label while audio runs, checks the values Ardour shows, saves and closes;
-- "reopen" loads that session and checks the last program came back.
-- Each step goes to the results file as it starts and ends, flushed, so the runner can name a
-- step that never returned when it has to kill a hung Ardour.

local phase, format, sessionDir, resultsPath = arg[1], arg[2], arg[3], arg[4]
assert (phase and format and sessionDir and resultsPath, "usage: <create|reopen> <VST3|VST2> <session-dir> <results-file>")

local sessionName = "dqm359-programs"
local trackName = "DQM359 check"
local tolerance = 1e-4

-- Normalised values of each program, in the plug-in's parameter order.
local parameterNames = { "Frequency", "Range", "HF", "ListenMode", "In" }
local programs = {
	["default"] = { 0.5, 0.35, 0, 0, 1 },
	["Soft"] = { 0.75, 0.3, 1, 0, 1 },
	["Strong"] = { 0.5, 0.45, 0, 0, 1 },
}

-- Ends on a program the plug-in does not start with, so the reopen check can tell a restored
-- state from a fresh one.
local createSequence = { "default", "Soft", "Strong", "Soft", "Strong", "default", "Soft" }
local lastProgram = createSequence[#createSequence]
local programAfterReopen = "Strong"

local results = assert (io.open (resultsPath, "a"))

local function record (kind, step, detail)
	results:write (kind, "\t", step, "\t", detail or "", "\n")
	results:flush ()
end

local function pluginType ()
	if format == "VST3" then return ARDOUR.PluginType.VST3 end
	if format == "VST2" then return ARDOUR.PluginType.LXVST end
	error ("unknown format " .. tostring (format))
end

local function ordinal (n)
	return ({ "", " (2nd time)", " (3rd time)", " (4th time)" })[n] or string.format (" (%dth time)", n)
end

-- Steps of this phase, in order: each function returns ok, detail. The rest of a phase cannot
-- run without what an essential step sets up.
local steps = {}
local function step (name, fn, essential)
	steps[#steps + 1] = { name = format .. ": " .. name, fn = fn, essential = essential }
end

-- What the steps share.
local insert, plugin, parameters

local function findParameters ()
	parameters = {}
	local byName = {}
	for i = 0, plugin:parameter_count () - 1 do
		local id, refs = plugin:nth_parameter (i, false)
		if refs[2] and plugin:parameter_is_input (id) then
			local _, d = plugin:get_parameter_descriptor (id, ARDOUR.ParameterDescriptor ())
			byName[plugin:parameter_label (id)] = { index = i, id = id, lower = d[2].lower, upper = d[2].upper }
		end
	end
	for k, name in ipairs (parameterNames) do
		if not byName[name] then return false, "no input parameter named " .. name end
		parameters[k] = byName[name]
	end
	return true, ""
end

-- Both what the plug-in reported to Ardour and what Ardour's control (the one its editor and
-- automation show) holds, in Ardour's units converted to the normalised range.
local function readValues ()
	local shown = {}
	for k, p in ipairs (parameters) do
		local pluginValue, refs = ARDOUR.LuaAPI.get_processor_param (insert, p.index, false)
		if not refs[3] then return nil, "cannot read parameter " .. parameterNames[k] end
		local control = insert:to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, p.id), false)
		if control:isnil () then return nil, "no control for parameter " .. parameterNames[k] end
		local span = p.upper - p.lower
		shown[k] = {
			plugin = (pluginValue - p.lower) / span,
			control = (control:get_value () - p.lower) / span,
		}
	end
	return shown, ""
end

local function describe (shown)
	local parts = {}
	for k, v in ipairs (shown) do
		if math.abs (v.plugin - v.control) > tolerance then
			parts[#parts + 1] = string.format ("%s=%.6g (control %.6g)", parameterNames[k], v.plugin, v.control)
		else
			parts[#parts + 1] = string.format ("%s=%.6g", parameterNames[k], v.control)
		end
	end
	return table.concat (parts, " ")
end

local function matches (shown, expected)
	for k, v in ipairs (shown) do
		if math.abs (v.plugin - expected[k]) > tolerance or math.abs (v.control - expected[k]) > tolerance then
			return false
		end
	end
	return true
end

-- Values reach Ardour through the audio and the main thread; give them a few audio calls.
local function expectValues (programName)
	local expected = programs[programName]
	local shown, err
	for _ = 1, 40 do
		if not ARDOUR.LuaAPI.wait_for_process_callback (4, 1000) then
			return false, "no audio calls from the engine"
		end
		shown, err = readValues ()
		if not shown then return false, err end
		if matches (shown, expected) then return true, describe (shown) end
	end
	local want = {}
	for k, v in ipairs (expected) do want[k] = string.format ("%s=%g", parameterNames[k], v) end
	return false, "shows " .. describe (shown) .. "; expected " .. table.concat (want, " ")
end

local function attachPlugin (route)
	if route:isnil () then return false, "no track named " .. trackName end
	local processor = route:nth_plugin (0)
	if processor:isnil () then return false, "the track holds no plug-in" end
	insert = processor:to_insert ()
	plugin = insert:plugin (0)
	if plugin:name () ~= "DQM359" or insert:type () ~= pluginType () then
		return false, string.format ("the track's plug-in is %s (%s)", plugin:name (), ARDOUR.PluginType.name (insert:type ()))
	end
	return findParameters ()
end

local function loadProgram (programName)
	local preset = plugin:preset_by_label (programName)
	if not preset then
		local labels = {}
		for p in plugin:get_info ():get_presets (false):iter () do labels[#labels + 1] = p.label end
		return false, "no preset labelled " .. programName .. " (Ardour lists: " .. table.concat (labels, ", ") .. ")"
	end
	if not plugin:load_preset (preset) then return false, "Ardour refused the preset" end
	local selected = plugin:last_preset ().label
	if selected ~= programName then return false, "Ardour shows preset '" .. selected .. "' selected" end
	return expectValues (programName)
end

local function engineRuns ()
	local engine = Session:engine ()
	if not engine:running () then return false, "the engine is not running" end
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 20 do
		if not ARDOUR.LuaAPI.wait_for_process_callback (4, 1000) then
			return false, "no audio calls from the engine"
		end
		if Session:transport_rolling () then
			return true, engine:current_backend_name () .. " back end, transport rolling"
		end
	end
	return false, "the transport does not roll"
end

local sessionFile = ARDOUR.LuaAPI.build_filename (sessionDir, sessionName .. ".ardour")
-- The session file exists from creation on; this one only once the check saved it.
local savedMark = ARDOUR.LuaAPI.build_filename (sessionDir, "saved-by-check")

if phase == "create" then
	step ("new session on the dummy back end", function ()
		if not create_session (sessionDir, sessionName, 48000) then return false, "create_session failed" end
		return true, sessionDir
	end, true)
	step ("stereo track with the plug-in", function ()
		local tracks = Session:new_audio_track (2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		if tracks:empty () then return false, "cannot add a track" end
		local processor = ARDOUR.LuaAPI.new_plugin (Session, "DQM359", pluginType (), "")
		if processor:isnil () then return false, "Ardour does not know the plug-in (scan failed?)" end
		if tracks:front ():add_processor_by_index (processor, 0, nil, true) ~= 0 then
			return false, "cannot add the plug-in to the track"
		end
		return attachPlugin (Session:route_by_name (trackName))
	end, true)
	step ("engine running, audio calls reach the plug-in", engineRuns, true)
	step ("values on insertion", function () return expectValues ("default") end)
	local seen = {}
	for _, name in ipairs (createSequence) do
		seen[name] = (seen[name] or 0) + 1
		step ("program " .. name .. ordinal (seen[name]), function () return loadProgram (name) end)
	end
	step ("save session", function ()
		local rv = Session:save_state ("", false, false, false, false, false)
		if rv ~= 0 then return false, "save_state returned " .. tostring (rv) end
		if not ARDOUR.LuaAPI.file_test (sessionFile, ARDOUR.LuaAPI.FileTest.Exists) then
			return false, "no " .. sessionFile
		end
		assert (io.open (savedMark, "w")):close ()
		return true, sessionFile
	end)
	step ("close session", function ()
		close_session ()
		return true, ""
	end)
elseif phase == "reopen" then
	local saved = ARDOUR.LuaAPI.file_test (savedMark, ARDOUR.LuaAPI.FileTest.Exists)
	step ("reopen saved session", function ()
		if not saved then return false, "not run: no saved session" end
		if not load_session (sessionDir, sessionName) then return false, "load_session failed" end
		return attachPlugin (Session:route_by_name (trackName))
	end, true)
	step ("engine running after reopen", engineRuns, true)
	step ("program " .. lastProgram .. " back after reopen", function () return expectValues (lastProgram) end)
	step ("program " .. programAfterReopen .. " after reopen", function () return loadProgram (programAfterReopen) end)
	step ("close reopened session", function ()
		close_session ()
		return true, ""
	end)
else
	error ("unknown phase " .. tostring (phase))
end

for _, s in ipairs (steps) do record ("PLAN", s.name) end

local failed = nil
for _, s in ipairs (steps) do
	if failed then
		record ("FAIL", s.name, "not run: " .. failed .. " failed")
	else
		record ("BEGIN", s.name)
		local ran, ok, detail = pcall (s.fn)
		if not ran then ok, detail = false, "script error: " .. tostring (ok) end
		record (ok and "PASS" or "FAIL", s.name, detail)
		if not ok and s.essential then failed = s.name end
	end
end

results:close ()
