ardour {
	["type"]    = "dsp",
	name        = "RAVLUND test signal",
	category    = "Utility",
	license     = "MIT",
	author      = "RAVLUND tests",
	description = [[A burst of noise at the start of the roll, then silence: the same samples at the same transport positions in every run.]]
}

-- 0.3 s of decaying noise from position 0, louder on the left; the rest of
-- the roll is silent so the reverb's tail shows.
local burst = 0

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	burst = math.floor (0.3 * rate)
end

-- A hash of the sample position, so the signal does not depend on how the
-- roll is cut into cycles.
local function noise (pos, chan)
	local x = (pos * 2654435761 + chan * 40503 + 12345) % 4294967296
	x = (x ~ (x >> 13)) * 1274126177 % 4294967296
	return (x / 2147483648.0) - 1.0
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()
	for c = 1, #outs do
		local buf = outs[c]:array ()
		for s = 1, n_samples do
			local pos = start + s - 1
			if rolling and pos < burst then
				local env = 1.0 - pos / burst
				buf[s] = (c == 1 and 0.5 or 0.35) * env * noise (pos, c)
			else
				buf[s] = 0
			end
		end
	end
end
